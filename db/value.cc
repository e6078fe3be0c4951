/*
 * Converts a column value of one kind into the integer, float, text or date-time a caller asks
 * for, by a switch on its kind. Text, bytes and decimals share the same whole-text number parsers,
 * and date-times become numbers through their day number. Text that is no number becomes 0, while
 * the date-time conversion reports failure instead.
 */
#include "db/value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace brixa {

namespace {

// Drops control characters as well as blanks. Where char is signed, the cast keeps UTF-8 bytes
// from 0x80 up from comparing as negative and being cut off.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Parses the whole (trimmed) text as a number; false when it is none.
bool ParseDouble(std::string_view text, double* out) {
  text = Trim(text);
  // std::from_chars takes a leading minus but no plus; a lone "+" leaves nothing and is refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  // Requiring the end rules out a number with a tail: "12abc" stores 12 in `*out` yet answers
  // false, so callers must go by the result.
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseInteger(std::string_view text, int64_t* out) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size();
}

// Truncates toward zero; NaN gives 0 and values beyond the range saturate.
int64_t TruncateToInteger(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // As a double the literal rounds to 2^63, one above the largest int64_t, so equality must be
  // caught before the cast.
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

int64_t ValueAsInteger(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kNull: return 0;
    case Value::Kind::kInteger: return value.integer;
    case Value::Kind::kFloat: return TruncateToInteger(value.real);
    case Value::Kind::kDateTime: return TruncateToInteger(DayNumberFromDateTime(value.date_time));
    case Value::Kind::kText:
    case Value::Kind::kBytes:
    case Value::Kind::kDecimal: {
      int64_t integer = 0;
      // Tried first because a double holds every integer exactly only up to 2^53. "12.7" fails
      // here and becomes 12 by way of the double; "9223372036854775808" overflows here and then
      // saturates to the largest int64_t.
      if (ParseInteger(value.text, &integer)) return integer;
      double real = 0;
      if (ParseDouble(value.text, &real)) return TruncateToInteger(real);
      return 0;
    }
  }
  return 0;
}

double ValueAsFloat(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kNull: return 0;
    case Value::Kind::kInteger: return static_cast<double>(value.integer);
    case Value::Kind::kFloat: return value.real;
    case Value::Kind::kDateTime: return DayNumberFromDateTime(value.date_time);
    case Value::Kind::kText:
    case Value::Kind::kBytes:
    case Value::Kind::kDecimal: {
      double real = 0;
      return ParseDouble(value.text, &real) ? real : 0;
    }
  }
  return 0;
}

std::string ValueAsText(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kNull: return std::string();
    case Value::Kind::kInteger: return std::to_string(value.integer);
    case Value::Kind::kFloat: {
      // The shortest text that reads back as the same double.
      char buffer[64];
      // to_chars writes no closing NUL, so the length comes from result.ptr.
      auto result = std::to_chars(buffer, buffer + sizeof buffer, value.real);
      return std::string(buffer, result.ptr);
    }
    case Value::Kind::kDateTime: return FormatDateTimeText(value.date_time);
    case Value::Kind::kText:
    case Value::Kind::kBytes:
    case Value::Kind::kDecimal: return std::string(value.text);
  }
  return std::string();
}

bool ValueAsDateTime(const Value& value, DateTime* date_time) {
  switch (value.kind) {
    case Value::Kind::kNull: return false;
    case Value::Kind::kDateTime:
      *date_time = value.date_time;
      return true;
    case Value::Kind::kInteger:
      return DateTimeFromValidDayNumber(static_cast<double>(value.integer), date_time);
    case Value::Kind::kFloat: return DateTimeFromValidDayNumber(value.real, date_time);
    // A decimal counts as a day number, whereas text goes only to the date-time parser, even when
    // it is all digits.
    case Value::Kind::kDecimal: {
      double real = 0;
      return ParseDouble(value.text, &real) && DateTimeFromValidDayNumber(real, date_time);
    }
    case Value::Kind::kText:
    case Value::Kind::kBytes: {
      // No date-time text comes near this length: a long text or BLOB is
      // refused without being read (a fraction of any length would
      // otherwise be scanned digit by digit).
      const std::string_view text = Trim(value.text);
      return text.size() <= 64 && ParseDateTimeText(text, date_time);
    }
  }
  return false;
}

}  // namespace brixa
