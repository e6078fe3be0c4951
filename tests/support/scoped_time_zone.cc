/*
 * Swaps TZ and calls tzset after each change so that the C library's local time follows.
 */
#include "tests/support/scoped_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace brixa::testing {

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  const char* old = std::getenv("TZ");
  had_ = old != nullptr;
  // Copied, because setenv may invalidate getenv's pointer.
  if (had_) old_ = old;
  setenv("TZ", zone, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace brixa::testing
