/*
 * Checks the conversions between DateTime fields, day numbers, texts and time zones. A day number
 * counts days from 30 December 1899 and carries the time of day as its fraction; known pairs are
 * converted in both directions. Tests whose result depends on the local zone set one through
 * ScopedTimeZone, so that the machine's own zone does not matter. Input that names no date within
 * the years 1 to 9999 has to be refused with false.
 */
#include "db/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/date_time_at.h"
#include "tests/support/scoped_time_zone.h"

namespace brixa {
namespace {

using testing::At;

TEST(DateTimeTest, DayNumbersOfKnownDates) {
  // Before day zero the sign belongs to the day alone and the fraction still counts forward from
  // midnight: 29 December 1899, 06:00, is day -1 plus a quarter written behind it, -1.25, and not
  // -0.75.
  const struct {
    DateTime value;
    double day_number;
  } rows[] = {
      {At(1899, 12, 30), 0},
      {At(1899, 12, 31), 1},
      {At(1900, 1, 1), 2},
      {At(1899, 12, 30, 12), 0.5},
      {At(1899, 12, 29, 6), -1.25},
      {At(1899, 12, 29), -1},
      {At(2000, 1, 1), 36526},
      {At(2000, 1, 1, 18), 36526.75},
      {At(2024, 2, 29), 45351},
      {At(9999, 12, 31), 2958465},
      {At(1, 1, 1), -693593},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(FormatDateTimeText(row.value));
    // Exact comparison works because the fractions used, 0.25, 0.5 and 0.75, have exact binary
    // forms.
    EXPECT_EQ(DayNumberFromDateTime(row.value), row.day_number);
    EXPECT_EQ(DateTimeFromDayNumber(row.day_number), row.value);
  }
}

TEST(DateTimeTest, RoundTripsToTheMillisecondOverAllYears) {
  for (int year = 1; year <= 9999; year += 97) {
    for (int ms : {0, 1, 499, 500, 999}) {
      // The remainders keep each field valid, with days up to 28 so that every month fits. Year 98
      // gives 15 March, 02:38:59.
      const DateTime value = At(year, 1 + year % 12, 1 + year % 28, year % 24, year % 60, 59, ms);
      EXPECT_EQ(DateTimeFromDayNumber(DayNumberFromDateTime(value)), value)
          << FormatDateTimeText(value);
    }
  }
  // The last millisecond of a day does not roll over, and a value just
  // below midnight rounds to the next day.
  EXPECT_EQ(DateTimeFromDayNumber(DayNumberFromDateTime(At(2023, 12, 31, 23, 59, 59, 999))),
            At(2023, 12, 31, 23, 59, 59, 999));
  // 1e-10 of a day is about 0.009 ms, less than half a millisecond, so the value rounds up to
  // midnight of day 45292.
  EXPECT_EQ(DateTimeFromDayNumber(45292.0 - 1e-10), At(2024, 1, 1));
}

TEST(DateTimeTest, FormatsTexts) {
  // Milliseconds are written when they are not zero, and then with three digits: 45 becomes
  // ".045".
  const struct {
    DateTime value;
    const char* date_time;
    const char* date;
    const char* time;
  } rows[] = {
      {At(2024, 3, 5, 7, 8, 9), "2024-03-05 07:08:09", "2024-03-05", "07:08:09"},
      {At(2024, 3, 5, 7, 8, 9, 45), "2024-03-05 07:08:09.045", "2024-03-05", "07:08:09.045"},
      {At(1, 1, 1), "0001-01-01 00:00:00", "0001-01-01", "00:00:00"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FormatDateTimeText(row.value), row.date_time);
    EXPECT_EQ(FormatDateText(row.value), row.date);
    EXPECT_EQ(FormatTimeText(row.value), row.time);
  }
}

// The texts are written digit by digit; they must read exactly as the
// printf forms "%04d-%02d-%02d" and "%02d:%02d:%02d[.%03d]" always wrote
// them, at the edges of each field and beyond (values that name no date
// still come out as printf has them).
TEST(DateTimeTest, WrittenTextsMatchThePrintfForms) {
  const DateTime rows[] = {
      At(1, 1, 1),
      At(9999, 12, 31, 23, 59, 59, 999),
      At(1899, 12, 30),
      At(2024, 2, 29, 0, 0, 0, 1),
      At(2024, 10, 10, 10, 10, 10, 10),
      At(2000, 1, 9, 9, 9, 9, 100),
      At(999, 9, 9, 1, 2, 3, 99),
      At(10000, 1, 1),        // five-digit year
      At(-1, 1, 1),           // negative year
      At(123456, 13, 32, 24, 60, 61, 1000),
      At(0, 0, 0, -1, -2, -3, -4),
  };
  for (const DateTime& value : rows) {
    char date[64], time[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", value.year, value.month, value.day);
    // Tests for not zero rather than greater than zero, so -4 is written too, as ".-04".
    if (value.millisecond != 0) {
      std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", value.hour, value.minute,
                    value.second, value.millisecond);
    } else {
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", value.hour, value.minute, value.second);
    }
    SCOPED_TRACE(std::string(date) + " " + time);
    EXPECT_EQ(FormatDateText(value), date);
    EXPECT_EQ(FormatTimeText(value), time);
    EXPECT_EQ(FormatDateTimeText(value), std::string(date) + " " + time);
    // The buffer is not initialized and the string is built from the returned length, so that
    // length has to be exact.
    char buffer[kDateTimeTextCapacity];
    EXPECT_EQ(std::string(buffer, WriteDateTimeText(value, buffer)),
              std::string(date) + " " + time);
  }
}

TEST(DateTimeTest, ParsesTexts) {
  // A text with a zone offset names an instant, read in local time.
  testing::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // An offset is removed first and the zone applied afterwards: 10:00:00.5 at -05:30 is 15:30:00.5
  // UTC and 16:30:00.5 in CET. A time alone falls on 30 December 1899, day zero. Digits beyond the
  // millisecond are cut off. An offset needs both a date and a time, and its hour needs two
  // digits.
  const struct {
    const char* text;
    bool ok;
    DateTime expected;
  } rows[] = {
      {"2024-03-05 07:08:09", true, At(2024, 3, 5, 7, 8, 9)},
      {"2024-03-05T07:08:09.5", true, At(2024, 3, 5, 7, 8, 9, 500)},
      {"2024-03-05 07:08:09.123456", true, At(2024, 3, 5, 7, 8, 9, 123)},
      {"2024-03-05 07:08", true, At(2024, 3, 5, 7, 8)},
      {"2024-02-29", true, At(2024, 2, 29)},
      {"13:45:56.789", true, At(1899, 12, 30, 13, 45, 56, 789)},
      {"13:45", true, At(1899, 12, 30, 13, 45)},
      {"2023-02-29", false, {}},
      {"2024-13-01", false, {}},
      {"2024-03-05 24:00:00", false, {}},
      {"2024-03-05 07:08:09.", false, {}},
      {"2024-03-05x", false, {}},
      {"12.5", false, {}},
      {"", false, {}},
      {"2020-02-01 10:00:00+01", true, At(2020, 2, 1, 10)},
      {"2020-02-01 10:00:00+00", true, At(2020, 2, 1, 11)},
      {"2020-02-01T09:00:00Z", true, At(2020, 2, 1, 10)},
      {"2020-07-01T09:00:00.250Z", true, At(2020, 7, 1, 11, 0, 0, 250)},
      {"2020-02-01 10:00:00.5 -05:30", true, At(2020, 2, 1, 16, 30, 0, 500)},
      {"2020-02-01 10:00+0530", true, At(2020, 2, 1, 5, 30)},
      {"1850-01-01 00:00:00+00:53:28", true, At(1850, 1, 1, 0, 6, 32)},
      {"2020-02-01 10:00:00+1", false, {}},
      {"2020-02-01 10:00:00+01:", false, {}},
      {"2020-02-01 10:00:00 CET", false, {}},
      {"2020-02-01+01", false, {}},
      {"10:00:00+01", false, {}},
      // The local time of the instant lies after 9999.
      {"9999-12-31 23:30:00+00", false, {}},
  };
  for (const auto& row : rows) {
    DateTime parsed;
    EXPECT_EQ(ParseDateTimeText(row.text, &parsed), row.ok) << row.text;
    // For a refused text the contents of the output are not checked.
    if (row.ok) {
      EXPECT_EQ(parsed, row.expected) << row.text << " gave " << FormatDateTimeText(parsed);
    }
  }
}

TEST(DateTimeTest, OnlyDayNumbersOfYearsOneTo9999NameADate) {
  DateTime value = At(2000, 1, 1);
  // Besides NaN and the infinities, the limits matter: 2958466 is the day after 31 December 9999
  // and -693594 the day before 1 January of year 1.
  for (double day_number : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e10, -1e10, 2958466.0,
                            -693594.0, 1e300}) {
    EXPECT_FALSE(DateTimeFromValidDayNumber(day_number, &value)) << day_number;
  }
  // Refused numbers leave the output as it was.
  EXPECT_EQ(value, At(2000, 1, 1));
  ASSERT_TRUE(DateTimeFromValidDayNumber(2958465.999, &value));
  // 0.999 of a day is 86313.6 seconds, which is 23:58:33.6.
  EXPECT_EQ(value, At(9999, 12, 31, 23, 58, 33, 600));
  ASSERT_TRUE(DateTimeFromValidDayNumber(-693593.5, &value));
  // The fraction counts forward here as well, so half a day after midnight on day -693593 is noon.
  EXPECT_EQ(value, At(1, 1, 1, 12));
}

TEST(DateTimeTest, UtcToLocalFollowsTheZoneAndDaylightSaving) {
  // A POSIX zone rule: one hour ahead of UTC, two from the last Sunday in March to the last Sunday
  // in October.
  testing::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // January adds one hour and July two, which carries 23:30 over into the next day. Milliseconds
  // are kept.
  const struct {
    DateTime utc;
    DateTime local;
  } rows[] = {
      {At(2024, 1, 15, 12, 0, 0, 250), At(2024, 1, 15, 13, 0, 0, 250)},
      {At(2024, 7, 1, 23, 30), At(2024, 7, 2, 1, 30)},
      {At(1850, 1, 15, 23, 0), At(1850, 1, 16, 0, 0)},
  };
  for (const auto& row : rows) {
    DateTime local;
    ASSERT_TRUE(UtcToLocal(row.utc, &local)) << FormatDateTimeText(row.utc);
    EXPECT_EQ(local, row.local) << FormatDateTimeText(row.utc);
  }
  DateTime local;
  // One hour later is already the year 10000, which has no valid result.
  EXPECT_FALSE(UtcToLocal(At(9999, 12, 31, 23, 30), &local));
}

TEST(DateTimeTest, NowIsTheLocalClock) {
  // With local time equal to UTC, the gmtime_r() fields below can be compared with NowLocal().
  testing::ScopedTimeZone zone("UTC0");
  const time_t before = time(nullptr);
  const DateTime now = NowLocal();
  const time_t after = time(nullptr);
  struct tm tm;
  gmtime_r(&before, &tm);
  const double low = DayNumberFromDateTime(At(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                              tm.tm_hour, tm.tm_min, tm.tm_sec));
  gmtime_r(&after, &tm);
  // time() drops the fraction of the second while NowLocal() may carry milliseconds, so the upper
  // bound is one second later.
  const double high = DayNumberFromDateTime(At(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                               tm.tm_hour, tm.tm_min, tm.tm_sec + 1));
  const double day_number = DayNumberFromDateTime(now);
  EXPECT_GE(day_number, low);
  EXPECT_LE(day_number, high);
}

}  // namespace
}  // namespace brixa
