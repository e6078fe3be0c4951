/*
 * Turns the text PostgreSQL sends into `Value` objects and turns `Value` objects back into text
 * the server accepts. Reading goes through ValueFromText, which picks a parser by type number; a
 * COPY field first passes CopyFieldText, which removes the escapes. Writing forks by transport:
 * ParameterFromValue builds a query parameter, while AppendCopyField and AppendCopyFieldInPieces
 * append to a COPY line, and they share the float and date formatting. Nothing here keeps state
 * between calls: the tables are constant, and decoded money and bytea go into a buffer of the
 * caller's that the next decode with it overwrites.
 */
#include "db/postgresql/postgresql_types.h"

// Longer than the driver's other units: every type's text form both ways,
// as results and parameters carry it and as COPY's text format carries it.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "db/date_time.h"
#include "util/error.h"

namespace brixa {

namespace {

// One row of the type table. Lookups run by `oid` and by `name` and stop at the first match, so
// both must stay unique in the table.
struct TypeEntry {
  Oid oid;
  const char* name;
  FieldType type;
};

// The built-in types the driver reads with their own meaning.
constexpr TypeEntry kTypes[] = {
    {kPgBool, "bool", FieldType::kBoolean},
    {kPgBytea, "bytea", FieldType::kBlob},
    {kPgChar, "char", FieldType::kString},
    {kPgName, "name", FieldType::kString},
    {kPgInt8, "int8", FieldType::kLargeint},
    {kPgInt2, "int2", FieldType::kSmallint},
    {kPgInt4, "int4", FieldType::kInteger},
    {kPgText, "text", FieldType::kString},
    {kPgOid, "oid", FieldType::kLargeint},
    {kPgJson, "json", FieldType::kString},
    {kPgFloat4, "float4", FieldType::kFloat},
    {kPgFloat8, "float8", FieldType::kFloat},
    {kPgMoney, "money", FieldType::kCurrency},
    {kPgBpchar, "bpchar", FieldType::kString},
    {kPgVarchar, "varchar", FieldType::kString},
    {kPgDate, "date", FieldType::kDate},
    {kPgTime, "time", FieldType::kTime},
    {kPgTimestamp, "timestamp", FieldType::kDateTime},
    {kPgTimestamptz, "timestamptz", FieldType::kDateTime},
    {kPgNumeric, "numeric", FieldType::kDecimal},
    {kPgUuid, "uuid", FieldType::kGuid},
    {kPgJsonb, "jsonb", FieldType::kString},
};

// Returns nullptr for a type outside the table, such as an enum or an extension's type; callers
// must handle that.
const TypeEntry* FindType(Oid oid) {
  for (const TypeEntry& entry : kTypes) {
    if (entry.oid == oid) return &entry;
  }
  return nullptr;
}

// Being [[noreturn]], it lets the parsers end in a call to it without returning a value. Only the
// first 64 bytes are quoted, so a malformed large bytea does not end up whole in the message.
[[noreturn]] void BadText(Oid oid, std::string_view text) {
  throw DatabaseError("PostgreSQL value of type " + TypeNameForOid(oid) +
                      " has an unexpected form: \"" + std::string(text.substr(0, 64)) + "\"");
}

// "HH:MM:SS[.ffffff]" at `*at`; the fraction is cut to milliseconds.
bool ReadClock(std::string_view text, size_t* at, DateTime* value) {
  // Only the number of digits is checked here, not the hour's range, because "24:00:00" has to get
  // through to TimeValue.
  if (!ReadDigits(text, at, 2, 2, &value->hour) || !ReadChar(text, at, ':') ||
      !ReadDigits(text, at, 2, 2, &value->minute) || !ReadChar(text, at, ':') ||
      !ReadDigits(text, at, 2, 2, &value->second)) {
    return false;
  }
  value->millisecond = 0;
  // The fraction is optional: without a '.' the clock is complete and the milliseconds stay 0.
  return !ReadChar(text, at, '.') || ReadMilliseconds(text, at, &value->millisecond);
}

// Moves `value` by `seconds` (the date rolls over as needed).
void ShiftSeconds(DateTime* value, int64_t seconds) {
  int64_t total = DaysFromCivil(value->year, value->month, value->day) * 86400 +
                  value->hour * 3600 + value->minute * 60 + value->second + seconds;
  // Division rounds down, also before the epoch, so that `rest` stays within 0..86399. With total
  // = -1, days is -((1 + 86399) / 86400) = -1 and rest is 86399, which is 23:59:59 of the day
  // before; plain division would give day 0 and a negative clock.
  int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  int64_t rest = total - days * 86400;
  CivilFromDays(days, &value->year, &value->month, &value->day);
  value->hour = static_cast<int>(rest / 3600);
  value->minute = static_cast<int>(rest / 60 % 60);
  value->second = static_cast<int>(rest % 60);
}

// kOutOfRange: a date the calendar of the day numbers cannot hold (before
// year 1, BC, or after 9999), kept as the server's text.
enum class Parsed { kValue, kNull, kOutOfRange, kBad };

// "YYYY-MM-DD[ HH:MM:SS[.f]][+HH[:MM[:SS]]][ BC]", "infinity", "-infinity".
// With `zoned`, the offset is required and the result is in UTC.
Parsed ParseTimestamp(std::string_view text, bool with_clock, bool zoned, DateTime* value) {
  if (text == "infinity" || text == "-infinity") return Parsed::kNull;
  // The era is the last thing in the text, after any offset, so it is taken off before the fields
  // are read from the front.
  bool before_christ = text.size() > 3 && text.substr(text.size() - 3) == " BC";
  if (before_christ) text.remove_suffix(3);
  size_t at = 0;
  *value = DateTime();
  // The year may have more than four digits, so that a date after 9999 is recognised as out of
  // range instead of malformed.
  if (!ReadDigits(text, &at, 4, 9, &value->year) || !ReadChar(text, &at, '-') ||
      !ReadDigits(text, &at, 2, 2, &value->month) || !ReadChar(text, &at, '-') ||
      !ReadDigits(text, &at, 2, 2, &value->day)) {
    return Parsed::kBad;
  }
  value->hour = value->minute = value->second = value->millisecond = 0;
  if (with_clock) {
    if (!ReadChar(text, &at, ' ') || !ReadClock(text, &at, value)) return Parsed::kBad;
  }
  int64_t offset = 0;
  if (zoned) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return Parsed::kBad;
    int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int hours = 0, minutes = 0, seconds = 0;
    if (!ReadDigits(text, &at, 2, 2, &hours)) return Parsed::kBad;
    // Minutes and seconds of the offset are each optional, but a colon must be followed by two
    // digits. "+05:30" gives 19800 seconds, "-03" gives -10800.
    if (ReadChar(text, &at, ':') && !ReadDigits(text, &at, 2, 2, &minutes)) return Parsed::kBad;
    if (ReadChar(text, &at, ':') && !ReadDigits(text, &at, 2, 2, &seconds)) return Parsed::kBad;
    offset = sign * (hours * 3600 + minutes * 60 + seconds);
  }
  // Leftover text is rejected before the range is looked at, so a malformed date throws even if
  // its year is out of range too.
  if (at != text.size()) return Parsed::kBad;
  if (before_christ || value->year < 1 || value->year > 9999) return Parsed::kOutOfRange;
  // The offset is local time minus UTC, hence the minus sign: "2024-01-01 00:30:00+02" moves back
  // 7200 seconds to 2023-12-31 22:30:00.
  if (offset != 0) ShiftSeconds(value, -offset);
  // Checked again because the shift can cross the limit: midnight of 0001-01-01 at "+01" falls
  // into year 0 in UTC.
  if (value->year < 1 || value->year > 9999) return Parsed::kOutOfRange;
  return Parsed::kValue;
}

Value DateTimeValue(Oid oid, std::string_view text) {
  DateTime value;
  Parsed parsed;
  switch (oid) {
    case kPgDate:
      parsed = ParseTimestamp(text, false, false, &value);
      break;
    case kPgTimestamp:
      parsed = ParseTimestamp(text, true, false, &value);
      break;
    // The remaining type is timestamptz. The server's offset is first resolved to UTC, then
    // converted to this machine's local time; if that conversion fails, the value is kept as text
    // like other dates out of range.
    default: {
      DateTime utc;
      parsed = ParseTimestamp(text, true, true, &utc);
      if (parsed == Parsed::kValue && !UtcToLocal(utc, &value)) parsed = Parsed::kOutOfRange;
      break;
    }
  }
  switch (parsed) {
    case Parsed::kValue: return Value::Date(value);
    case Parsed::kNull: return Value::Null();  // infinity, -infinity
    case Parsed::kOutOfRange: return Value::Text(text);
    case Parsed::kBad: break;
  }
  BadText(oid, text);
}

// A time of day on the day-number epoch; "24:00:00" is the next day's start.
Value TimeValue(std::string_view text) {
  DateTime value;
  size_t at = 0;
  if (!ReadClock(text, &at, &value) || at != text.size() || value.hour > 24) {
    BadText(kPgTime, text);
  }
  if (value.hour == 24) {
    value = DateTime();
    value.day = 31;
  }
  return Value::Date(value);
}

Value IntegerValue(Oid oid, std::string_view text) {
  int64_t number = 0;
  // The whole text must be consumed: from_chars stops at the first character that does not fit, so
  // "12x" would otherwise read as 12. Empty and overflowing texts report an error.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) BadText(oid, text);
  return Value::Integer(number);
}

Value FloatValue(Oid oid, std::string_view text) {
  double number = 0;
  // No special cases are needed for "NaN", "Infinity" and "-Infinity", as from_chars reads these
  // names itself.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) BadText(oid, text);
  return Value::Float(number);
}

// A decimal has no form for the three special values, so they become floats. Other numerics keep
// the server's digits and do not pass through a double, which would round long ones.
Value NumericValue(std::string_view text) {
  if (text == "NaN") return Value::Float(std::numeric_limits<double>::quiet_NaN());
  if (text == "Infinity") return Value::Float(std::numeric_limits<double>::infinity());
  if (text == "-Infinity") return Value::Float(-std::numeric_limits<double>::infinity());
  return Value::Decimal(text);
}

// "-$1,234.50", "($1,234.50)" or "-1.234,50 €" with 2 fraction digits ->
// "-1234.50". Separators and symbols vary with the locale; the digits and the
// sign do not.
Value MoneyValue(std::string_view text, std::string* buffer, int fraction_digits) {
  buffer->clear();
  bool negative = false;
  // Everything but digits and sign marks is skipped, including the bytes of a multi-byte currency
  // symbol. A minus counts wherever it stands, since some locales write it at the end.
  for (char c : text) {
    if (c == '-' || c == '(') {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      buffer->push_back(c);
    }
  }
  if (buffer->empty()) BadText(kPgMoney, text);
  size_t fraction = fraction_digits > 0 ? static_cast<size_t>(fraction_digits) : 0;
  if (fraction > 0) {
    // Pads so that a digit is left before the point: "5" with 2 fraction digits becomes "005" and
    // then "0.05". "123450" needs no padding and becomes "1234.50".
    if (buffer->size() <= fraction) buffer->insert(0, fraction + 1 - buffer->size(), '0');
    buffer->insert(buffer->size() - fraction, 1, '.');
  }
  if (negative) buffer->insert(buffer->begin(), '-');
  return Value::Decimal(*buffer);
}

// The value of each hex digit character, -1 for the other characters:
// large BLOBs arrive in hex and are decoded byte by byte.
constexpr std::array<signed char, 256> kHexDigits = [] {
  std::array<signed char, 256> digits{};
  for (int c = 0; c < 256; ++c) {
    digits[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                       : static_cast<signed char>(-1);
  }
  return digits;
}();

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
int HexDigit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

// The hex form "\x0aff", or the older escape form ("a\\b\001").
Value ByteaValue(std::string_view text, std::string* buffer) {
  buffer->clear();
  if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
    // The prefix is two characters long, so an odd total means half a byte at the end. The loop
    // below relies on this when it reads text[i + 1].
    if (text.size() % 2 != 0) BadText(kPgBytea, text);
    buffer->resize((text.size() - 2) / 2);
    char* out = buffer->data();
    int bad = 0;
    for (size_t i = 2; i < text.size(); i += 2) {
      int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
      bad |= high | low;  // negative once any digit is not one
      *out++ = static_cast<char>(high * 16 + low);
    }
    // Tested once after the loop to keep a branch out of the decoding of each byte. OR keeps the
    // sign bit of a -1, so one bad digit anywhere leaves `bad` negative.
    if (bad < 0) BadText(kPgBytea, text);
    return Value::Bytes(*buffer);
  }
  // Each escape is longer than the byte it stands for, so the text's length is enough room.
  buffer->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      buffer->push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      buffer->push_back('\\');
      ++i;
    } else if (i + 3 < text.size()) {
      int code = 0;
      // Three octal digits make one byte: "\001" gives 1, "\101" gives 65, the letter A.
      for (size_t k = 1; k <= 3; ++k) {
        char c = text[i + k];
        if (c < '0' || c > '7') BadText(kPgBytea, text);
        code = code * 8 + (c - '0');
      }
      buffer->push_back(static_cast<char>(code));
      i += 3;
    } else {
      BadText(kPgBytea, text);
    }
  }
  return Value::Bytes(*buffer);
}

