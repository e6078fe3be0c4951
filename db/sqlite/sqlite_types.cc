/*
 * Maps declared column types to field types, and field types to the form a value takes before it
 * is bound. A declared type is reduced to a bare upper-case name, looked up in an exact table and,
 * failing that, searched for the substrings of SQLite's affinity rules. The field type then picks
 * a form, which SqliteColumnForm keeps so that the lookup runs once per column and not once per
 * value. Newly made texts go into the caller's storage string and the value merely views them, so
 * the storage must stay unchanged until the value has been used.
 */
#include "db/sqlite/sqlite_types.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <string>

#include "db/date_time.h"
#include "util/ascii.h"

namespace brixa {

namespace {

// The base name of a declared type, in upper case, without the bracketed
// size and without "UNSIGNED" and the like after the first word.
std::string BaseName(std::string_view declared_type) {
  // Without a bracket, find gives npos and substr takes the whole text. " varchar (38)" is cut to
  // " VARCHAR " and then trimmed to "VARCHAR".
  std::string name = AsciiUpper(declared_type.substr(0, declared_type.find('(')));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  size_t start = name.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : name.substr(start);
}

struct TypeName {
  const char* name;  // exact base name
  FieldType type;
};

// Exact names first; anything else goes by SQLite's own affinity rules below.
constexpr TypeName kTypeNames[] = {
    {"INTEGER", FieldType::kInteger},   {"INT", FieldType::kInteger},
    {"MEDIUMINT", FieldType::kInteger}, {"INT4", FieldType::kInteger},
    {"BIGINT", FieldType::kLargeint},   {"INT8", FieldType::kLargeint},
    {"UNSIGNED BIG INT", FieldType::kLargeint},
    {"SMALLINT", FieldType::kSmallint}, {"TINYINT", FieldType::kSmallint},
    {"INT2", FieldType::kSmallint},     {"WORD", FieldType::kSmallint},
    {"BOOLEAN", FieldType::kBoolean},   {"BOOL", FieldType::kBoolean},
    {"BIT", FieldType::kBoolean},
    {"DOUBLE", FieldType::kFloat},      {"DOUBLE PRECISION", FieldType::kFloat},
    {"REAL", FieldType::kFloat},        {"FLOAT", FieldType::kFloat},
    {"MONEY", FieldType::kCurrency},    {"CURRENCY", FieldType::kCurrency},
    {"NUMERIC", FieldType::kDecimal},   {"DECIMAL", FieldType::kDecimal},
    {"DATE", FieldType::kDate},         {"TIME", FieldType::kTime},
    {"DATETIME", FieldType::kDateTime}, {"TIMESTAMP", FieldType::kDateTime},
    {"TEXT", FieldType::kMemo},         {"CLOB", FieldType::kMemo},
    {"MEMO", FieldType::kMemo},         {"LONGTEXT", FieldType::kMemo},
    {"MEDIUMTEXT", FieldType::kMemo},   {"NTEXT", FieldType::kWideMemo},
    {"VARCHAR", FieldType::kString},    {"CHAR", FieldType::kString},
    {"CHARACTER", FieldType::kString},  {"NVARCHAR", FieldType::kWideString},
    {"NCHAR", FieldType::kWideString},  {"JSON", FieldType::kString},
    {"BLOB", FieldType::kBlob},         {"LONGBLOB", FieldType::kBlob},
    {"MEDIUMBLOB", FieldType::kBlob},   {"BINARY", FieldType::kBytes},
    {"VARBINARY", FieldType::kBytes},   {"GUID", FieldType::kGuid},
};

}  // namespace

FieldType FieldTypeFromDeclaredType(std::string_view declared_type) {
  const std::string name = BaseName(declared_type);
  // An empty type, one of blanks, or one that starts with its bracket ends here, so the kString at
  // the end means that a name was given but not recognized.
  if (name.empty()) return FieldType::kUnknown;
  for (const TypeName& entry : kTypeNames) {
    if (name == entry.name) return entry.type;
  }
  // SQLite's affinity rules, in its order.
  if (name.find("INT") != std::string::npos) return FieldType::kLargeint;
  // The order decides when a name holds several of the substrings: "FLOATING POINT" contains both
  // INT and FLOA and has already returned kLargeint. "VARCHAR" was found in the table as a
  // kString, while "VARYING CHARACTER" is not listed there and becomes a kMemo here.
  if (name.find("CHAR") != std::string::npos || name.find("CLOB") != std::string::npos ||
      name.find("TEXT") != std::string::npos) {
    return FieldType::kMemo;
  }
  if (name.find("BLOB") != std::string::npos) return FieldType::kBlob;
  if (name.find("REAL") != std::string::npos || name.find("FLOA") != std::string::npos ||
      name.find("DOUB") != std::string::npos) {
    return FieldType::kFloat;
  }
  return FieldType::kString;
}

FieldType FieldTypeFromStorageClass(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER: return FieldType::kLargeint;
    case SQLITE_FLOAT: return FieldType::kFloat;
    case SQLITE_BLOB: return FieldType::kBlob;
    case SQLITE_TEXT: return FieldType::kMemo;
    // SQLITE_NULL lands here, since a null says nothing about its column.
    default: return FieldType::kString;
  }
}

