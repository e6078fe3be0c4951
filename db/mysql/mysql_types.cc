/*
 * Turns the server's description of a result field into a MysqlColumn, and cells of that column
 * into Values. DescribeMysqlField chooses the decode and MysqlFetchFormOf derives the fetch form
 * from it. DecodeMysqlText then reads text cells, while DecodeMysqlFetchedCell reads binary ones
 * and hands the rest to DecodeMysqlText. Dates of both routes pass through Classify, so they agree
 * on what is NULL. Parameters go the other way: EncodeMysqlParameter must run before
 * MysqlParameterBind, which points into the encoded memory. The functions keep no state between
 * calls, but a result may view the cell or the caller's scratch, which must outlive it.
 */
#include "db/mysql/mysql_types.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "db/date_time.h"

namespace brixa {

namespace {

// The binary character set: strings and BLOBs in it hold bytes.
constexpr unsigned int kBinaryCharset = 63;

// The unsigned pair exists because a sign bit given up for range can need a wider field type: INT
// UNSIGNED reaches 4294967295, so it moves from kInteger to kLargeint, while MEDIUMINT UNSIGNED
// ends at 16777215 and stays. BIGINT has no wider type to move to, so there the decode changes
// instead.
struct TypeRow {
  enum_field_types type;
  const char* name;
  FieldType field_type;
  MysqlDecode decode;
  FieldType unsigned_field_type;  // for columns with UNSIGNED_FLAG
  MysqlDecode unsigned_decode;
};

// Types whose mapping depends on nothing but the type and the sign. Strings,
// BLOBs, TINYINT(1) and BIT are decided in DescribeMysqlField.
constexpr TypeRow kTypes[] = {
    {MYSQL_TYPE_TINY, "TINYINT", FieldType::kSmallint, MysqlDecode::kSigned,
     FieldType::kSmallint, MysqlDecode::kSigned},
    {MYSQL_TYPE_SHORT, "SMALLINT", FieldType::kSmallint, MysqlDecode::kSigned,
     FieldType::kInteger, MysqlDecode::kSigned},
    {MYSQL_TYPE_INT24, "MEDIUMINT", FieldType::kInteger, MysqlDecode::kSigned,
     FieldType::kInteger, MysqlDecode::kSigned},
    {MYSQL_TYPE_LONG, "INT", FieldType::kInteger, MysqlDecode::kSigned,
     FieldType::kLargeint, MysqlDecode::kSigned},
    {MYSQL_TYPE_LONGLONG, "BIGINT", FieldType::kLargeint, MysqlDecode::kSigned,
     FieldType::kLargeint, MysqlDecode::kUnsigned},
    {MYSQL_TYPE_YEAR, "YEAR", FieldType::kSmallint, MysqlDecode::kSigned,
     FieldType::kSmallint, MysqlDecode::kSigned},
    {MYSQL_TYPE_FLOAT, "FLOAT", FieldType::kFloat, MysqlDecode::kFloat,
     FieldType::kFloat, MysqlDecode::kFloat},
    {MYSQL_TYPE_DOUBLE, "DOUBLE", FieldType::kFloat, MysqlDecode::kDouble,
     FieldType::kFloat, MysqlDecode::kDouble},
    {MYSQL_TYPE_DECIMAL, "DECIMAL", FieldType::kDecimal, MysqlDecode::kDecimal,
     FieldType::kDecimal, MysqlDecode::kDecimal},
    {MYSQL_TYPE_NEWDECIMAL, "DECIMAL", FieldType::kDecimal, MysqlDecode::kDecimal,
     FieldType::kDecimal, MysqlDecode::kDecimal},
    {MYSQL_TYPE_DATE, "DATE", FieldType::kDate, MysqlDecode::kDate,
     FieldType::kDate, MysqlDecode::kDate},
    {MYSQL_TYPE_NEWDATE, "DATE", FieldType::kDate, MysqlDecode::kDate,
     FieldType::kDate, MysqlDecode::kDate},
    {MYSQL_TYPE_DATETIME, "DATETIME", FieldType::kDateTime, MysqlDecode::kDateTime,
     FieldType::kDateTime, MysqlDecode::kDateTime},
    {MYSQL_TYPE_DATETIME2, "DATETIME", FieldType::kDateTime, MysqlDecode::kDateTime,
     FieldType::kDateTime, MysqlDecode::kDateTime},
    {MYSQL_TYPE_TIMESTAMP, "TIMESTAMP", FieldType::kDateTime, MysqlDecode::kTimestamp,
     FieldType::kDateTime, MysqlDecode::kTimestamp},
    {MYSQL_TYPE_TIMESTAMP2, "TIMESTAMP", FieldType::kDateTime, MysqlDecode::kTimestamp,
     FieldType::kDateTime, MysqlDecode::kTimestamp},
    {MYSQL_TYPE_TIME, "TIME", FieldType::kTime, MysqlDecode::kTime,
     FieldType::kTime, MysqlDecode::kTime},
    {MYSQL_TYPE_TIME2, "TIME", FieldType::kTime, MysqlDecode::kTime,
     FieldType::kTime, MysqlDecode::kTime},
    {MYSQL_TYPE_JSON, "JSON", FieldType::kMemo, MysqlDecode::kText,
     FieldType::kMemo, MysqlDecode::kText},
    {MYSQL_TYPE_GEOMETRY, "GEOMETRY", FieldType::kOther, MysqlDecode::kBytes,
     FieldType::kOther, MysqlDecode::kBytes},
    {MYSQL_TYPE_NULL, "NULL", FieldType::kUnknown, MysqlDecode::kText,
     FieldType::kUnknown, MysqlDecode::kText},
};

// TEXT columns carry these type codes too; the character set, not the code, separates them from
// BLOBs in DescribeMysqlField.
bool IsBlobType(enum_field_types type) {
  return type == MYSQL_TYPE_TINY_BLOB || type == MYSQL_TYPE_MEDIUM_BLOB ||
         type == MYSQL_TYPE_LONG_BLOB || type == MYSQL_TYPE_BLOB;
}

bool IsStringType(enum_field_types type) {
  return type == MYSQL_TYPE_VARCHAR || type == MYSQL_TYPE_VAR_STRING ||
         type == MYSQL_TYPE_STRING || type == MYSQL_TYPE_ENUM || type == MYSQL_TYPE_SET;
}

// Reads ".ffffff" (any number of digits) as milliseconds, truncating; an
// end of the text is no fraction.
bool ReadFraction(std::string_view text, size_t* pos, int* millisecond) {
  *millisecond = 0;
  if (*pos == text.size()) return true;
  // The final position test refuses anything after the digits, so a caller that ends with
  // ReadFraction needs no end-of-text check of its own.
  return ReadChar(text, pos, '.') && ReadMilliseconds(text, pos, millisecond) &&
         *pos == text.size();
}

// kNull and kInvalid stay apart because they end differently: the first becomes a NULL value, the
// second keeps the server's text.
enum class Parsed { kValue, kNull, kInvalid };

// What the fields of a date the server sent name: a zero month or day (the
// server's zero dates, "0000-00-00" and partial ones) NULL; year 0 (before
// the day numbers' calendar) or a field out of its range no date, kept as
// the server's text; anything else a date.
Parsed Classify(const DateTime& v) {
  // This test must precede the year test: "0000-00-00" also has year 0 and would otherwise count
  // as kInvalid and stay text instead of becoming NULL.
  if (v.month == 0 || v.day == 0) return Parsed::kNull;
  if (v.year == 0 || v.year > 9999) return Parsed::kInvalid;
  if (v.month > 12 || v.day > 31 || v.hour > 23 || v.minute > 59 || v.second > 59) {
    return Parsed::kInvalid;
  }
  return Parsed::kValue;
}

// MYSQL_TIME counts the fraction in microseconds, so a second_part of 123999 becomes 123
// milliseconds. The fields are copied unchecked; callers pass the result to Classify before using
// it as a date.
DateTime FromMysqlTime(const MYSQL_TIME& time) {
  DateTime value;
  value.year = static_cast<int>(time.year);
  value.month = static_cast<int>(time.month);
  value.day = static_cast<int>(time.day);
  value.hour = static_cast<int>(time.hour);
  value.minute = static_cast<int>(time.minute);
  value.second = static_cast<int>(time.second);
  // Fractions beyond milliseconds are cut, as the text's are.
  value.millisecond = static_cast<int>(time.second_part / 1000);
  return value;
}


// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS[.f]", its fields as Classify
// reads them.
Parsed ParseDate(std::string_view text, bool with_time, DateTime* value) {
  size_t pos = 0;
  DateTime v;
  // The fields have fixed widths, so "2024-1-05" is kInvalid rather than guessed at.
  if (!ReadDigits(text, &pos, 4, 4, &v.year) || !ReadChar(text, &pos, '-') ||
      !ReadDigits(text, &pos, 2, 2, &v.month) || !ReadChar(text, &pos, '-') ||
      !ReadDigits(text, &pos, 2, 2, &v.day)) {
    return Parsed::kInvalid;
  }
  // With with_time set, the time part is required: a bare "2024-01-05" fails at the missing space.
  // ReadFraction checks the end of the text on this path; the date-only path needs the check
  // below.
  if (with_time) {
    if (!ReadChar(text, &pos, ' ') || !ReadDigits(text, &pos, 2, 2, &v.hour) ||
        !ReadChar(text, &pos, ':') || !ReadDigits(text, &pos, 2, 2, &v.minute) ||
        !ReadChar(text, &pos, ':') || !ReadDigits(text, &pos, 2, 2, &v.second) ||
        !ReadFraction(text, &pos, &v.millisecond)) {
      return Parsed::kInvalid;
    }
  } else if (pos != text.size()) {
    return Parsed::kInvalid;
  }
  const Parsed parsed = Classify(v);
  // The caller's value is written for a real date alone, so NULL and invalid results leave it
  // untouched.
  if (parsed == Parsed::kValue) *value = v;
  return parsed;
}

// The column's decode decides both whether a time part is expected and whether the result is moved
// from UTC to local time.
Value DecodeDate(const MysqlColumn& column, std::string_view text) {
  DateTime value;
  switch (ParseDate(text, column.decode != MysqlDecode::kDate, &value)) {
    case Parsed::kNull: return Value::Null();
    case Parsed::kInvalid: return Value::Text(text);
    case Parsed::kValue: break;
  }
  // The conversion comes after Classify has accepted the fields, so a zero timestamp is already
  // NULL and never reaches UtcToLocal. When the conversion fails, the cell stays as the server's
  // text, which is still in UTC.
  if (column.decode == MysqlDecode::kTimestamp) {
    DateTime local;
    if (!UtcToLocal(value, &local)) return Value::Text(text);
    value = local;
  }
  return Value::Date(value);
}

// A TIME within one day is a time of day on 30 December 1899 (day number
// 0); a longer one (TIME reaches 838 hours) is the day number of its
// length. A negative TIME has no day-number form and stays text.
Value DecodeTime(std::string_view text) {
  size_t pos = 0;
  int hours = 0, minutes = 0, seconds = 0, millisecond = 0;
  // Two to four hour digits admit "838:59:59". A leading minus sign is no digit, so a negative
  // TIME fails at the first read and is returned as text.
  if (!ReadDigits(text, &pos, 2, 4, &hours) || !ReadChar(text, &pos, ':') ||
      !ReadDigits(text, &pos, 2, 2, &minutes) || !ReadChar(text, &pos, ':') ||
      !ReadDigits(text, &pos, 2, 2, &seconds) ||
      !ReadFraction(text, &pos, &millisecond) || minutes > 59 || seconds > 59) {
    return Value::Text(text);
  }
  if (hours < 24) {
    // Only the time fields are set; the date comes from DateTime's defaults.
    DateTime value;
    value.hour = hours;
    value.minute = minutes;
    value.second = seconds;
    value.millisecond = millisecond;
    return Value::Date(value);
  }
  // "36:00:00" gives 129600000 ms, which divided by 86400000 is day number 1.5. The sum needs 64
  // bits: "838:59:59" is 3020399000 ms, beyond a 32-bit int.
  int64_t total_ms = ((int64_t{hours} * 60 + minutes) * 60 + seconds) * 1000 + millisecond;
  return Value::Date(DateTimeFromDayNumber(static_cast<double>(total_ms) / 86400000.0));
}

// The whole text must be consumed, since from_chars stops quietly at the first foreign character:
// "12a" would otherwise read as 12. Empty text and numbers outside the int64_t range report an
// error, and they too stay text.
Value DecodeSigned(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return Value::Text(text);
  return Value::Integer(value);
}

Value DecodeUnsigned(std::string_view text) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return Value::Text(text);
  // The text already is the exact decimal form, so for 18446744073709551615 the value is made from
  // it directly and no scratch is needed.
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return Value::Decimal(text);
  }
  return Value::Integer(static_cast<int64_t>(value));
}