std::string FloatText(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  char text[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 goes out as "0.1". That takes at most 24 characters, well within the array.
  auto [end, error] = std::to_chars(text, text + sizeof text, number);
  (void)error;
  return std::string(text, end);
}

std::string DateTimeParameterText(const DateTime& value) {
  // Written digit by digit: a restore formats one of these for every date
  // it sends.
  char text[kDateTimeTextCapacity + 4 + kUtcOffsetTextCapacity];
  size_t length = WriteDateTimeText(value, text);
  // With the zero fraction added, the text has milliseconds before the offset in this case too.
  if (value.millisecond == 0) {
    std::memcpy(text + length, ".000", 4);
    length += 4;
  }
  // The value is local time. The offset valid at that very moment, daylight saving included, makes
  // a timestamptz independent of the session's time zone and mirrors the conversion in
  // DateTimeValue.
  length += WriteUtcOffsetText(LocalUtcOffsetSeconds(value), text + length);
  return std::string(text, length);
}


// The characters COPY's text format escapes in a field, and their escapes.
char CopyEscapeOf(char c) {
  switch (c) {
    case '\\': return '\\';
    case '\t': return 't';
    case '\n': return 'n';
    case '\r': return 'r';
    default: return 0;
  }
}

// Copies unescaped stretches in one piece. For "a", tab, "b" it appends "a" and the escape at i =
// 1, sets `run` to 2, and the final append adds "b".
void AppendCopyEscaped(std::string_view text, std::string* line) {
  size_t run = 0;  // start of the text not yet appended
  for (size_t i = 0; i < text.size(); ++i) {
    const char escape = CopyEscapeOf(text[i]);
    if (escape == 0) continue;
    line->append(text.data() + run, i - run);
    line->push_back('\\');
    line->push_back(escape);
    run = i + 1;
  }
  line->append(text.data() + run, text.size() - run);
}

// bytea's hexadecimal input form "\x0aff" with its backslash escaped:
// the prefix, then the digits of any slice of the bytes in turn.
constexpr std::string_view kCopyHexPrefix = "\\\\x";

void AppendHexDigits(std::string_view bytes, std::string* line) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const size_t start = line->size();
  line->resize(start + 2 * bytes.size());
  // Taken after the resize, which may move the string's storage.
  char* out = line->data() + start;
  for (unsigned char c : bytes) {
    *out++ = kDigits[c >> 4];
    *out++ = kDigits[c & 15];
  }
}

