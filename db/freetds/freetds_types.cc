/*
 * Translates between the client library's types and the program's values, in both directions and
 * without state of its own. For results, FreeTdsFieldType classifies a column and
 * DecodeFreeTdsCell turns a cell into a Value; the numeric date and time forms all pass through
 * FromDaysAndMilliseconds. For parameters, FreeTdsParameterType gives the declared type and
 * FreeTdsRpcTextType the wire type of a text, and the two must keep the same limits.
 * TdsDateTimeKeeps repeats the decoding arithmetic to tell whether a column would change a
 * date-time.
 */
#include "db/freetds/freetds_types.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace brixa {
namespace {

// Tie each enumerator to the library's constant, so that a cast between them holds; a mismatch
// stops the build.
static_assert(static_cast<int>(TdsVersion::kTds50) == DBVERSION_100);
static_assert(static_cast<int>(TdsVersion::kTds70) == DBVERSION_70);
static_assert(static_cast<int>(TdsVersion::kTds71) == DBVERSION_71);
static_assert(static_cast<int>(TdsVersion::kTds72) == DBVERSION_72);
static_assert(static_cast<int>(TdsVersion::kTds73) == DBVERSION_73);
static_assert(static_cast<int>(TdsVersion::kTds74) == DBVERSION_74);

struct VersionText {
  const char* text;
  TdsVersion version;
};

constexpr VersionText kVersionTexts[] = {
    {"5.0", TdsVersion::kTds50}, {"7.0", TdsVersion::kTds70}, {"7.1", TdsVersion::kTds71},
    {"7.2", TdsVersion::kTds72}, {"7.3", TdsVersion::kTds73}, {"7.4", TdsVersion::kTds74},
};

constexpr int64_t kMillisecondsPerDay = 86400000;

// The date `days` after 1 January 1900 at `milliseconds` after midnight
// (which may exceed a day).
DateTime FromDaysAndMilliseconds(int64_t days, int64_t milliseconds) {
  // Whole days carry over before the time is split: day 0 with 86,400,000 ms becomes day 1 at
  // midnight. `days` may be negative, `milliseconds` may not, since % would then leave negative
  // parts.
  days += milliseconds / kMillisecondsPerDay;
  milliseconds %= kMillisecondsPerDay;
  DateTime out;
  CivilFromDays(DaysFromCivil(1900, 1, 1) + days, &out.year, &out.month, &out.day);
  out.hour = static_cast<int>(milliseconds / 3600000);
  out.minute = static_cast<int>(milliseconds / 60000 % 60);
  out.second = static_cast<int>(milliseconds / 1000 % 60);
  out.millisecond = static_cast<int>(milliseconds % 1000);
  return out;
}

// The (max) types report the largest size; a bounded column's size is
// multiplied by the character conversion (nvarchar(4000) reports 16000).
bool IsLarge(int size) { return size < 0 || size >= (1 << 30); }

template <typename T>
T Load(const BYTE* data) {
  // Copied rather than read through a cast pointer, because the bytes of a cell need not be
  // aligned for T. `data` must hold at least sizeof(T) bytes.
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

std::string_view TextOf(const FreeTdsCell& cell) {
  return std::string_view(reinterpret_cast<const char*>(cell.data),
                          static_cast<size_t>(cell.length));
}

// A value of one of the date and time types.
Value DecodeDateOrTime(const FreeTdsCell& cell, std::string* buffer) {
  namespace t = tds_type;
  const BYTE* data = cell.data;
  DateTime decoded;
  switch (cell.client_type) {
    case t::kDateTime: {
      const auto value = Load<DBDATETIME>(data);
      return Value::Date(DecodeTdsDateTime(value.dtdays, static_cast<uint32_t>(value.dttime)));
    }
    case t::kDateTime4: {
      const auto value = Load<DBDATETIME4>(data);
      return Value::Date(DecodeTdsDateTime4(value.days, value.minutes));
    }
    case t::kSybDate: return Value::Date(DecodeSybaseDate(Load<int32_t>(data)));
    case t::kSybTime:
      // Turns ticks of 1/300 second into units of 100 ns, multiplying first to keep precision: 300
      // ticks * 100000 / 3 = 10,000,000, one second. The result needs no test, as the call can
      // fail only for a value with an offset.
      DecodeTdsDateTimeAll(0, static_cast<uint64_t>(Load<int32_t>(data)) * 100000 / 3, false,
                           true, false, &decoded);
      return Value::Date(decoded);
    default: {  // kDate, kTime, kDateTime2, kDateTimeOffset
      const auto value = Load<DBDATETIMEALL>(data);
      if (DecodeTdsDateTimeAll(value.date, value.time, value.has_date, value.has_time,
                               value.has_offset, &decoded)) {
        return Value::Date(decoded);
      }
      // Its local time lies outside years 1 to 9999: kept as the UTC text.
      *buffer = FormatDateTimeText(decoded) + "+00:00";
      return Value::Text(*buffer);
    }
  }
}

// The library's own text form of a value, exact for the decimal types;
// nullopt when the library cannot convert it.
std::optional<Value> ConvertedText(const FreeTdsApi& api, DBPROCESS* process,
                                   const FreeTdsCell& cell, std::string* buffer) {
  buffer->assign(128, '\0');
  const DBINT size = api.dbconvert(process, cell.client_type, cell.data, cell.length, SYBCHAR,
                                   reinterpret_cast<BYTE*>(buffer->data()),
                                   static_cast<DBINT>(buffer->size()));
  if (size < 0) return std::nullopt;
  // Trailing blanks are dropped below, so that a result padded to the buffer's size reads like an
  // exact one.
  buffer->resize(static_cast<size_t>(size));
  while (!buffer->empty() && buffer->back() == ' ') buffer->pop_back();
  // The column's field type decides here, not its client type: money and decimal columns keep
  // their exact digits as a Decimal, other types become a plain text.
  if (cell.type == FieldType::kDecimal || cell.type == FieldType::kCurrency) {
    return Value::Decimal(*buffer);
  }
  return Value::Text(*buffer);
}

}  // namespace

bool ParseTdsVersion(const std::string& text, TdsVersion* version) {
  // Only the exact spellings match: "7" or "7.40" returns false and leaves `*version` as it was.
  for (const VersionText& entry : kVersionTexts) {
    if (text == entry.text) {
      *version = entry.version;
      return true;
    }
  }
  return false;
}

FieldType FreeTdsFieldType(int client_type, int client_size) {
  namespace t = tds_type;
  switch (client_type) {
    case t::kInt1: case t::kInt2: return FieldType::kSmallint;
    case t::kInt4: return FieldType::kInteger;
    // Unsigned types go one size up, where their upper half fits: an unsigned 4-byte value reaches
    // 4,294,967,295, beyond a signed integer, and an unsigned 2-byte one 65,535, beyond a
    // smallint.
    case t::kInt8: case t::kSybUInt4: case t::kSybUInt8: return FieldType::kLargeint;
    case t::kSybUInt2: return FieldType::kInteger;
    case t::kIntN:
      return client_size <= 2 ? FieldType::kSmallint
                              : client_size == 4 ? FieldType::kInteger : FieldType::kLargeint;
    case t::kBit: case t::kBitN: return FieldType::kBoolean;
    case t::kFloat: case t::kReal: case t::kFloatN: return FieldType::kFloat;
    case t::kMoney: case t::kMoney4: case t::kMoneyN: return FieldType::kCurrency;
    case t::kDecimal: case t::kNumeric: return FieldType::kDecimal;
    case t::kDateTime: case t::kDateTime4: case t::kDateTimeN: case t::kDateTime2:
    case t::kDateTimeOffset: case t::kSybBigDateTime:
      return FieldType::kDateTime;
    case t::kDate: case t::kSybDate: return FieldType::kDate;
    case t::kTime: case t::kSybTime: case t::kSybBigTime: return FieldType::kTime;
    case t::kChar: case t::kVarChar: case t::kBigChar: case t::kBigVarChar:
    case t::kNChar: case t::kNVarChar: case t::kSybNVarChar:
      return IsLarge(client_size) ? FieldType::kMemo : FieldType::kString;
    case t::kText: case t::kNText: case t::kSybUniText: return FieldType::kMemo;
    case t::kBinary: case t::kVarBinary: case t::kBigBinary: case t::kBigVarBinary:
      return IsLarge(client_size) ? FieldType::kBlob : FieldType::kBytes;
    case t::kImage: case t::kSybLongBinary: return FieldType::kBlob;
    case t::kUniqueIdentifier: return FieldType::kGuid;
    default: return FieldType::kUnknown;
  }
}

// Adding 1 before the division by 3 rounds to the nearest millisecond: ticks 1, 2 and 3 give 11 /
// 3 = 3, 21 / 3 = 7 and 31 / 3 = 10.
DateTime DecodeTdsDateTime(int32_t days, uint32_t ticks) {
  // 300 ticks a second; SQL Server shows them rounded to the millisecond.
  return FromDaysAndMilliseconds(days, (static_cast<int64_t>(ticks) * 10 + 1) / 3);
}

DateTime DecodeTdsDateTime4(uint16_t days, uint16_t minutes) {
  return FromDaysAndMilliseconds(days, static_cast<int64_t>(minutes) * 60000);
}

// Digits below the millisecond are cut, not rounded: .1239999 gives 123 ms. Only a value with both
// a date and an offset is moved to local time, and only that step can return false; `*value` is
// filled before it.
bool DecodeTdsDateTimeAll(int32_t days, uint64_t time_100ns, bool has_date, bool has_time,
                          bool has_offset, DateTime* value) {
  const int64_t milliseconds = has_time ? static_cast<int64_t>(time_100ns / 10000) : 0;
  // A time of day alone lies on day 0 of the day numbers, 30 December 1899.
  *value = FromDaysAndMilliseconds(has_date ? days : -2, milliseconds);
  // The stored time is UTC; the offset only says where it was written.
  if (has_offset && has_date) return UtcToLocal(*value, value);
  return true;
}

DateTime DecodeSybaseDate(int32_t days) { return FromDaysAndMilliseconds(days, 0); }

// Texts and bytes view the cell's own data, while converted values and out-of-range date-times
// view `*buffer`. Both must outlive the Value, and reusing the buffer for another cell can
// overwrite an earlier result. The cell must not be NULL, since its data is read without a test.
// nullopt comes only from a failed conversion in the default case.
std::optional<Value> DecodeFreeTdsCell(const FreeTdsApi& api, DBPROCESS* process,
                                       const FreeTdsCell& cell, std::string* buffer) {
  namespace t = tds_type;
  const BYTE* data = cell.data;
  switch (cell.client_type) {
    case t::kInt1: return Value::Integer(Load<uint8_t>(data));
    case t::kInt2: return Value::Integer(Load<int16_t>(data));
    case t::kInt4: return Value::Integer(Load<int32_t>(data));
    case t::kInt8: return Value::Integer(Load<int64_t>(data));
    case t::kSybUInt2: return Value::Integer(Load<uint16_t>(data));
    case t::kSybUInt4: return Value::Integer(Load<uint32_t>(data));
    case t::kSybUInt8: return Value::Integer(static_cast<int64_t>(Load<uint64_t>(data)));
    case t::kBit: case t::kBitN: return Value::Integer(data[0] != 0 ? 1 : 0);
    case t::kFloat: return Value::Float(Load<double>(data));
    case t::kReal: return Value::Float(Load<float>(data));
    case t::kDateTime: case t::kDateTime4: case t::kDate: case t::kTime: case t::kDateTime2:
    case t::kDateTimeOffset: case t::kSybDate: case t::kSybTime:
      return DecodeDateOrTime(cell, buffer);
    case t::kChar: case t::kVarChar: case t::kText: case t::kNText: case t::kNVarChar:
    case t::kNChar: case t::kBigVarChar: case t::kBigChar: case t::kSybUniText:
      return Value::Text(TextOf(cell));
    case t::kBinary: case t::kVarBinary: case t::kImage: case t::kBigVarBinary:
    case t::kBigBinary: case t::kSybLongBinary:
      return Value::Bytes(TextOf(cell));
    default: return ConvertedText(api, process, cell, buffer);
  }
}

bool TdsDateTimeKeeps(int client_type, const DateTime& value) {
  if (client_type == tds_type::kDateTime4) return value.second == 0 && value.millisecond == 0;
  if (client_type != tds_type::kDateTime) return true;
  // The tick the server rounds to, half up, and the millisecond shown for it.
  const int64_t tick = (static_cast<int64_t>(value.millisecond) * 300 + 500) / 1000;
  // A value is kept when it survives the trip to ticks and back. 123 ms gives (36900 + 500) / 1000
  // = tick 37, shown as 371 / 3 = 123: kept. 124 ms also gives tick 37 and is refused. 999 ms
  // gives tick 300, which belongs to the next second.
  return DecodeTdsDateTime(0, static_cast<uint32_t>(tick)).millisecond == value.millisecond &&
         tick < 300;
}

namespace {

// The UTF-16 length of UTF-8 text: every byte that does not continue a
// character starts one unit, four-byte sequences make two.
size_t Utf16Length(const std::string& text) {
  size_t units = 0;
  // The bytes must be unsigned: as a signed char, no byte would reach 0xF0 and four-byte
  // characters would count one unit instead of two.
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

}  // namespace

std::string FreeTdsDateTimeText(const DateTime& value) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", value.year, value.month,
                value.day, value.hour, value.minute, value.second, value.millisecond);
  return text;
}

