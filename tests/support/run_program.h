// Runs the real BrixaBackup binary (or BrixaRestore, or another program) as
// a child process and collects what a user sees: standard output, standard
// error and the exit status.
#ifndef BRIXA_TESTS_SUPPORT_RUN_PROGRAM_H_
#define BRIXA_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <string>
#include <vector>

namespace brixa::testing {

struct RunResult {
  int exit_code = -1;     // the exit status, or -1 when killed by a signal
  int signal = 0;         // the signal that ended it, or 0
  std::string out;        // standard output
  std::string err;        // standard error
};

struct RunOptions {
  // Extra or replaced environment entries NAME=value; "NAME" alone removes it.
  std::vector<std::string> env;
  std::string working_dir;   // "" keeps the current one
  std::string program;       // "" runs the BrixaBackup under test
  // Run as this user (setpriv to an unprivileged uid/gid) when not empty,
  // e.g. "nobody".
  std::string user;
  int timeout_seconds = 300;
  // Give the program a terminal (a pseudo-terminal) as standard error; what
  // it writes there is collected into `err` all the same.
  bool stderr_is_terminal = false;
};

// The path of the BrixaBackup binary under test.
std::string BrixaBinary();
// The path of the BrixaRestore binary under test.
std::string BrixaRestoreBinary();

// Runs the program with `args` (not counting the program name).
RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {});

// Splits text into lines at "\n" (a last line without "\n" counts).
std::vector<std::string> Lines(const std::string& text);

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_RUN_PROGRAM_H_
