#include "app/program_entry.h"

#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "app/error_report.h"
#include "app/signal_handlers.h"
#include "db/database_objects.h"
#include "util/program_path.h"

namespace brixa {

int RunProgramEntry(int argc, char** argv,
                    const std::function<int(const std::vector<std::string>&)>& run, int failed) {
  // Whole lines reach a pipe or log file in order, also when the process
  // dies of a signal.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The local time zone, named once: without TZ the C library reads the
  // zone file again at every conversion of a local time (mktime), which a
  // copy of many date values pays for each of them.
  setenv("TZ", ":/etc/localtime", 0);
  SetProgramPath(ReadOwnExecutablePath());
  InstallSignalHandlers();

  int exit_code = failed;
  try {
    StartupDatabaseObjects();
    exit_code = run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cout << FormatErrorReport(error) << std::endl;
  }
  try {
    ShutdownDatabaseObjects();
  } catch (const std::exception& error) {
    // What the run did stays done; a refused disconnect is only reported.
    std::cout << FormatErrorReport(error) << std::endl;
  }
  std::cout.flush();
  return exit_code;
}

}  // namespace brixa