void AppendCopyHex(std::string_view bytes, std::string* line) {
  line->append(kCopyHexPrefix);
  AppendHexDigits(bytes, line);
}

}  // namespace

// Text travels to the server as a C string in a parameter, where a NUL would silently cut it
// short, so the writers refuse it up front. Bytes are exempt: they go in binary or as hex.
[[noreturn]] void ThrowNulInText() {
  throw DatabaseError("PostgreSQL cannot store a text that holds a NUL character");
}

FieldType FieldTypeForOid(Oid oid) {
  const TypeEntry* entry = FindType(oid);
  return entry ? entry->type : FieldType::kOther;
}

std::string TypeNameForOid(Oid oid) {
  const TypeEntry* entry = FindType(oid);
  return entry ? std::string(entry->name) : "oid " + std::to_string(oid);
}

// Matches the table's spelling exactly: "int4" is found, "integer" is not. 0 means no match;
// PostgreSQL gives no type that number.
Oid OidForTypeName(const std::string& name) {
  for (const TypeEntry& entry : kTypes) {
    if (name == entry.name) return entry.oid;
  }
  return 0;
}

// The modifier of a time type is its declared precision: timestamp(3) gives 3, and a plain
// timestamp, reported as negative, gives the server's default of 6. -1 means that fraction digits
// do not apply.
int FractionDigits(FieldType type, int modifier) {
  if (type != FieldType::kDateTime && type != FieldType::kTime) return -1;
  constexpr int kDefaultPrecision = 6;
  return modifier < 0 ? kDefaultPrecision : modifier;
}

