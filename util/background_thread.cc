#include "util/background_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "util/signal_block.h"

namespace brixa {

namespace {

constexpr int kBackgroundNiceness = 10;

// Lowers the calling thread's priority; on Linux the nice value belongs to
// each thread. A refusal leaves the thread as it was: it only runs sooner.
void LowerCallingThread() {
  const pid_t thread = static_cast<pid_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (nice == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(thread), std::min(nice + kBackgroundNiceness, 19));
}

}  // namespace

BackgroundThread::BackgroundThread(std::function<void()> work, ThreadPriority priority) {
  // The new thread inherits the mask in force while it starts.
  ScopedSignalBlock block;
  if (priority == ThreadPriority::kBackground) {
    thread_ = std::thread([work = std::move(work)] {
      LowerCallingThread();
      work();
    });
  } else {
    thread_ = std::thread(std::move(work));
  }
}

void BackgroundThread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace brixa
