#include "app/brixa_backup.h"

#include <iostream>

#include "app/backup_file.h"
#include "app/connection_settings.h"
#include "app/error_report.h"
#include "app/ini_file.h"
#include "app/run_state.h"
#include "db/connection.h"
#include "db/database_objects.h"
#include "engine/server_backup.h"
#include "engine/sqlite_backup.h"
#include "schema/db_version.h"
#include "util/message_lines.h"

namespace brixa {

namespace {

constexpr char kProgramVersion[] = "V" BRIXA_VERSION;

// DbVersion with its third dot-separated field replaced by "xxxxx".
std::string MaskedDbVersion() {
  std::string version = DbVersion;
  size_t first = version.find('.');
  if (first == std::string::npos) return version;
  size_t second = version.find('.', first + 1);
  if (second == std::string::npos) return version;
  size_t third_end = version.find('.', second + 1);
  return version.substr(0, second + 1) + "xxxxx" +
         (third_end == std::string::npos ? std::string() : version.substr(third_end));
}

// The option lines of the help text; the descriptions start in one column.
constexpr const char* kOptionHelp[][2] = {
    {"-h, -?, -help", "show this help"},
    {"-i, -ini [path/file]", "ini file to use"},
    {"-b, -backup [path/file]", "backup file name"},
    {"-v, -verbose", "display more informations"},
    {"-c, -count [count]", "hold the [count] newest files in the folder"},
};
constexpr size_t kOptionColumnWidth = 25;

}  // namespace

std::string HelpText() {
  std::string text = std::string("Brixa Backup ") + kProgramVersion + "  SVN:" + BRIXA_REVISION + "\n";
  text += " can make a backup from database with version: " + MaskedDbVersion() + "\n";
  for (const auto& [option, description] : kOptionHelp) {
    std::string line = std::string(" ") + option;
    line.resize(kOptionColumnWidth + 1, ' ');
    text += line + description + "\n";
  }
  return text;
}

TBrixaBackup::TBrixaBackup(std::vector<std::string> parameters)
    : command_line_(std::move(parameters)) {}

int TBrixaBackup::Run() {
  while (!terminated_) {
    try {
      RunBackup();
    } catch (const std::exception& error) {
      std::cout << FormatErrorReport(error) << std::endl;
      Terminate(kExitNoBackup);
    } catch (...) {
      std::cout << FormatErrorReport(0, "Exception", std::string()) << std::endl;
      Terminate(kExitNoBackup);
    }
  }
  return exit_code_;
}

void TBrixaBackup::RunBackup() {
  if (!CheckOptionsStep()) return;
  if (!HelpStep()) return;
  SetVerboseStep();
  LoadIniStep();
  ConnectionSettingsStep();
  PrepareBackupFileStep();
  AnnounceBackupStep();
  BackupStep();
  FinishStep();
}

void TBrixaBackup::PrintHelp() const { std::cout << HelpText() << std::flush; }

void TBrixaBackup::Terminate(int exit_code) {
  terminated_ = true;
  exit_code_ = exit_code;
}

// Step 1: a refused option is reported with the all-zero address and ends
// the run before anything is read or written.
bool TBrixaBackup::CheckOptionsStep() {
  std::string message = command_line_.CheckOptions();
  if (message.empty()) return true;
  std::cout << FormatErrorReport(0, "Exception", message) << std::endl;
  Terminate(kExitOptionError);
  return false;
}

// Step 2.
bool TBrixaBackup::HelpStep() {
  if (!command_line_.HasOption('h', "help") && !command_line_.HasOption('?', std::string())) {
    return true;
  }
  PrintHelp();
  Terminate(kExitSuccess);
  return false;
}

// Step 3.
void TBrixaBackup::SetVerboseStep() { Verbose = command_line_.HasOption('v', "verbose"); }

// Step 4.
void TBrixaBackup::LoadIniStep() {
  document_ = std::make_unique<IniDocument>(LoadIniFile(command_line_.OptionValue('i', "ini")));
}

// Step 5: the document is not needed after it.
void TBrixaBackup::ConnectionSettingsStep() {
  ApplyConnectionSettings(*document_);
  document_.reset();
}

// Step 6.
void TBrixaBackup::PrepareBackupFileStep() {
  PrepareBackupFile(command_line_.OptionValue('b', "backup"), command_line_.OptionValue('c', "count"));
}

// Step 7.
void TBrixaBackup::AnnounceBackupStep() {
  std::cout << IndentContinuationLines("VezaDaduda: " + BackupFileName) << std::endl;
}

// Step 8: a SQLite database is copied as a file, so its connection must not
// hold it open; every other kind goes through the server backup.
void TBrixaBackup::BackupStep() {
  if (SourceKind == dkSQLite) {
    SourceConnection().Disconnect();
    backup_made_ = BackupSqliteDatabase(SourceConnection().settings().database, BackupFileName);
  } else {
    backup_made_ = BackupServerDatabase(BackupFileName, SourceKind, Verbose);
  }
}

// Step 9: the run ends; its status tells whether the backup was produced.
void TBrixaBackup::FinishStep() {
  std::cout << "VezaDaduda finish." << std::endl;
  Terminate(backup_made_ ? kExitSuccess : kExitNoBackup);
}

}  // namespace brixa
