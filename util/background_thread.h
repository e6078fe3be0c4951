// A thread of the program's own beside the main thread, joined when its
// owner lets it go. Every such thread starts with every signal that can be
// blocked blocked, so that a stop signal always reaches the main thread,
// whose handler removes the unfinished output before the program ends.
#ifndef BRIXA_UTIL_BACKGROUND_THREAD_H_
#define BRIXA_UTIL_BACKGROUND_THREAD_H_

#include <functional>
#include <thread>

namespace brixa {

// How the new thread competes with the others for the processors.
enum class ThreadPriority {
  kNormal,
  // Behind the program's other threads and the programs of the same
  // priority (10 steps of niceness): for work whose result is waited for
  // only at the end, so that it takes processor time the rest leaves.
  kBackground,
};

class BackgroundThread {
 public:
  // Starts `work` on the new thread. `work` must not throw: what it has to
  // report it hands over itself.
  explicit BackgroundThread(std::function<void()> work,
                            ThreadPriority priority = ThreadPriority::kNormal);
  // Waits for the work to end.
  ~BackgroundThread() { Join(); }
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  // Waits for the work to end; nothing when it was waited for already.
  void Join();

 private:
  std::thread thread_;
};

}  // namespace brixa

#endif  // BRIXA_UTIL_BACKGROUND_THREAD_H_