std::string FreeTdsDateTimeOffsetText(const DateTime& local) {
  // datetimeoffset keeps whole minutes of offset.
  char offset[kUtcOffsetTextCapacity];
  // Dividing and multiplying by 60 drops the seconds of an offset, towards zero: 1172 seconds
  // become 1140, which is 19 minutes.
  const size_t length = WriteUtcOffsetText(LocalUtcOffsetSeconds(local) / 60 * 60, offset);
  return FreeTdsDateTimeText(local) + std::string(offset, length);
}

std::string FreeTdsParameterType(Value::Kind kind, int64_t integer, const std::string& text,
                                 TdsVersion version) {
  const bool sybase = version == TdsVersion::kTds50;
  const bool has_max = version >= TdsVersion::kTds72;
  switch (kind) {
    case Value::Kind::kNull: return sybase ? "varchar(1)" : "nvarchar(1)";
    case Value::Kind::kInteger:
      // Chosen by the value, not by the column: 2147483647 goes as int, 2147483648 as bigint.
      return integer >= std::numeric_limits<int32_t>::min() &&
                     integer <= std::numeric_limits<int32_t>::max()
                 ? "int"
                 : "bigint";
    case Value::Kind::kFloat: return "float";
    case Value::Kind::kBytes:
      // The declared size is the limit, not the value's length, so short values of different
      // lengths share one definition. Versions without (max) types fall back to image.
      if (text.size() <= FreeTdsMaxBinary(version)) return sybase ? "varbinary(255)" : "varbinary(8000)";
      return !sybase && has_max ? "varbinary(max)" : "image";
    case Value::Kind::kDateTime:
      return version >= TdsVersion::kTds73 ? "datetime2(3)" : "datetime";
    case Value::Kind::kText: case Value::Kind::kDecimal:
      // The limit counts bytes for TDS 5.0 but UTF-16 units for the others: 300 ASCII letters are
      // a text in the first case and an nvarchar(4000) in the second.
      if (sybase) return text.size() <= 255 ? "varchar(255)" : "text";
      if (Utf16Length(text) <= 4000) return "nvarchar(4000)";
      return has_max ? "nvarchar(max)" : "ntext";
  }
  return "nvarchar(1)";
}

// The limits must stay those of FreeTdsParameterType, or a text would travel in another type than
// its definition declares. FreeTdsTableWriter::Alone also relies on it: any result but nvarchar
// sends the row by itself.
int FreeTdsRpcTextType(const std::string& text, TdsVersion version) {
  if (version == TdsVersion::kTds50) return text.size() <= 255 ? SYBVARCHAR : SYBTEXT;
  return Utf16Length(text) <= 4000 ? tds_type::kNVarChar : SYBNTEXT;
}

size_t FreeTdsMaxBinary(TdsVersion version) { return version == TdsVersion::kTds50 ? 255 : 8000; }

}  // namespace brixa
