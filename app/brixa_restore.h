// BrixaRestore's run, once per process:
//   1. check the options (a refusal is printed with a hint to --help);
//   2. print the help text and end, when asked;
//   3. set Verbose;
//   with --check:
//   4. check the backup file and print the report (app/check_report.h);
//   otherwise:
//   4. configure SourceConnection for the application's database, the
//      target, exactly as BrixaBackup configures its source
//      (app/database_configuration.h; the INI search's last candidate is
//      BrixaBackup's own);
//   5. check the backup file and print the report, while a server
//      database is logged into (engine/early_target_connection.h); a
//      backup that this program cannot restore ends the run;
//   6. restore it (RunRestore, app/restore_run.h).
// An error that escapes is printed in the error-report format and ends the
// run with kRestoreNotDone.
#ifndef BRIXA_APP_BRIXA_RESTORE_H_
#define BRIXA_APP_BRIXA_RESTORE_H_

#include <string>
#include <vector>

namespace brixa {

// Exit statuses, as BrixaBackup's: the restore or the check was done (the
// backup is restorable) or the help shown; not done, the target unchanged;
// the options were refused.
inline constexpr int kRestoreDone = 0;
inline constexpr int kRestoreNotDone = 1;
inline constexpr int kRestoreOptionError = 2;

// The help text, each line ending with "\n".
std::string RestoreHelpText();

// Runs the program with `parameters` (the program name excluded), printing
// to standard output; returns the exit status. The database objects must
// be started.
int RunBrixaRestore(const std::vector<std::string>& parameters);

}  // namespace brixa

#endif  // BRIXA_APP_BRIXA_RESTORE_H_
