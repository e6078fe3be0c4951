// What both programs' entries do around their run: whole lines on standard
// output, the program path, the stop-signal handlers, the database objects
// created before the run and released after it, and an escaping error
// reported in the error-report format.
#ifndef BRIXA_APP_PROGRAM_ENTRY_H_
#define BRIXA_APP_PROGRAM_ENTRY_H_

#include <functional>
#include <string>
#include <vector>

namespace brixa {

// Runs `run` with the parameters (the program name excluded) between the
// start-up and the shutdown of the database objects and returns its exit
// status; `failed` when an error escapes it (the error is printed). A
// refused disconnect at shutdown is only reported.
int RunProgramEntry(int argc, char** argv,
                    const std::function<int(const std::vector<std::string>&)>& run, int failed);

}  // namespace brixa

#endif  // BRIXA_APP_PROGRAM_ENTRY_H_
