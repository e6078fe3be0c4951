// BrixaRestore's entry: sets the program path, creates the database
// objects, runs the restore or the check once and releases everything
// again.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/brixa_restore.h"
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

  int exit_code = brixa::kRestoreNotDone;
  try {
    brixa::StartupDatabaseObjects();
    exit_code = brixa::RunBrixaRestore(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cout << brixa::FormatErrorReport(error) << std::endl;
  }
  try {
    brixa::ShutdownDatabaseObjects();
  } catch (const std::exception& error) {
    // The target stays as the run left it; a refused disconnect is only
    // reported.
    std::cout << brixa::FormatErrorReport(error) << std::endl;
  }
  std::cout.flush();
  return exit_code;
}