// An unsigned value: an integer, or above INT64_MAX its exact decimal text
// (in `scratch`).
Value UnsignedValue(uint64_t value, std::string* scratch) {
  // The returned decimal refers to the scratch string, so the next value written to the same
  // scratch replaces its digits.
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    *scratch = std::to_string(value);
    return Value::Decimal(*scratch);
  }
  return Value::Integer(static_cast<int64_t>(value));
}

// Bytes are shifted in from the most significant: 0x01 0x02 gives 1 * 256 + 2 = 258. Reading them
// as unsigned char keeps a byte such as 0xFF from being sign-extended over the bits already
// gathered. BIT holds at most 64 bits, so none are shifted out.
Value DecodeBits(std::string_view bytes, std::string* scratch) {
  uint64_t value = 0;
  for (unsigned char byte : bytes) value = (value << 8) | byte;
  return UnsignedValue(value, scratch);
}

// FLOAT text is parsed straight to double as well, so "0.1" gives the double 0.1 and not the
// widened float; WidenMysqlFloat reproduces this for binary cells.
Value DecodeDouble(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return Value::Text(text);
  return Value::Float(value);
}

// A date fetched in its binary form travels as the bytes of its MYSQL_TIME,
// one fetched as text as its text, which is always shorter: the length of
// the cell tells them apart.
static_assert(sizeof(MYSQL_TIME) > 32, "a date's text must be shorter than its MYSQL_TIME");

