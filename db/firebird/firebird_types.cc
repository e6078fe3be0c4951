/*
 * Moves column and parameter values between a Firebird XSQLDA and the layer's Value. For fetching,
 * AllocateBuffers gives each described variable its memory, and FirebirdColumnValue then reads a
 * variable by its sqltype, through the integer and calendar conversions. For sending, the Encode
 * functions first reset a variable and then overwrite its described type with the form of the
 * value, which is why the declared type comes in separately. FirebirdSqlda owns the buffers and
 * indicators that both directions point into, so it must outlive the statement calls that use
 * them.
 */
#include "db/firebird/firebird_types.h"

#include <algorithm>
#include <cstring>

namespace brixa {

FirebirdSqlda::FirebirdSqlda(int capacity) {
  capacity = std::max(capacity, 1);
  const size_t bytes = XSQLDA_LENGTH(capacity);
  memory_ = std::make_unique<char[]>(bytes);
  // Zeroed memory leaves sqld at 0, so count() is 0 until a describe fills it in.
  std::memset(memory_.get(), 0, bytes);
  get()->version = SQLDA_VERSION1;
  get()->sqln = static_cast<ISC_SHORT>(capacity);
  // Neither outer vector is resized after this, so a pointer from Indicator stays valid as long as
  // the object does.
  buffers_.resize(static_cast<size_t>(capacity));
  indicators_.resize(static_cast<size_t>(capacity));
}

char* FirebirdSqlda::Buffer(int index, size_t bytes) {
  std::vector<int64_t>& buffer = buffers_[static_cast<size_t>(index)];
  // Rounds up to whole 8-byte words, which gives the alignment: 9 bytes take (9 + 7) / 8 = 2
  // words. Zero bytes still take one word, so the pointer is never null.
  const size_t words = std::max<size_t>(1, (bytes + sizeof(int64_t) - 1) / sizeof(int64_t));
  // The buffer only grows. Growing can move it, so an earlier pointer for the same index is stale
  // after a larger request; a request that fits keeps the old contents.
  if (buffer.size() < words) buffer.assign(words, 0);
  return reinterpret_cast<char*>(buffer.data());
}

// Needs a finished describe, since count(), sqltype and sqllen all come from it.
void FirebirdSqlda::AllocateBuffers() {
  for (int i = 0; i < count(); ++i) {
    XSQLVAR& v = var(i);
    size_t bytes = static_cast<size_t>(v.sqllen);
    // sqllen of a VARCHAR leaves out the length word in front of the text: 40 bytes of text need a
    // buffer of 42.
    if ((v.sqltype & ~1) == SQL_VARYING) bytes += sizeof(ISC_USHORT);
    v.sqldata = Buffer(i, bytes);
    v.sqlind = Indicator(i);
  }
}

namespace {

// Days from 1 January 1970 to 17 November 1858, the zero of ISC_DATE.
constexpr int64_t kIscDateEpochFromUnix = -40587;
constexpr int64_t kIscTimeUnitsPerSecond = ISC_TIME_SECONDS_PRECISION;

template <typename T>
T Load(const XSQLVAR& var) {
  T value;
  // Copied because sqldata is a plain char pointer; reading through a cast pointer would rest on
  // its alignment and type.
  std::memcpy(&value, var.sqldata, sizeof value);
  return value;
}

// An unscaled integer leaves `*scratch` alone. A scaled one, such as 1234 with scale -2, puts
// "12.34" there and returns a view of it, so two decimals alive at once need two scratch strings.
Value IntegerValue(int64_t unscaled, int scale, std::string* scratch) {
  if (scale == 0) return Value::Integer(unscaled);
  *scratch = ScaledIntegerText(unscaled, scale);
  return Value::Decimal(*scratch);
}

// Bytes per character of a fixed-length text column's character set, for
// cutting the blank padding that fills the column's byte length.
int BytesPerChar(int charset) {
  switch (charset) {
    case kFirebirdCharsetUtf8: return 4;
    case kFirebirdCharsetUnicodeFss: return 3;
    default: return 1;
  }
}

// Variable `index` of `input` with what every parameter form starts from:
// no scale or sub-type, not NULL.
void ResetParameter(FirebirdSqlda* input, int index) {
  // Has to run before the setters. Without it a variable that last sent NULL would keep its
  // indicator of -1, and the next value would go as NULL too.
  XSQLVAR& v = input->var(index);
  v.sqlscale = 0;
  v.sqlsubtype = 0;
  v.sqlind = input->Indicator(index);
  *v.sqlind = 0;
}

// Sends a copy of `value` as `sqltype`.
template <typename T>
void SetScalarParameter(FirebirdSqlda* input, int index, int sqltype, const T& value) {
  XSQLVAR& v = input->var(index);
  // The low bit tells Firebird to look at sqlind, which ResetParameter has set to 0 for "not
  // NULL".
  v.sqltype = static_cast<short>(sqltype | 1);
  v.sqllen = sizeof value;
  std::memcpy(v.sqldata = input->Buffer(index, sizeof value), &value, sizeof value);
}

// NULL, in the declared type.
void SetNullParameter(FirebirdSqlda* input, int index, const FirebirdParameterType& declared) {
  XSQLVAR& v = input->var(index);
  v.sqltype = static_cast<short>(declared.sqltype | 1);
  v.sqlsubtype = declared.subtype;
  v.sqlscale = declared.scale;
  v.sqllen = declared.length;
  // The extra two bytes leave room for a length word should the declared type be VARCHAR.
  v.sqldata = input->Buffer(index, static_cast<size_t>(declared.length) + sizeof(ISC_USHORT));
  *v.sqlind = -1;
}

// A date-time as a DATE or TIME to such a parameter, else as a TIMESTAMP.
void SetDateTimeParameter(FirebirdSqlda* input, int index, int declared_base,
                          const DateTime& value) {
  // `declared_base` must come without the NULL flag bit, or neither comparison matches and a DATE
  // parameter is sent a TIMESTAMP.
  if (declared_base == SQL_TYPE_DATE) {
    SetScalarParameter(input, index, SQL_TYPE_DATE, FirebirdDateFromDateTime(value));
  } else if (declared_base == SQL_TYPE_TIME) {
    SetScalarParameter(input, index, SQL_TYPE_TIME, FirebirdTimeFromDateTime(value));
  } else {
    const ISC_TIMESTAMP stamp{FirebirdDateFromDateTime(value), FirebirdTimeFromDateTime(value)};
    SetScalarParameter(input, index, SQL_TIMESTAMP, stamp);
  }
}

// A text, bytes or a decimal text as CHAR of its length, in UTF-8 or, for
// bytes, OCTETS.
void SetTextParameter(FirebirdSqlda* input, int index, const Value& value) {
  XSQLVAR& v = input->var(index);
  // SQL_TEXT takes its length from sqllen, so sqldata can point straight at the value's bytes;
  // SQL_VARYING would need a length word before them and thus a copy.
  v.sqltype = SQL_TEXT | 1;
  v.sqlsubtype = value.kind == Value::Kind::kBytes ? kFirebirdCharsetOctets : kFirebirdCharsetUtf8;
  // Holds only while the caller keeps to kMaxFirebirdTextParameter: 32767 bytes fit a short, 32768
  // would turn negative.
  v.sqllen = static_cast<short>(value.text.size());
  // Not copied: the statement keeps its own copy of a bound text until the
  // next Bind.
  v.sqldata = value.text.empty() ? input->Buffer(index, 1) : const_cast<char*>(value.text.data());
}

// Whether `value` goes to a BOOLEAN parameter as a BOOLEAN: a number, or
// the text "0" or "1"; any other text is left to the server to convert.
bool SendsAsBoolean(int declared_base, const Value& value) {
  return declared_base == SQL_BOOLEAN &&
         (value.kind == Value::Kind::kInteger || value.kind == Value::Kind::kFloat ||
          value.text == "0" || value.text == "1");
}

}  // namespace

FieldType FirebirdFieldType(int sqltype, int subtype, int scale) {
  switch (sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING:
      // For text the low byte of the sub-type is the character set and the high byte the
      // collation, so 0x0201 still counts as OCTETS.
      return (subtype & 0xFF) == kFirebirdCharsetOctets ? FieldType::kBytes : FieldType::kString;
    // NUMERIC and DECIMAL columns arrive as integers with a negative scale: a NUMERIC(9,2) is an
    // SQL_LONG with scale -2 and so becomes kDecimal.
    case SQL_SHORT: return scale < 0 ? FieldType::kDecimal : FieldType::kSmallint;
    case SQL_LONG: return scale < 0 ? FieldType::kDecimal : FieldType::kInteger;
    case SQL_INT64: return scale < 0 ? FieldType::kDecimal : FieldType::kLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return FieldType::kFloat;
    case SQL_BOOLEAN: return FieldType::kBoolean;
    case SQL_TYPE_DATE: return FieldType::kDate;
    case SQL_TYPE_TIME: return FieldType::kTime;
    case SQL_TIMESTAMP: return FieldType::kDateTime;
    case SQL_BLOB: return subtype == 1 ? FieldType::kMemo : FieldType::kBlob;
    default: return FieldType::kOther;
  }
}

std::string FirebirdTypeName(const XSQLVAR& var) {
  const int scale = var.sqlscale;
  auto numeric = [scale](const char* base) {
    return scale < 0 ? std::string("NUMERIC(") + base + ", scale " + std::to_string(scale) + ")"
                     : std::string(base);
  };
  switch (var.sqltype & ~1) {
    // sqllen counts bytes, so a CHAR of 10 UTF-8 characters reads "CHAR(40 bytes)".
    case SQL_TEXT: return "CHAR(" + std::to_string(var.sqllen) + " bytes)";
    case SQL_VARYING: return "VARCHAR(" + std::to_string(var.sqllen) + " bytes)";
    case SQL_SHORT: return numeric("SMALLINT");
    case SQL_LONG: return numeric("INTEGER");
    case SQL_INT64: return numeric("BIGINT");
    case SQL_FLOAT: return "FLOAT";
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return "DOUBLE PRECISION";
    case SQL_BOOLEAN: return "BOOLEAN";
    case SQL_TYPE_DATE: return "DATE";
    case SQL_TYPE_TIME: return "TIME";
    case SQL_TIMESTAMP: return "TIMESTAMP";
    case SQL_BLOB: return "BLOB SUB_TYPE " + std::to_string(var.sqlsubtype);
    case SQL_ARRAY: return "ARRAY";
    default: return "TYPE " + std::to_string(var.sqltype & ~1);
  }
}

std::string ScaledIntegerText(int64_t unscaled, int scale) {
  const bool negative = unscaled < 0;
  // The magnitude in unsigned arithmetic so that INT64_MIN has one too.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(unscaled) : static_cast<uint64_t>(unscaled);
  std::string digits = std::to_string(magnitude);
  if (scale > 0) {
    // (12, 3) gives "12000", while zero stays "0" instead of "0000".
    if (magnitude != 0) digits.append(static_cast<size_t>(scale), '0');
  } else if (scale < 0) {
    const size_t fraction = static_cast<size_t>(-scale);
    // Pads until one digit is left before the point. For (-5, -2) "5" becomes "005", then "0.05";
    // the sign is added last so that the zeros don't land in front of it.
    if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
    digits.insert(digits.size() - fraction, 1, '.');
  }
  return negative ? "-" + digits : digits;
}

DateTime FirebirdDateToDateTime(ISC_DATE date) {
  DateTime result;
  // Day 40587 becomes 0, which is 1 January 1970.
  CivilFromDays(static_cast<int64_t>(date) + kIscDateEpochFromUnix, &result.year, &result.month,
                &result.day);
  return result;
}

DateTime FirebirdTimeToDateTime(ISC_TIME time) {
  DateTime result;
  const uint64_t seconds = time / kIscTimeUnitsPerSecond;
  result.hour = static_cast<int>(seconds / 3600);
  result.minute = static_cast<int>(seconds / 60 % 60);
  result.second = static_cast<int>(seconds % 60);
  // 451234567 is 45123 seconds (12:32:03) and a remainder of 4567, which gives 456 milliseconds.
  result.millisecond = static_cast<int>(time % kIscTimeUnitsPerSecond / 10);
  return result;
}

DateTime FirebirdTimestampToDateTime(const ISC_TIMESTAMP& timestamp) {
  DateTime result = FirebirdDateToDateTime(timestamp.timestamp_date);
  const DateTime time = FirebirdTimeToDateTime(timestamp.timestamp_time);
  result.hour = time.hour;
  result.minute = time.minute;
  result.second = time.second;
  result.millisecond = time.millisecond;
  return result;
}

ISC_DATE FirebirdDateFromDateTime(const DateTime& value) {
  return static_cast<ISC_DATE>(DaysFromCivil(value.year, value.month, value.day) -
                               kIscDateEpochFromUnix);
}

ISC_TIME FirebirdTimeFromDateTime(const DateTime& value) {
  const uint64_t seconds = (static_cast<uint64_t>(value.hour) * 60 + value.minute) * 60 + value.second;
  // The largest time of day, 23:59:59.999, gives 863999990, well within 32 bits.
  return static_cast<ISC_TIME>(seconds * kIscTimeUnitsPerSecond + value.millisecond * 10);
}

size_t Utf8PrefixLength(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Every byte that is no continuation byte starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the first byte of the character after the last one wanted, so no character is
      // split: "aéb" cut to 2 characters gives 3 bytes.
      if (chars == max_chars) return i;
      ++chars;
    }
  }
  return text.size();
}

