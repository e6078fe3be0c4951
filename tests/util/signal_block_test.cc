// A thread started while signals are blocked keeps them blocked, and the
// starting thread gets its own mask back.
#include "util/signal_block.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <thread>

namespace brixa {
namespace {

bool Blocked(int signal_number) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

TEST(SignalBlockTest, ThreadsStartedMeanwhileLeaveSignalsToTheOthers) {
  ASSERT_FALSE(Blocked(SIGTERM));
  bool blocked_in_thread[3] = {};
  std::thread thread;
  {
    ScopedSignalBlock block;
    EXPECT_TRUE(Blocked(SIGINT));
    thread = std::thread([&] {
      blocked_in_thread[0] = Blocked(SIGINT);
      blocked_in_thread[1] = Blocked(SIGTERM);
      blocked_in_thread[2] = Blocked(SIGHUP);
    });
  }
  thread.join();
  for (bool blocked : blocked_in_thread) EXPECT_TRUE(blocked);
  EXPECT_FALSE(Blocked(SIGINT));
  EXPECT_FALSE(Blocked(SIGTERM));
  EXPECT_FALSE(Blocked(SIGHUP));
}

}  // namespace
}  // namespace brixa