// The value whose bytes a fetched cell holds.
template <typename T>
T CellAs(std::string_view cell) {
  // The copy avoids reading through a cast pointer, as a cell's bytes need not be aligned for T.
  // The cell must hold at least sizeof(T) bytes; the length is not checked here.
  T value;
  std::memcpy(&value, cell.data(), sizeof value);
  return value;
}

// An integer column's fetched value (an unsigned one as its bits): an
// integer, or the exact decimal text (in `scratch`) of an unsigned value
// above INT64_MAX.
Value DecodeFetchedInteger(const MysqlColumn& column, long long value, std::string* scratch) {
  // The cast back to unsigned restores the server's number: the bits of -1 are
  // 18446744073709551615, which then goes out as decimal text.
  if (column.decode == MysqlDecode::kUnsigned) {
    return UnsignedValue(static_cast<uint64_t>(value), scratch);
  }
  return Value::Integer(static_cast<int64_t>(value));
}

// A DATE or DATETIME fetched in its binary form that names a date: the
// date, or NULL for a zero month or day, as DecodeMysqlText reads its text.
Value DecodeFetchedDate(const MYSQL_TIME& time) {
  const DateTime value = FromMysqlTime(time);
  // kInvalid is not tested because such dates are expected to arrive as text, chosen by
  // MysqlDateNeedsText. TIMESTAMP is fetched as text too, so no conversion from UTC is needed
  // here.
  if (Classify(value) == Parsed::kNull) return Value::Null();
  return Value::Date(value);
}

}  // namespace