Value FirebirdColumnValue(const XSQLVAR& var, std::string* scratch) {
  // Checked before any data is read, since the buffer of a NULL column holds no value of this row.
  if ((var.sqltype & 1) != 0 && var.sqlind != nullptr && *var.sqlind < 0) return Value::Null();
  const int charset = var.sqlsubtype & 0xFF;
  switch (var.sqltype & ~1) {
    case SQL_TEXT: {
      std::string_view text(var.sqldata, static_cast<size_t>(var.sqllen));
      if (charset == kFirebirdCharsetOctets) return Value::Bytes(text);
      // A CHAR(n) arrives padded with blanks to n times the character
      // width; the value itself is n characters, its own blanks included.
      const int width = BytesPerChar(charset);
      // A UTF-8 CHAR(3) has sqllen 12. "ab" arrives with 10 blanks, and 12 / 4 = 3 characters are
      // kept: "ab" and one blank.
      if (width > 1) text = text.substr(0, Utf8PrefixLength(text, static_cast<size_t>(var.sqllen / width)));
      return Value::Text(text);
    }
    case SQL_VARYING: {
      // The length word is this row's own length; sqllen is only the column's maximum.
      const auto length = Load<ISC_USHORT>(var);
      std::string_view text(var.sqldata + sizeof(ISC_USHORT), length);
      return charset == kFirebirdCharsetOctets ? Value::Bytes(text) : Value::Text(text);
    }
    case SQL_SHORT: return IntegerValue(Load<ISC_SHORT>(var), var.sqlscale, scratch);
    case SQL_LONG: return IntegerValue(Load<ISC_LONG>(var), var.sqlscale, scratch);
    case SQL_INT64: return IntegerValue(Load<ISC_INT64>(var), var.sqlscale, scratch);
    case SQL_FLOAT: return Value::Float(Load<float>(var));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return Value::Float(Load<double>(var));
    case SQL_BOOLEAN: return Value::Integer(Load<FB_BOOLEAN>(var) != 0 ? 1 : 0);
    case SQL_TYPE_DATE: return Value::Date(FirebirdDateToDateTime(Load<ISC_DATE>(var)));
    case SQL_TYPE_TIME: return Value::Date(FirebirdTimeToDateTime(Load<ISC_TIME>(var)));
    case SQL_TIMESTAMP: return Value::Date(FirebirdTimestampToDateTime(Load<ISC_TIMESTAMP>(var)));
    // BLOB columns end up here as well, so the caller must pick them out first or they read as
    // NULL.
    default: return Value::Null();
  }
}

