// How the SQLite driver names column types: SQLite keeps a declared type
// text per column and a storage class per value; the database layer's
// FieldType is derived from the declared type, or from the value when the
// column declares none.
#ifndef BRIXA_DB_SQLITE_SQLITE_TYPES_H_
#define BRIXA_DB_SQLITE_SQLITE_TYPES_H_

#include <string_view>

#include "db/field_type.h"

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

// Whether text values of a column of this field type are read as dates.
bool HoldsDateTimeText(FieldType type);

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_TYPES_H_
