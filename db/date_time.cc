#include "db/date_time.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace brixa {

namespace {

constexpr int64_t kMillisecondsPerDay = 86400000;
// Days from 1970-01-01 back to the day-number epoch, 1899-12-30.
constexpr int64_t kEpochOffsetDays = 25569;

int64_t MillisecondOfDay(const DateTime& value) {
  return ((value.hour * 60LL + value.minute) * 60 + value.second) * 1000 + value.millisecond;
}

DateTime FromTm(const struct tm& tm, int millisecond) {
  DateTime value;
  value.year = tm.tm_year + 1900;
  value.month = tm.tm_mon + 1;
  value.day = tm.tm_mday;
  value.hour = tm.tm_hour;
  value.minute = tm.tm_min;
  value.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // leap second
  value.millisecond = millisecond;
  return value;
}

// Reads "HH:MM[:SS[.fff...]]" at `*pos`.
bool ParseTimePart(std::string_view text, size_t* pos, DateTime* value) {
  if (!ReadDigits(text, pos, 2, 2, &value->hour) || !ReadChar(text, pos, ':') ||
      !ReadDigits(text, pos, 2, 2, &value->minute)) {
    return false;
  }
  value->second = 0;
  value->millisecond = 0;
  if (ReadChar(text, pos, ':')) {
    if (!ReadDigits(text, pos, 2, 2, &value->second)) return false;
    if (ReadChar(text, pos, '.') && !ReadMilliseconds(text, pos, &value->millisecond)) {
      return false;
    }
  }
  return value->hour < 24 && value->minute < 60 && value->second < 60;
}

// Reads a zone offset from `pos` to the end of the text: an optional
// blank, then "Z" or a sign and "HH", "HHMM", "HH:MM" or "HH:MM:SS" (the
// seconds of a local mean time). `*seconds` is the offset east of UTC.
bool ParseZoneOffset(std::string_view text, size_t pos, int64_t* seconds) {
  ReadChar(text, &pos, ' ');
  if (ReadChar(text, &pos, 'Z')) {
    *seconds = 0;
    return pos == text.size();
  }
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return false;
  const int sign = text[pos] == '-' ? -1 : 1;
  ++pos;
  int hours = 0, minutes = 0, secs = 0;
  if (!ReadDigits(text, &pos, 2, 2, &hours)) return false;
  if (ReadChar(text, &pos, ':')) {
    if (!ReadDigits(text, &pos, 2, 2, &minutes)) return false;
    if (ReadChar(text, &pos, ':') && !ReadDigits(text, &pos, 2, 2, &secs)) return false;
  } else if (pos < text.size() && !ReadDigits(text, &pos, 2, 2, &minutes)) {
    return false;
  }
  if (pos != text.size() || hours > 23 || minutes > 59 || secs > 59) return false;
  *seconds = sign * ((hours * 60LL + minutes) * 60 + secs);
  return true;
}

// The local date and time of the instant that `value` names at
// `offset_seconds` east of UTC; false outside years 1 to 9999.
bool OffsetToLocal(const DateTime& value, int64_t offset_seconds, DateTime* local) {
  const int64_t seconds = DaysFromCivil(value.year, value.month, value.day) * 86400 +
                          (value.hour * 60LL + value.minute) * 60 + value.second -
                          offset_seconds;
  static_assert(sizeof(time_t) >= 8, "64-bit time_t needed for years 1 to 9999");
  const time_t when = static_cast<time_t>(seconds);
  struct tm tm;
  if (localtime_r(&when, &tm) == nullptr) return false;
  DateTime result = FromTm(tm, value.millisecond);
  if (result.year < 1 || result.year > 9999) return false;
  *local = result;
  return true;
}

// Whether `number` has at most `width` decimal digits and no sign.
bool FitsDigits(int number, int width) {
  static constexpr int kLimits[] = {1, 10, 100, 1000, 10000};
  return number >= 0 && number < kLimits[width];
}

// Writes `number` (FitsDigits) with leading zeros to `width` digits.
void WriteDigits(int number, int width, char* out) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
}

// The length of what snprintf wrote into a buffer of
// kDateTimeTextCapacity (cut short there, as the texts never are).
size_t Printed(int length) {
  if (length < 0) return 0;
  return std::min(static_cast<size_t>(length), kDateTimeTextCapacity - 1);
}

}  // namespace

// H. Hinnant's days_from_civil and civil_from_days.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(era * 400 + yoe + (m <= 2));
  *month = m;
  *day = d;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool ReadDigits(std::string_view text, size_t* pos, size_t min_count, size_t max_count,
                int* value) {
  size_t end = *pos;
  while (end < text.size() && end - *pos < max_count && end - *pos < 9 && text[end] >= '0' &&
         text[end] <= '9') {
    ++end;
  }
  if (end - *pos < min_count) return false;
  int result = 0;
  for (size_t i = *pos; i < end; ++i) result = result * 10 + (text[i] - '0');
  *pos = end;
  *value = result;
  return true;
}

