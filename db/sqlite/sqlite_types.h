// How the SQLite driver names column types, and the forms in which values
// are written into a SQLite file. SQLite keeps a declared type text per
// column and a storage class per value; the database layer's FieldType is
// derived from the declared type, or from the value when the column
// declares none.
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

#include "db/field_type.h"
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