// The reverse of FromMysqlTime: 250 milliseconds become a second_part of 250000. Clearing the
// struct first gives the members not set below, such as the sign, a defined zero.
MYSQL_TIME ToMysqlTime(const DateTime& value) {
  MYSQL_TIME time;
  std::memset(&time, 0, sizeof time);
  time.year = static_cast<unsigned int>(value.year);
  time.month = static_cast<unsigned int>(value.month);
  time.day = static_cast<unsigned int>(value.day);
  time.hour = static_cast<unsigned int>(value.hour);
  time.minute = static_cast<unsigned int>(value.minute);
  time.second = static_cast<unsigned int>(value.second);
  time.second_part = static_cast<unsigned long>(value.millisecond) * 1000;
  time.time_type = MYSQL_TIMESTAMP_DATETIME;
  return time;
}

MysqlColumn DescribeMysqlField(const MYSQL_FIELD& field) {
  MysqlColumn column;
  column.info.name.assign(field.name, field.name_length);
  const bool is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
  const bool is_binary = field.charsetnr == kBinaryCharset;

  // BIT and TINYINT(1) are settled before the table search; kTypes has a plain TINYINT row that
  // would otherwise turn the booleans into small integers.
  if (field.type == MYSQL_TYPE_BIT) {
    // BIT(1) is reported as boolean but decoded like wider BITs, so its value arrives as the
    // integer 0 or 1.
    column.info.type = field.length == 1 ? FieldType::kBoolean : FieldType::kLargeint;
    column.info.declared_type = "BIT(" + std::to_string(field.length) + ")";
    column.decode = MysqlDecode::kBits;
    return column;
  }
  if (field.type == MYSQL_TYPE_TINY && field.length == 1) {
    column.info.type = FieldType::kBoolean;
    column.info.declared_type = "TINYINT(1)";
    column.decode = MysqlDecode::kBoolean;
    return column;
  }
  if (IsBlobType(field.type)) {
    column.info.type = is_binary ? FieldType::kBlob : FieldType::kMemo;
    column.info.declared_type = is_binary ? "BLOB" : "TEXT";
    column.decode = is_binary ? MysqlDecode::kBytes : MysqlDecode::kText;
    return column;
  }
  if (IsStringType(field.type)) {
    const bool fixed = field.type == MYSQL_TYPE_STRING;
    column.info.type = is_binary ? FieldType::kBytes : FieldType::kString;
    column.info.declared_type = is_binary ? (fixed ? "BINARY" : "VARBINARY")
                                          : (fixed ? "CHAR" : "VARCHAR");
    // ENUM and SET columns can arrive with a plain string type code, so the flags have the last
    // word on the name. The field type and decode chosen from the character set stay.
    if (field.flags & ENUM_FLAG) column.info.declared_type = "ENUM";
    if (field.flags & SET_FLAG) column.info.declared_type = "SET";
    column.decode = is_binary ? MysqlDecode::kBytes : MysqlDecode::kText;
    return column;
  }
  for (const TypeRow& row : kTypes) {
    if (row.type != field.type) continue;
    column.info.type = is_unsigned ? row.unsigned_field_type : row.field_type;
    column.decode = is_unsigned ? row.unsigned_decode : row.decode;
    column.info.declared_type = row.name;
    if (is_unsigned) column.info.declared_type += " UNSIGNED";
    // For these types the field's decimals are the digits after the second, 3 for a DATETIME(3).
    // DATE is left out, having no time part.
    if (column.info.type == FieldType::kDateTime || column.info.type == FieldType::kTime) {
      column.info.fraction_digits = static_cast<int>(field.decimals);
    }
    return column;
  }
  // A type this driver does not know: its text form is kept, the copy does
  // not transfer it.
  column.info.type = FieldType::kUnknown;
  column.info.declared_type = "TYPE " + std::to_string(static_cast<int>(field.type));
  column.decode = is_binary ? MysqlDecode::kBytes : MysqlDecode::kText;
  return column;
}

