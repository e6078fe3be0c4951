#include "app/brixa_restore.h"

#include <iostream>

#include "app/check_report.h"
#include "app/database_configuration.h"
#include "app/error_report.h"
#include "app/ini_file.h"
#include "app/program_version.h"
#include "app/restore_options.h"
#include "app/restore_run.h"
#include "app/run_state.h"
#include "engine/backup_check.h"
#include "util/expand_path.h"

namespace brixa {

namespace {

// The program whose INI file in the system folder names the database.
constexpr char kBackupProgram[] = "BrixaBackup";

// The usage and option lines of the help text; the descriptions start in
// one column.
constexpr const char* kUsage[] = {
    "BrixaRestore [-i INI-FILE] [-v] [--replace] [--dry-run] BACKUP-FILE",
    "BrixaRestore --check [-v] BACKUP-FILE",
};
constexpr const char* kOptionHelp[][2] = {
    {"-h, -?, --help", "show this help"},
    {"-i INI-FILE", "ini file naming the database to restore into"},
    {"-v, --verbose", "display more information"},
    {"--replace", "replace the data the database holds"},
    {"--dry-run", "go through the restore without changing the database"},
    {"--check", "only check the backup file; nothing is written"},
};
constexpr size_t kOptionColumnWidth = 16;

void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::cout << line << "\n";
  std::cout.flush();
}

// Checks the backup file and prints the report; returns the check.
BackupCheck CheckStep(const RestoreOptions& options, PageCheck pages, RowCounts counts) {
  BackupCheck check = CheckBackupFile(options.backup_file, pages, counts);
  PrintLines(CheckReportLines(options.backup_file, check, options.verbose));
  return check;
}

int Run(const RestoreOptions& options) {
  if (options.check) {
    return CheckStep(options, PageCheck::kAwaited, RowCounts::kCounted).restorable
               ? kRestoreDone
               : kRestoreNotDone;
  }
  // A restore writes: an INI file named on the command line that is not
  // there must not let the search go on to the file of another database.
  if (!options.ini_file.empty() && GivenIniFile(options.ini_file).empty()) {
    PrintLines({"Error: the INI file \"" + ExpandPath(options.ini_file) + "\" does not exist!",
                " It names the database to restore into; nothing was restored."});
    return kRestoreNotDone;
  }
  ConfigureApplicationDatabase(options.ini_file, kBackupProgram);
  // The database's server is logged into while the backup is checked; a
  // backup refused by the check ends the run with the connection unused.
  EarlyTargetConnection early(SourceKind);
  // SQLite's check of a large file takes a while: the restore writes
  // meanwhile and waits for it before committing. The rows are counted as
  // they are written (with -v, one line per table).
  const BackupCheck check = CheckStep(options, PageCheck::kLeftRunning, RowCounts::kLeftOut);
  if (!check.restorable) return kRestoreNotDone;
  return RunRestore(options, check, &early) ? kRestoreDone : kRestoreNotDone;
}

}  // namespace

std::string RestoreHelpText() {
  std::string text = "Brixa Restore " + ProgramVersion() + "  SVN:" + BRIXA_REVISION + "\n";
  text += " can restore a backup of database version: " + MaskedDbVersion() + "\n";
  for (const char* usage : kUsage) text += std::string(" ") + usage + "\n";
  for (const auto& [option, description] : kOptionHelp) {
    std::string line = std::string(" ") + option;
    line.resize(kOptionColumnWidth + 1, ' ');
    text += line + description + "\n";
  }
  return text;
}

int RunBrixaRestore(const std::vector<std::string>& parameters) {
  RestoreOptions options;
  const std::string refusal = ParseRestoreOptions(parameters, &options);
  if (!refusal.empty()) {
    PrintLines({refusal, RestoreOptionsHint()});
    return kRestoreOptionError;
  }
  if (options.help) {
    std::cout << RestoreHelpText() << std::flush;
    return kRestoreDone;
  }
  Verbose = options.verbose;
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::cout << FormatErrorReport(error) << std::endl;
  } catch (...) {
    std::cout << FormatErrorReport(0, "Exception", std::string()) << std::endl;
  }
  return kRestoreNotDone;
}

}  // namespace brixa
