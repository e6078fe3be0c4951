// Progress of the copy on a terminal: when standard error is a terminal,
// one line per table on standard error with the table, the rows copied and
// the rows per second, rewritten in place while the table is copied.
// Nothing is written when standard error is not a terminal; standard output
// is never touched.
#ifndef BRIXA_ENGINE_COPY_PROGRESS_H_
#define BRIXA_ENGINE_COPY_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace brixa {

class CopyProgressDisplay {
 public:
  // `enabled` false makes every call a no-op; by default it is on exactly
  // when standard error is a terminal.
  CopyProgressDisplay();
  explicit CopyProgressDisplay(bool enabled) : enabled_(enabled) {}

  void Update(const std::string& table, int64_t rows, bool done);

 private:
  bool enabled_;
  std::string table_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_shown_;
};

}  // namespace brixa

#endif  // BRIXA_ENGINE_COPY_PROGRESS_H_
