// How the SQLite driver names column types, how it reads the values of a
// result, and the forms in which values are written into a SQLite file.
// SQLite keeps a declared type text per column and a storage class per
// value; the database layer's FieldType is derived from the declared type,
// or from the value when the column declares none.
//
// A value is read by its storage class and its column's FieldType: a text
// in a date or time column that names a date-time is that date-time, a
// plain decimal number's text in a decimal column a decimal text.
//
// The value forms are chosen by the declared type of the target column, so
// that every writer of a backup file stores the same value the same way:
//   DATETIME, TIMESTAMP  text "YYYY-MM-DD HH:MM:SS[.zzz]"
//   DATE                 text "YYYY-MM-DD"
//   TIME                 text "HH:MM:SS[.zzz]"
//   DOUBLE, REAL, FLOAT  REAL (a date-time as its day number, a decimal text
//                        as the nearest double)
//   INTEGER and the like INTEGER (a number with a fraction stays REAL)
//   TEXT, VARCHAR, JSON  text (a decimal keeps its exact text)
//   BLOB                 bytes
// Numbers written into date and time columns are day numbers, texts there
// are read as date-time texts (db/value.h, ValueAsDateTime); a value that
// names no date of years 1 to 9999 is written as it is. NaN is written as
// NULL; infinities stay REAL. Other declared types (NUMERIC,
// none at all) receive the value as it is.
#ifndef BRIXA_DB_SQLITE_SQLITE_TYPES_H_
#define BRIXA_DB_SQLITE_SQLITE_TYPES_H_

#include <string>
#include <string_view>

#include "db/date_time.h"
#include "db/field_type.h"
#include "db/sqlite/sqlite_api.h"
#include "db/value.h"

namespace brixa {

// The field type of a declared type such as "VARCHAR(38)", "INTEGER",
// "DOUBLE", "DATETIME" (ASCII case ignored, a size or precision in
// brackets ignored). Returns kUnknown for an empty declared type and
// kString for a declared type that names nothing known.
FieldType FieldTypeFromDeclaredType(std::string_view declared_type);

// The field type of a value's storage class (SQLITE_INTEGER, SQLITE_FLOAT,
// SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL), for columns without a declared
// type.
FieldType FieldTypeFromStorageClass(int storage_class);

// Whether a decimal column's text value is a plain decimal number: digits
// with at most one point, after an optional sign.
bool IsDecimalText(std::string_view text);

// The value of column `index` of the row `statement` is on, in a column of
// FieldType `type` (see above). Texts and bytes view SQLite's memory, valid
// until the statement steps or is reset. Inline: it runs for every value
// read.
inline Value SqliteColumnValue(const SqliteApi& api, sqlite3_stmt* statement, int index,
                               FieldType type) {
  switch (api.column_type(statement, index)) {
    case SQLITE_INTEGER: return Value::Integer(api.column_int64(statement, index));
    case SQLITE_FLOAT: return Value::Float(api.column_double(statement, index));
    case SQLITE_TEXT: {
      const unsigned char* text = api.column_text(statement, index);
      std::string_view view(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(api.column_bytes(statement, index)));
      if (IsDateOrTime(type)) {
        DateTime date_time;
        if (ParseDateTimeText(view, &date_time)) return Value::Date(date_time);
      }
      if (type == FieldType::kDecimal && IsDecimalText(view)) return Value::Decimal(view);
      return Value::Text(view);
    }
    case SQLITE_BLOB: {
      const void* blob = api.column_blob(statement, index);
      const int size = api.column_bytes(statement, index);
      if (blob == nullptr) return Value::Bytes(std::string_view());
      return Value::Bytes(std::string_view(static_cast<const char*>(blob), size));
    }
    default: return Value::Null();
  }
}

// The value to bind for `value` in a column declared `declared_type`.
// Texts of the result live in `*storage` or in `value`'s own memory.
Value SqliteValueForm(const Value& value, std::string_view declared_type, std::string* storage);

// The same choice for one column, with its declared type worked out once:
// for a column that is written row after row.
class SqliteColumnForm {
 public:
  explicit SqliteColumnForm(std::string_view declared_type);
  // Equals SqliteValueForm(value, declared_type, storage).
  Value Apply(const Value& value, std::string* storage) const;
  // The same, turning `*value` into its form.
  void ApplyInPlace(Value* value, std::string* storage) const;

 private:
  unsigned char form_;
};

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_TYPES_H_
