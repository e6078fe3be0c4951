// The application object: one per process. It owns the command line and
// the run loop, which performs the fixed run sequence once:
//   1. check the options (an error is reported and ends the run);
//   2. print the help text and end, when asked;
//   3. set Verbose;
//   4. locate and load the INI file ("Use INI file: ");
//   5. configure SourceConnection from it (4 and 5 are the application
//      database's configuration, app/database_configuration.h, which
//      BrixaRestore shares);
//   6. derive the backup file name, prepare its folder, rotate old backups;
//   7. print "VezaDaduda: " and BackupFileName;
//   8. back up: the SQLite file copy, or the server backup;
//   9. print "VezaDaduda finish.".
// An error that escapes the sequence is printed in the error-report format
// and ends the run at once.
#ifndef BRIXA_APP_BRIXA_BACKUP_H_
#define BRIXA_APP_BRIXA_BACKUP_H_

#include <string>
#include <vector>

#include "app/command_line.h"

namespace brixa {

// Exit statuses: the backup was made or the help shown; the run did not
// produce its backup; the options were refused.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNoBackup = 1;
inline constexpr int kExitOptionError = 2;

// The seven lines of the help text, each ending with "\n".
std::string HelpText();

class TBrixaBackup {
 public:
  // `parameters` excludes the program name.
  explicit TBrixaBackup(std::vector<std::string> parameters);
  TBrixaBackup(const TBrixaBackup&) = delete;
  TBrixaBackup& operator=(const TBrixaBackup&) = delete;

  void SetTitle(std::string title) { title_ = std::move(title); }
  const std::string& Title() const { return title_; }

  // The run loop: calls RunBackup until the application is told to end
  // (which every path through it does, so it runs once). An escaping error
  // is reported and ends the run with kExitNoBackup. Returns the exit
  // status.
  int Run();

  // The run sequence (see above). Errors of the steps propagate.
  void RunBackup();

  // Writes the help text to standard output.
  void PrintHelp() const;

 private:
  bool CheckOptionsStep();
  bool HelpStep();
  void SetVerboseStep();
  void DatabaseConfigurationStep();
  void PrepareBackupFileStep();
  void AnnounceBackupStep();
  void BackupStep();
  void FinishStep();

  // Tells the run loop to end with `exit_code`.
  void Terminate(int exit_code);

  CommandLine command_line_;
  std::string title_;
  bool backup_made_ = false;
  bool terminated_ = false;
  int exit_code_ = kExitSuccess;
};

}  // namespace brixa

#endif  // BRIXA_APP_BRIXA_BACKUP_H_