Value ValueFromText(Oid oid, std::string_view text, std::string* buffer,
                    int money_fraction_digits) {
  switch (oid) {
    case kPgInt2:
    case kPgInt4:
    case kPgInt8:
    case kPgOid:
      return IntegerValue(oid, text);
    case kPgBool:
      if (text == "t") return Value::Integer(1);
      if (text == "f") return Value::Integer(0);
      // Does not return, so control cannot fall into the float case.
      BadText(oid, text);
    case kPgFloat4:
    case kPgFloat8:
      return FloatValue(oid, text);
    case kPgNumeric:
      return NumericValue(text);
    case kPgMoney:
      return MoneyValue(text, buffer, money_fraction_digits);
    case kPgBytea:
      return ByteaValue(text, buffer);
    case kPgDate:
    case kPgTimestamp:
    case kPgTimestamptz:
      return DateTimeValue(oid, text);
    case kPgTime:
      return TimeValue(text);
    default:
      // Strings, JSON, uuid and types outside the table pass through as the server wrote them.
      return Value::Text(text);
  }
}

// Appends the field alone; the tabs between fields and the line feed are up to the caller. Numbers
// and dates hold no character that COPY escapes, so they are appended directly.
void AppendCopyField(const Value& value, std::string* line) {
  switch (value.kind) {
    case Value::Kind::kNull:
      // Left unescaped on purpose: a text of the same two characters goes out with its backslash
      // doubled, which keeps it distinct from NULL.
      line->append("\\N");
      break;
    case Value::Kind::kInteger: {
      char text[24];
      auto [end, error] = std::to_chars(text, text + sizeof text, value.integer);
      (void)error;
      line->append(text, end);
      break;
    }
    case Value::Kind::kFloat:
      line->append(FloatText(value.real));
      break;
    case Value::Kind::kText:
    case Value::Kind::kDecimal:
      if (value.text.find('\0') != std::string_view::npos) ThrowNulInText();
      AppendCopyEscaped(value.text, line);
      break;
    case Value::Kind::kBytes:
      AppendCopyHex(value.text, line);
      break;
    case Value::Kind::kDateTime:
      line->append(DateTimeParameterText(value.date_time));
      break;
  }
}

