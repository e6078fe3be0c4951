// Blocks every signal that can be blocked in the calling thread while it
// lives, then restores the thread's mask. A thread started meanwhile
// inherits the blocked mask and keeps it: signals then go to the threads
// that did not block them, such as the main thread with its handlers.
#ifndef BRIXA_UTIL_SIGNAL_BLOCK_H_
#define BRIXA_UTIL_SIGNAL_BLOCK_H_

#include <signal.h>

namespace brixa {

class ScopedSignalBlock {
 public:
  ScopedSignalBlock();
  ~ScopedSignalBlock();
  ScopedSignalBlock(const ScopedSignalBlock&) = delete;
  ScopedSignalBlock& operator=(const ScopedSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// Holds back the stop signals (SIGINT, SIGTERM, SIGHUP) in the calling
// thread while it lives: a stop signal that arrives meanwhile is delivered
// when it goes, so that a step that must not be cut in two (a file created
// and registered, a file kept and another renamed) ends whole first.
class ScopedStopSignalBlock {
 public:
  ScopedStopSignalBlock();
  ~ScopedStopSignalBlock();
  ScopedStopSignalBlock(const ScopedStopSignalBlock&) = delete;
  ScopedStopSignalBlock& operator=(const ScopedStopSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace brixa

#endif  // BRIXA_UTIL_SIGNAL_BLOCK_H_