Value DecodeMysqlText(const MysqlColumn& column, std::string_view text, std::string* scratch) {
  switch (column.decode) {
    case MysqlDecode::kSigned:
    // Booleans are read as integers, so a TINYINT(1) that holds 2 stays 2 instead of collapsing to
    // 1.
    case MysqlDecode::kBoolean:
      return DecodeSigned(text);
    case MysqlDecode::kUnsigned:
      return DecodeUnsigned(text);
    case MysqlDecode::kBits:
      return DecodeBits(text, scratch);
    case MysqlDecode::kFloat:
    case MysqlDecode::kDouble:
      return DecodeDouble(text);
    case MysqlDecode::kDecimal:
      return Value::Decimal(text);
    case MysqlDecode::kText:
      return Value::Text(text);
    case MysqlDecode::kBytes:
      return Value::Bytes(text);
    case MysqlDecode::kDate:
    case MysqlDecode::kDateTime:
    case MysqlDecode::kTimestamp:
      return DecodeDate(column, text);
    case MysqlDecode::kTime:
      return DecodeTime(text);
  }
  return Value::Text(text);
}

// The default takes in TIMESTAMP and TIME on purpose of their decoding: DecodeDate converts from
// UTC and DecodeTime builds day numbers, and both work on text. BIT, decimals, strings and bytes
// go the same way.
MysqlFetchForm MysqlFetchFormOf(MysqlDecode decode) {
  switch (decode) {
    case MysqlDecode::kDouble: return MysqlFetchForm::kDouble;
    case MysqlDecode::kFloat: return MysqlFetchForm::kFloat;
    case MysqlDecode::kSigned:
    case MysqlDecode::kUnsigned:
    case MysqlDecode::kBoolean: return MysqlFetchForm::kInteger;
    case MysqlDecode::kDate:
    case MysqlDecode::kDateTime: return MysqlFetchForm::kDate;
    default: return MysqlFetchForm::kText;
  }
}