void AppendCopyFieldInPieces(const Value& value, std::string* line, size_t piece_bytes,
                             const std::function<void()>& flush) {
  const bool bytes = value.kind == Value::Kind::kBytes;
  const bool text = value.kind == Value::Kind::kText || value.kind == Value::Kind::kDecimal;
  if (!(bytes || text) || value.text.size() <= piece_bytes) {
    AppendCopyField(value, line);
    return;
  }
  // The whole value is searched before the first flush, so a NUL is reported before any part of
  // the value has been handed on.
  if (text && value.text.find('\0') != std::string_view::npos) ThrowNulInText();
  if (bytes) line->append(kCopyHexPrefix);
  // Every escape and hex digit pair stands for one byte: slices of the
  // value encode on their own. A slice at most doubles.
  const size_t slice_bytes = piece_bytes / 2 + 1;
  for (size_t at = 0; at < value.text.size(); at += slice_bytes) {
    const std::string_view slice = value.text.substr(at, slice_bytes);
    if (bytes) {
      AppendHexDigits(slice, line);
    } else {
      AppendCopyEscaped(slice, line);
    }
    // `flush` is expected to empty `line`. With piece_bytes 1000 a slice is 501 bytes: 1200 bytes
    // of bytea starting on an empty line flush after the first and second slice, and the last 396
    // digits stay in `line` for the caller.
    if (line->size() >= piece_bytes) flush();
  }
}

