// The program entry: sets the program path, creates the database objects,
// runs the one application object and releases everything again.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/brixa_backup.h"
#include "app/error_report.h"
#include "app/signal_handlers.h"
#include "db/database_objects.h"
#include "util/program_path.h"

int main(int argc, char** argv) {
  // Whole lines reach a pipe or log file in order, also when the process
  // dies of a signal.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  brixa::SetProgramPath(brixa::ReadOwnExecutablePath());
  brixa::InstallSignalHandlers();

  int exit_code = brixa::kExitNoBackup;
  try {
    brixa::StartupDatabaseObjects();
    brixa::TBrixaBackup application(std::vector<std::string>(argv + 1, argv + argc));
    application.SetTitle("Brixa Backup");
    exit_code = application.Run();
  } catch (const std::exception& error) {
    std::cout << brixa::FormatErrorReport(error) << std::endl;
  }
  try {
    brixa::ShutdownDatabaseObjects();
  } catch (const std::exception& error) {
    // What the run did stays done; a refused disconnect is only reported.
    std::cout << brixa::FormatErrorReport(error) << std::endl;
  }
  std::cout.flush();
  return exit_code;
}
