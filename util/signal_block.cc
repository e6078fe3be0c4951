/*
 * Each guard saves the calling thread's signal mask and restores it at its end, so nested guards
 * must end in reverse order.
 */
#include "util/signal_block.h"

#include <pthread.h>

#include <initializer_list>

namespace brixa {

ScopedSignalBlock::ScopedSignalBlock() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous_);
}

ScopedSignalBlock::~ScopedSignalBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

ScopedStopSignalBlock::ScopedStopSignalBlock() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, signal_number);
  pthread_sigmask(SIG_BLOCK, &stop, &previous_);
}

ScopedStopSignalBlock::~ScopedStopSignalBlock() {
  // Signals that were already blocked before the guard stay blocked.
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace brixa