bool IsDecimalText(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // "-1.5", ".5" and "5." pass. "", "-" and "." have no digit and fail, and "1e5" has already
  // failed at its exponent.
  return digits;
}

// --- Value forms ---

namespace {

enum class Form { kAsIs, kDateTime, kDate, kTime, kReal, kInteger, kText, kBlob };

Form FormOf(std::string_view declared_type) {
  switch (FieldTypeFromDeclaredType(declared_type)) {
    case FieldType::kDateTime: return Form::kDateTime;
    case FieldType::kDate: return Form::kDate;
    case FieldType::kTime: return Form::kTime;
    case FieldType::kFloat:
    case FieldType::kCurrency: return Form::kReal;
    case FieldType::kSmallint:
    case FieldType::kInteger:
    case FieldType::kLargeint:
    case FieldType::kBoolean: return Form::kInteger;
    case FieldType::kString:
    case FieldType::kWideString:
    case FieldType::kMemo:
    case FieldType::kWideMemo:
    case FieldType::kGuid: return Form::kText;
    case FieldType::kBlob:
    case FieldType::kBytes: return Form::kBlob;
    // kDecimal and kUnknown come here, so NUMERIC columns and columns without a declared type take
    // numbers and texts unconverted.
    default: return Form::kAsIs;
  }
}

// The result views `*storage`, so the next value converted with the same storage overwrites it.
Value StoredText(std::string text, std::string* storage) {
  *storage = std::move(text);
  return Value::Text(*storage);
}

// The date or time text of `form` for `date_time`, kept in `*storage`,
// whose memory serves row after row.
Value StoredDateTimeText(Form form, const DateTime& date_time, std::string* storage) {
  char buffer[kDateTimeTextCapacity];
  const size_t length = form == Form::kDate   ? WriteDateText(date_time, buffer)
                        : form == Form::kTime ? WriteTimeText(date_time, buffer)
                                              : WriteDateTimeText(date_time, buffer);
  storage->assign(buffer, length);
  return Value::Text(*storage);
}

// A number read from a decimal or numeric text: an integer when it has no
// fraction and fits, else the nearest double. False for other texts.
bool NumberFromText(std::string_view text, Value* out) {
  int64_t integer = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
  // The check of `end` refuses partial reads: "12.50" stops at the point and goes on to the
  // double. So does "9223372036854775808", which is one above the int64_t range.
  if (error == std::errc() && end == text.data() + text.size()) {
    *out = Value::Integer(integer);
    return true;
  }
  double real = 0;
  auto [rend, rerror] = std::from_chars(text.data(), text.data() + text.size(), real);
  // from_chars takes no leading blank or plus sign, so "+5" fails both reads and the callers keep
  // the value they had.
  if (rerror == std::errc() && rend == text.data() + text.size() && !text.empty()) {
    *out = Value::Float(real);
    return true;
  }
  return false;
}

Value ToInteger(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kFloat: {
      const double real = value.real;
      // 9.2e18 lies just under 2^63 (about 9.223e18), which keeps the cast within int64_t; beyond
      // that range its result would be undefined. 3.0 becomes 3, while 3.5, 1e19 and the
      // infinities stay REAL.
      if (std::isfinite(real) && real == std::trunc(real) && std::fabs(real) < 9.2e18) {
        return Value::Integer(static_cast<int64_t>(real));
      }
      return value;
    }
    case Value::Kind::kDecimal:
    case Value::Kind::kText: {
      Value number;
      if (!NumberFromText(value.text, &number)) return value;
      // "12.0" is read as a double and passes once through the kFloat case to become 12; "12.5"
      // comes back as a Float.
      return number.kind == Value::Kind::kFloat ? ToInteger(number) : number;
    }
    // A whole day number becomes an integer; one with a fraction stays REAL.
    case Value::Kind::kDateTime: return ToInteger(Value::Float(DayNumberFromDateTime(value.date_time)));
    default: return value;
  }
}