// A zero month or day gives false, because the binary form already suffices to produce NULL. Year
// 0 with month 5 and day 1 gives true.
bool MysqlDateNeedsText(const MYSQL_TIME& time) {
  return Classify(FromMysqlTime(time)) == Parsed::kInvalid;
}

Value DecodeMysqlFetchedCell(const MysqlColumn& column, MysqlFetchForm form,
                             std::string_view cell, std::string* scratch) {
  switch (form) {
    case MysqlFetchForm::kDouble: return Value::Float(CellAs<double>(cell));
    case MysqlFetchForm::kFloat: return Value::Float(WidenMysqlFloat(CellAs<float>(cell)));
    case MysqlFetchForm::kInteger:
      return DecodeFetchedInteger(column, CellAs<long long>(cell), scratch);
    case MysqlFetchForm::kDate:
      // A cell of any other size is a date fetched again as text; it leaves the switch and is
      // decoded as text below.
      if (cell.size() == sizeof(MYSQL_TIME)) return DecodeFetchedDate(CellAs<MYSQL_TIME>(cell));
      break;
    case MysqlFetchForm::kText: break;
  }
  return DecodeMysqlText(column, cell, scratch);
}

// A plain cast of 0.1f gives about 0.10000000149; going through the shortest text "0.1" gives the
// double nearest to 0.1.
double WidenMysqlFloat(float value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return value;
  // Starting from the plain cast leaves a usable result if the parse fails, since from_chars then
  // does not touch it.
  double result = value;
  std::from_chars(buffer, end, result);
  return result;
}

enum_field_types MysqlParameterType(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull: return MYSQL_TYPE_NULL;
    case Value::Kind::kInteger: return MYSQL_TYPE_LONGLONG;
    case Value::Kind::kFloat: return MYSQL_TYPE_DOUBLE;
    case Value::Kind::kText: return MYSQL_TYPE_STRING;
    case Value::Kind::kBytes: return MYSQL_TYPE_BLOB;
    case Value::Kind::kDecimal: return MYSQL_TYPE_NEWDECIMAL;
    case Value::Kind::kDateTime: return MYSQL_TYPE_DATETIME;
  }
  return MYSQL_TYPE_NULL;
}

// The parameter is reused, so bytes is cleared first, or a number bound after a text would keep
// the old text and its length. Stale numbers in the other members do no harm, because
// MysqlParameterBind picks the member by type.
void EncodeMysqlParameter(const Value& value, MysqlParameter* parameter) {
  MysqlParameter& p = *parameter;
  p.bytes.clear();
  p.type = MysqlParameterType(value.kind);
  switch (value.kind) {
    case Value::Kind::kInteger: p.integer = value.integer; break;
    case Value::Kind::kFloat: p.real = value.real; break;
    case Value::Kind::kDateTime: p.time = ToMysqlTime(value.date_time); break;
    default: break;
  }
  if (value.has_text()) p.bytes.assign(value.text);
  p.length = static_cast<unsigned long>(p.bytes.size());
}

// Call this after EncodeMysqlParameter: assigning to bytes can move its buffer and leave an
// earlier bind pointing at freed memory. The zeroed struct also leaves is_unsigned off, so
// integers are sent as signed.
MYSQL_BIND MysqlParameterBind(MysqlParameter* parameter) {
  MYSQL_BIND bind;
  std::memset(&bind, 0, sizeof bind);
  bind.buffer_type = parameter->type;
  switch (parameter->type) {
    case MYSQL_TYPE_LONGLONG: bind.buffer = &parameter->integer; break;
    case MYSQL_TYPE_DOUBLE: bind.buffer = &parameter->real; break;
    case MYSQL_TYPE_DATETIME: bind.buffer = &parameter->time; break;
    // The type alone marks the NULL, so no buffer is given.
    case MYSQL_TYPE_NULL: break;
    default:
      bind.buffer = parameter->bytes.data();
      bind.buffer_length = parameter->length;
      // The length is passed by address, so the parameter itself must stay in place, not just its
      // bytes.
      bind.length = &parameter->length;
      break;
  }
  return bind;
}

}  // namespace brixa
