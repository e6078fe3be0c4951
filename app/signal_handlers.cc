#include "app/signal_handlers.h"

#include <signal.h>

#include "util/temporary_file.h"

namespace brixa {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: unlink only, then the signal again with its default
// action (SA_RESETHAND restored it), so the exit status shows the signal.
void OnStopSignal(int signal_number) {
  RemoveTemporaryFilesForSignal();
  raise(signal_number);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kStopSignals) sigaction(signal_number, &action, nullptr);
}

}  // namespace brixa
