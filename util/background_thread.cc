#include "util/background_thread.h"

#include <utility>

#include "util/signal_block.h"

namespace brixa {

BackgroundThread::BackgroundThread(std::function<void()> work) {
  // The new thread inherits the mask in force while it starts.
  ScopedSignalBlock block;
  thread_ = std::thread(std::move(work));
}

void BackgroundThread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace brixa
