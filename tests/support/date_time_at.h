// A DateTime built in one expression for test tables:
// At(2024, 2, 29, 23, 59, 58, 123).
#ifndef BRIXA_TESTS_SUPPORT_DATE_TIME_AT_H_
#define BRIXA_TESTS_SUPPORT_DATE_TIME_AT_H_

#include "db/date_time.h"

namespace brixa::testing {

inline DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                   int millisecond = 0) {
  DateTime value;
  value.year = year;
  value.month = month;
  value.day = day;
  value.hour = hour;
  value.minute = minute;
  value.second = second;
  value.millisecond = millisecond;
  return value;
}

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_DATE_TIME_AT_H_
