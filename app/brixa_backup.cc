#include "app/brixa_backup.h"

#include <iostream>

#include "app/backup_file.h"
#include "app/database_configuration.h"
#include "app/error_report.h"
#include "app/program_version.h"
#include "app/run_state.h"
#include "db/connection.h"
#include "db/database_objects.h"
#include "engine/server_backup.h"
#include "engine/sqlite_backup.h"
#include "util/message_lines.h"

namespace brixa {

namespace {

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
  std::string text = "Brixa Backup " + ProgramVersion() + "  SVN:" + BRIXA_REVISION + "\n";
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
  DatabaseConfigurationStep();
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

// Steps 4 and 5.
void TBrixaBackup::DatabaseConfigurationStep() {
  ConfigureApplicationDatabase(command_line_.OptionValue('i', "ini"));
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