void EncodeFirebirdParameter(const Value& value, const FirebirdParameterType& declared, int index,
                             FirebirdSqlda* input) {
  ResetParameter(input, index);
  // A declared type can carry the NULL flag bit, which would defeat the comparisons with the plain
  // type codes below.
  const int base = declared.sqltype & ~1;
  if (value.is_null()) {
    SetNullParameter(input, index, declared);
  } else if (SendsAsBoolean(base, value)) {
    // This branch stands before the number branches, which would otherwise send the value as
    // SQL_INT64 or SQL_DOUBLE.
    const FB_BOOLEAN flag = ValueAsInteger(value) != 0 ? FB_TRUE : FB_FALSE;
    SetScalarParameter(input, index, SQL_BOOLEAN, flag);
  } else if (value.kind == Value::Kind::kInteger) {
    SetScalarParameter(input, index, SQL_INT64, static_cast<ISC_INT64>(value.integer));
  } else if (value.kind == Value::Kind::kFloat) {
    SetScalarParameter(input, index, SQL_DOUBLE, value.real);
  } else if (value.kind == Value::Kind::kDateTime) {
    SetDateTimeParameter(input, index, base, value.date_time);
  } else {
    SetTextParameter(input, index, value);
  }
}

void EncodeFirebirdBlobParameter(const ISC_QUAD& id, const FirebirdParameterType& declared,
                                 int index, FirebirdSqlda* input) {
  ResetParameter(input, index);
  SetScalarParameter(input, index, SQL_BLOB, id);
  // Set last, because ResetParameter has cleared the sub-type to 0 and a text BLOB needs its 1.
  input->var(index).sqlsubtype = declared.subtype;
}

}  // namespace brixa