Value ToReal(const Value& value) {
  switch (value.kind) {
    // Integers beyond 2^53 may be rounded here, as a double has 53 bits of precision.
    case Value::Kind::kInteger: return Value::Float(static_cast<double>(value.integer));
    case Value::Kind::kDateTime: return Value::Float(DayNumberFromDateTime(value.date_time));
    case Value::Kind::kDecimal:
    case Value::Kind::kText: {
      Value number;
      if (!NumberFromText(value.text, &number)) return value;
      // NumberFromText gives "42" as an integer, which ValueAsFloat turns into 42.0.
      return Value::Float(ValueAsFloat(number));
    }
    default: return value;
  }
}

}  // namespace

Value SqliteValueForm(const Value& value, std::string_view declared_type, std::string* storage) {
  return SqliteColumnForm(declared_type).Apply(value, storage);
}

// Form is local to this source file, so the header holds it as an unsigned char and ApplyInPlace
// casts it back.
SqliteColumnForm::SqliteColumnForm(std::string_view declared_type)
    : form_(static_cast<unsigned char>(FormOf(declared_type))) {}

Value SqliteColumnForm::Apply(const Value& value, std::string* storage) const {
  Value result = value;
  ApplyInPlace(&result, storage);
  return result;
}

// A value that already has its column's form is left as it is, unread
// beyond its kind: this runs for every value of a table copied.
void SqliteColumnForm::ApplyInPlace(Value* value, std::string* storage) const {
  if (value->is_null()) return;
  // Tested before the form is looked at, so that a NaN becomes NULL in a text or untyped column
  // too and is not turned into text.
  if (value->kind == Value::Kind::kFloat && std::isnan(value->real)) {
    *value = Value::Null();
    return;
  }
  const Form form = static_cast<Form>(form_);
  switch (form) {
    case Form::kDateTime:
    case Form::kDate:
    case Form::kTime: {
      // A value that names no date is kept as it is, never made one.
      DateTime date_time;
      // The column's form decides how much is kept: "2024-03-05 10:20:00" written into a DATE
      // column becomes "2024-03-05".
      if (ValueAsDateTime(*value, &date_time)) *value = StoredDateTimeText(form, date_time, storage);
      return;
    }
    case Form::kReal:
      if (value->kind != Value::Kind::kFloat) *value = ToReal(*value);
      return;
    case Form::kInteger:
      // A text that is no number, such as "abc", comes back from ToInteger unchanged and is stored
      // as text.
      if (value->kind != Value::Kind::kInteger) *value = ToInteger(*value);
      return;
    case Form::kText:
      // Bytes stay bytes in a text column, since they need not be valid text.
      if (value->kind == Value::Kind::kText || value->kind == Value::Kind::kBytes) return;
      // A decimal already carries its characters, so it is only relabelled as text, without
      // touching `*storage`. Other kinds are spelled out there, except an infinity, which stays a
      // Float.
      if (value->kind == Value::Kind::kDecimal) {
        *value = Value::Text(value->text);
      } else if (value->kind != Value::Kind::kFloat || !std::isinf(value->real)) {
        *value = StoredText(ValueAsText(*value), storage);
      }
      return;
    case Form::kBlob:
      // The same characters are relabelled as bytes without a copy; numbers and date-times keep
      // their kind.
      if (value->kind == Value::Kind::kText || value->kind == Value::Kind::kDecimal) {
        *value = Value::Bytes(value->text);
      }
      return;
    case Form::kAsIs:
      // SQLite has no storage class for date-times, so even a column that converts nothing else
      // needs a text for them.
      if (value->kind == Value::Kind::kDateTime) {
        *value = StoredDateTimeText(Form::kDateTime, value->date_time, storage);
      }
      return;
  }
}

}  // namespace brixa
