// Sets the process's time zone (TZ) for one test and puts the old one back
// when it goes.
#ifndef BRIXA_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_
#define BRIXA_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_

#include <string>

namespace brixa::testing {

class ScopedTimeZone {
 public:
  // `zone` is a TZ value: a POSIX rule or a name from the zone database.
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_
