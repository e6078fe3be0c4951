// Interruption: when the program is told to stop (SIGINT, SIGTERM, SIGHUP)
// it removes its temporary files before it dies, so that no half-written
// file is left behind, writes "Error: interrupted by SIGTERM." (with the
// signal's name) to standard output, and then dies of the
// signal as it would have.
#ifndef BRIXA_APP_SIGNAL_HANDLERS_H_
#define BRIXA_APP_SIGNAL_HANDLERS_H_

namespace brixa {

// Installs the handlers; call once at start-up.
void InstallSignalHandlers();

}  // namespace brixa

#endif  // BRIXA_APP_SIGNAL_HANDLERS_H_
