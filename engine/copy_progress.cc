/*
 * Rewrites one terminal line per table, with the rate averaged since the first update that named
 * the table.
 */
#include "engine/copy_progress.h"

#include <unistd.h>

#include <cstdio>

namespace brixa {

CopyProgressDisplay::CopyProgressDisplay() : enabled_(isatty(STDERR_FILENO) == 1) {}

void CopyProgressDisplay::Update(const std::string& table, int64_t rows, bool done) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (table != table_) {
    table_ = table;
    start_ = now;
    // Backdated by a second so that a new table's first update passes the 200 ms limit below.
    last_shown_ = now - std::chrono::seconds(1);
  }
  if (!done && now - last_shown_ < std::chrono::milliseconds(200)) return;
  last_shown_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  double rate = seconds > 0 ? static_cast<double>(rows) / seconds : 0;
  // The line is erased first, so a shorter text leaves no remains.
  std::fprintf(stderr, "\r\033[K%s: %lld rows, %.0f rows/s%s", table.c_str(),
               static_cast<long long>(rows), rate, done ? "\n" : "");
  std::fflush(stderr);
}

}  // namespace brixa
