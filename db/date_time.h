// Calendar values as the database layer carries them, and the day numbers
// the program computes with: days since 30 December 1899 00:00, the fraction
// being the time of day, in local time.
#ifndef BRIXA_DB_DATE_TIME_H_
#define BRIXA_DB_DATE_TIME_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brixa {

// A broken-down local date and time, to the millisecond. Years 1 to 9999.
struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  bool operator==(const DateTime&) const = default;
};

// The current local date and time.
DateTime NowLocal();

// Day number of `value` (exact to the millisecond for years 1 to 9999).
double DayNumberFromDateTime(const DateTime& value);

// The date and time of a day number, rounded to the nearest millisecond.
DateTime DateTimeFromDayNumber(double day_number);

// The same for a day number that may name no date: false, with `*value`
// untouched, when `day_number` is NaN, infinite or outside years 1 to 9999.
bool DateTimeFromValidDayNumber(double day_number, DateTime* value);

// The current local date and time as a day number.
double NowDayNumber();

// Converts a UTC date and time to local time (the machine's zone, DST
// included). Returns false when the value is outside years 1 to 9999.
bool UtcToLocal(const DateTime& utc, DateTime* local);

// The offset of local time from UTC, in seconds, at local time `local`
// (the machine's zone, DST included); 0 when it cannot be told.
long LocalUtcOffsetSeconds(const DateTime& local);

// Writes an offset from UTC of `offset_seconds` (less than a day either
// way) into `out` as "+hh:mm", followed by ":ss" when its seconds are not
// 0; returns the length written, at most kUtcOffsetTextCapacity.
inline constexpr size_t kUtcOffsetTextCapacity = 9;
size_t WriteUtcOffsetText(long offset_seconds, char* out);

// Text forms written into SQLite files:
//   "YYYY-MM-DD HH:MM:SS", with ".zzz" only when the milliseconds are not 0;
//   "YYYY-MM-DD"; "HH:MM:SS" (with ".zzz" only when not 0).
std::string FormatDateTimeText(const DateTime& value);
std::string FormatDateText(const DateTime& value);
std::string FormatTimeText(const DateTime& value);

// The same texts written into `out`, which holds at least
// kDateTimeTextCapacity characters (no terminating NUL); each returns the
// length written. For values written row after row, without a string per
// value.
inline constexpr size_t kDateTimeTextCapacity = 96;
size_t WriteDateTimeText(const DateTime& value, char* out);
size_t WriteDateText(const DateTime& value, char* out);
size_t WriteTimeText(const DateTime& value, char* out);

// Calendar arithmetic of the proleptic Gregorian calendar, valid far
// beyond years 1 to 9999: the days since 1 January 1970 of a date, and the
// date of such a day count. Every date conversion of the layer (day
// numbers, the servers' own day counts) goes through these.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int* year, int* month, int* day);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Readers of date and time texts, each at `*pos` of `text`; on success they
// move `*pos` past what they read, on failure it may have moved.
//   ReadDigits: `min_count` to `max_count` decimal digits (at most 9), as
//     many as there are up to `max_count`.
//   ReadChar: the character `expected`.
//   ReadMilliseconds: the digits of a fraction of a second (at least one),
//     truncated to milliseconds.
bool ReadDigits(std::string_view text, size_t* pos, size_t min_count, size_t max_count, int* value);
bool ReadChar(std::string_view text, size_t* pos, char expected);
bool ReadMilliseconds(std::string_view text, size_t* pos, int* millisecond);

// Parses "YYYY-MM-DD[ HH:MM[:SS[.fff...]]]" or "HH:MM[:SS[.fff]]" (a 'T'
// may stand for the blank). Fractions beyond milliseconds are truncated.
// A date and time may end in a zone offset, "Z" or "+HH[[:]MM[:SS]]" (or
// "-"), with or without a blank before it: the result is then that instant
// in local time, as for a time-zone-aware timestamp. Returns false for any
// other text, and for an instant whose local time lies outside years 1 to
// 9999.
bool ParseDateTimeText(std::string_view text, DateTime* value);

}  // namespace brixa

#endif  // BRIXA_DB_DATE_TIME_H_
