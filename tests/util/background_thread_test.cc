// A background thread starts with the stop signals blocked, and one for
// work waited for only at the end runs behind the others.
#include "util/background_thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace brixa {
namespace {

// The nice value of the calling thread.
int ThreadNiceness() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

TEST(BackgroundThreadTest, BackgroundWorkRunsBehindTheOtherThreads) {
  const int own = ThreadNiceness();
  const struct Case {
    ThreadPriority priority;
    int expected;
  } cases[] = {
      {ThreadPriority::kNormal, own},
      {ThreadPriority::kBackground, std::min(own + 10, 19)},
  };
  for (const Case& c : cases) {
    int niceness = -100;
    bool sigterm_blocked = false;
    BackgroundThread thread(
        [&] {
          niceness = ThreadNiceness();
          sigset_t mask;
          pthread_sigmask(SIG_BLOCK, nullptr, &mask);
          sigterm_blocked = sigismember(&mask, SIGTERM) == 1;
        },
        c.priority);
    thread.Join();
    EXPECT_EQ(niceness, c.expected) << static_cast<int>(c.priority);
    EXPECT_TRUE(sigterm_blocked);
  }
  EXPECT_EQ(ThreadNiceness(), own);
}

}  // namespace
}  // namespace brixa