bool ReadChar(std::string_view text, size_t* pos, char expected) {
  if (*pos >= text.size() || text[*pos] != expected) return false;
  ++*pos;
  return true;
}

bool ReadMilliseconds(std::string_view text, size_t* pos, int* millisecond) {
  int digits = 0;
  int result = 0;
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
    if (digits < 3) result = result * 10 + (text[*pos] - '0');
    ++digits;
    ++*pos;
  }
  if (digits == 0) return false;
  for (int i = digits; i < 3; ++i) result *= 10;
  *millisecond = result;
  return true;
}

DateTime NowLocal() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm tm;
  localtime_r(&now.tv_sec, &tm);
  return FromTm(tm, static_cast<int>(now.tv_nsec / 1000000));
}

double DayNumberFromDateTime(const DateTime& value) {
  const int64_t day = DaysFromCivil(value.year, value.month, value.day) + kEpochOffsetDays;
  const double fraction = static_cast<double>(MillisecondOfDay(value)) / kMillisecondsPerDay;
  // Before the epoch the fraction still counts forward from midnight, so it
  // is subtracted from the negative day: -1.25 is 29 Dec 1899 06:00.
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

DateTime DateTimeFromDayNumber(double day_number) {
  DateTime value;
  if (!std::isfinite(day_number) || std::fabs(day_number) > 1e9) return value;
  double whole = std::trunc(day_number);
  int64_t day = static_cast<int64_t>(whole);
  int64_t millisecond = std::llround(std::fabs(day_number - whole) * kMillisecondsPerDay);
  if (millisecond >= kMillisecondsPerDay) {
    millisecond -= kMillisecondsPerDay;
    ++day;
  }
  CivilFromDays(day - kEpochOffsetDays, &value.year, &value.month, &value.day);
  value.hour = static_cast<int>(millisecond / 3600000);
  value.minute = static_cast<int>(millisecond / 60000 % 60);
  value.second = static_cast<int>(millisecond / 1000 % 60);
  value.millisecond = static_cast<int>(millisecond % 1000);
  return value;
}

bool DateTimeFromValidDayNumber(double day_number, DateTime* value) {
  // Beyond about 2.9 million days either way every year is out of range;
  // the bound keeps the conversion's integer arithmetic safe.
  if (!std::isfinite(day_number) || std::fabs(day_number) > 1e7) return false;
  const DateTime result = DateTimeFromDayNumber(day_number);
  if (result.year < 1 || result.year > 9999) return false;
  *value = result;
  return true;
}

double NowDayNumber() { return DayNumberFromDateTime(NowLocal()); }

bool UtcToLocal(const DateTime& utc, DateTime* local) {
  if (utc.year < 1 || utc.year > 9999) return false;
  return OffsetToLocal(utc, 0, local);
}

namespace {

long OffsetByMktime(const DateTime& local) {
  std::tm fields{};
  fields.tm_year = local.year - 1900;
  fields.tm_mon = local.month - 1;
  fields.tm_mday = local.day;
  fields.tm_hour = local.hour;
  fields.tm_min = local.minute;
  fields.tm_sec = local.second;
  fields.tm_isdst = -1;
  std::tm as_utc = fields;
  std::time_t instant = std::mktime(&fields);
  if (instant == static_cast<std::time_t>(-1)) return 0;
  return static_cast<long>(timegm(&as_utc) - instant);
}

// The offsets of recent hours of local time, per thread: mktime reads the
// zone's rules on every call, and a restore asks for the offset of every
// date it sends. An hour is kept only when its first and its last second
// have the same offset, so that no change of offset lies inside it. The
// zone (TZ) the offsets were found in is kept with them.
class HourOffsets {
 public:
  long At(const DateTime& local) {
    const char* zone = std::getenv("TZ");
    if ((zone == nullptr) != zone_unset_ || (zone != nullptr && zone_ != zone)) {
      for (Entry& entry : entries_) entry.hour = kNoHour;
      zone_unset_ = zone == nullptr;
      zone_ = zone == nullptr ? "" : zone;
    }
    const int64_t hour =
        DaysFromCivil(local.year, local.month, local.day) * 24 + local.hour;
    Entry& entry = entries_[static_cast<uint64_t>(hour) % kEntries];
    if (entry.hour == hour) return entry.offset;
    DateTime first = local;
    first.minute = first.second = first.millisecond = 0;
    DateTime last = first;
    last.minute = last.second = 59;
    const long offset = OffsetByMktime(first);
    if (OffsetByMktime(last) != offset) return OffsetByMktime(local);
    entry = {hour, offset};
    return offset;
  }

 private:
  static constexpr size_t kEntries = 64;
  static constexpr int64_t kNoHour = INT64_MIN;
  struct Entry {
    int64_t hour = kNoHour;
    long offset = 0;
  };
  Entry entries_[kEntries];
  bool zone_unset_ = true;
  std::string zone_;
};

}  // namespace

long LocalUtcOffsetSeconds(const DateTime& local) {
  thread_local HourOffsets offsets;
  return offsets.At(local);
}

size_t WriteUtcOffsetText(long offset_seconds, char* out) {
  const long magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  out[0] = offset_seconds < 0 ? '-' : '+';
  WriteDigits(static_cast<int>(magnitude / 3600 % 100), 2, out + 1);
  out[3] = ':';
  WriteDigits(static_cast<int>(magnitude / 60 % 60), 2, out + 4);
  if (magnitude % 60 == 0) return 6;
  out[6] = ':';
  WriteDigits(static_cast<int>(magnitude % 60), 2, out + 7);
  return 9;
}

std::string FormatDateTimeText(const DateTime& value) {
  char buffer[kDateTimeTextCapacity];
  return std::string(buffer, WriteDateTimeText(value, buffer));
}

std::string FormatDateText(const DateTime& value) {
  char buffer[kDateTimeTextCapacity];
  return std::string(buffer, WriteDateText(value, buffer));
}

std::string FormatTimeText(const DateTime& value) {
  char buffer[kDateTimeTextCapacity];
  return std::string(buffer, WriteTimeText(value, buffer));
}

size_t WriteDateTimeText(const DateTime& value, char* out) {
  size_t length = WriteDateText(value, out);
  out[length++] = ' ';
  return length + WriteTimeText(value, out + length);
}

// The fields are written digit by digit when each fits its width (as it
// does for every date of years 1 to 9999); anything else goes through
// snprintf, whose "%04d"/"%02d"/"%03d" forms the digits match.
size_t WriteDateText(const DateTime& value, char* out) {
  if (FitsDigits(value.year, 4) && FitsDigits(value.month, 2) && FitsDigits(value.day, 2)) {
    WriteDigits(value.year, 4, out);
    out[4] = '-';
    WriteDigits(value.month, 2, out + 5);
    out[7] = '-';
    WriteDigits(value.day, 2, out + 8);
    return 10;
  }
  return Printed(std::snprintf(out, kDateTimeTextCapacity, "%04d-%02d-%02d", value.year,
                               value.month, value.day));
}

size_t WriteTimeText(const DateTime& value, char* out) {
  if (FitsDigits(value.hour, 2) && FitsDigits(value.minute, 2) && FitsDigits(value.second, 2) &&
      FitsDigits(value.millisecond, 3)) {
    WriteDigits(value.hour, 2, out);
    out[2] = ':';
    WriteDigits(value.minute, 2, out + 3);
    out[5] = ':';
    WriteDigits(value.second, 2, out + 6);
    if (value.millisecond == 0) return 8;
    out[8] = '.';
    WriteDigits(value.millisecond, 3, out + 9);
    return 12;
  }
  const int length =
      value.millisecond != 0
          ? std::snprintf(out, kDateTimeTextCapacity, "%02d:%02d:%02d.%03d", value.hour,
                          value.minute, value.second, value.millisecond)
          : std::snprintf(out, kDateTimeTextCapacity, "%02d:%02d:%02d", value.hour, value.minute,
                          value.second);
  return Printed(length);
}

bool ParseDateTimeText(std::string_view text, DateTime* value) {
  DateTime result;
  size_t pos = 0;
  if (text.size() >= 3 && text[2] == ':') {
    if (!ParseTimePart(text, &pos, &result) || pos != text.size()) return false;
    *value = result;
    return true;
  }
  if (!ReadDigits(text, &pos, 4, 4, &result.year) || !ReadChar(text, &pos, '-') ||
      !ReadDigits(text, &pos, 2, 2, &result.month) || !ReadChar(text, &pos, '-') ||
      !ReadDigits(text, &pos, 2, 2, &result.day)) {
    return false;
  }
  if (result.year < 1 || result.month < 1 || result.month > 12 || result.day < 1 ||
      result.day > DaysInMonth(result.year, result.month)) {
    return false;
  }
  result.hour = result.minute = result.second = result.millisecond = 0;
  if (pos == text.size()) {
    *value = result;
    return true;
  }
  if (text[pos] != ' ' && text[pos] != 'T') return false;
  ++pos;
  if (!ParseTimePart(text, &pos, &result)) return false;
  if (pos == text.size()) {
    *value = result;
    return true;
  }
  int64_t offset = 0;
  return ParseZoneOffset(text, pos, &offset) && OffsetToLocal(result, offset, value);
}

}  // namespace brixa
