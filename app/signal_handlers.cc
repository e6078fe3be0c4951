#include "app/signal_handlers.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "util/temporary_file.h"

namespace brixa {

namespace {

struct StopSignal {
  int number;
  const char* line;  // the line written when it ends the run
};
constexpr StopSignal kStopSignals[] = {
    {SIGINT, "Error: interrupted by SIGINT.\n"},
    {SIGTERM, "Error: interrupted by SIGTERM.\n"},
    {SIGHUP, "Error: interrupted by SIGHUP.\n"},
};

// Async-signal-safe: unlink and write only, then the signal again with its
// default action (SA_RESETHAND restored it), so the exit status shows the
// signal.
void OnStopSignal(int signal_number) {
  int saved_errno = errno;
  RemoveTemporaryFilesForSignal();
  for (const StopSignal& stop : kStopSignals) {
    if (stop.number != signal_number) continue;
    size_t length = 0;
    while (stop.line[length] != '\0') ++length;
    ssize_t written = write(STDOUT_FILENO, stop.line, length);
    (void)written;  // nothing is left to do about a failed write
  }
  // A client library may have put its own handler before this one and
  // call it from there (Firebird's client does): the default action is
  // set here, not left to SA_RESETHAND, or the signal comes back forever.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  errno = saved_errno;
  raise(signal_number);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const StopSignal& stop : kStopSignals) sigaddset(&action.sa_mask, stop.number);
  for (const StopSignal& stop : kStopSignals) sigaction(stop.number, &action, nullptr);
}

}  // namespace brixa