PostgresqlParameter ParameterFromValue(const Value& value) {
  PostgresqlParameter parameter;
  parameter.is_null = false;
  switch (value.kind) {
    case Value::Kind::kNull:
      parameter.is_null = true;
      break;
    case Value::Kind::kInteger:
      parameter.data = std::to_string(value.integer);
      break;
    case Value::Kind::kFloat:
      parameter.data = FloatText(value.real);
      break;
    case Value::Kind::kText:
    case Value::Kind::kDecimal:
      if (value.text.find('\0') != std::string_view::npos) ThrowNulInText();
      parameter.data = std::string(value.text);
      break;
    case Value::Kind::kBytes:
      // Raw bytes with their length, so NULs survive and nothing has to be hex encoded. The other
      // kinds go as text.
      parameter.binary = true;
      parameter.data = std::string(value.text);
      break;
    case Value::Kind::kDateTime:
      parameter.data = DateTimeParameterText(value.date_time);
      break;
  }
  return parameter;
}

namespace {

void Unescape(std::string_view field, std::string* out) {
  out->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    // The text up to the next backslash, in one piece.
    const size_t backslash = field.find('\\', i);
    const size_t run_end = backslash == std::string_view::npos ? field.size() : backslash;
    out->append(field.data() + i, run_end - i);
    // `i` now stands on the backslash; the switch moves it to the character after, and the loop's
    // own step goes past that.
    i = run_end;
    if (i >= field.size()) break;
    // A backslash with nothing after it is kept as it is.
    if (i + 1 == field.size()) {
      out->push_back('\\');
      break;
    }
    switch (const char c = field[++i]) {
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'v': out->push_back('\v'); break;
      // Any other character stands for itself, which also turns a doubled backslash into one.
      default: out->push_back(c); break;
    }
  }
}

}  // namespace

// The result points into `field` or into `*unescaped`, so both must stay unchanged while it is
// used; `*unescaped` is written only when the field has to be rebuilt. The NULL marker must be
// recognised beforehand, as ParseLine does, because here it would come out as the text "N".
std::string_view CopyFieldText(std::string_view field, std::string* unescaped) {
  const char* backslash = static_cast<const char*>(std::memchr(field.data(), '\\', field.size()));
  if (backslash == nullptr) return field;
  if (backslash == field.data() && field.size() >= 2 && field[1] == '\\' &&
      std::memchr(field.data() + 2, '\\', field.size() - 2) == nullptr) {
    // Only a leading escaped backslash, as in every bytea value (its
    // hexadecimal form starts with a backslash): the value is the rest of
    // the field, not copied.
    return field.substr(1);
  }
  Unescape(field, unescaped);
  return *unescaped;
}

}  // namespace brixa
