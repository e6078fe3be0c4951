// The PostgreSQL driver's type mapping: the server's built-in types (by the
// type OID that a result column reports) to the layer's FieldType, each
// value in the text result format to a Value, and each Value to the form
// libpq sends as a parameter or as a field of a COPY.
//
// The session runs with DateStyle ISO, extra_float_digits 3 and bytea_output
// hex, so the text forms read here are fixed:
//   float4/float8  shortest text that reads back to the same number
//   timestamptz    "2024-05-01 12:00:00.123456+02" (the instant, with the
//                  offset of the session's time zone; converted to this
//                  machine's local time)
//   bytea          "\x0aff..."
// The session keeps the server's time zone, so that defaults and triggers
// that take the current time (now()::timestamp) see the zone they always do.
// Money keeps the database's own lc_monetary, which also decides how many
// of its digits are the fraction ("-$1,234.50", "1.234,50 €", "¥1,235"): its
// value is read from the digits and that number of fraction digits.
#ifndef BRIXA_DB_POSTGRESQL_POSTGRESQL_TYPES_H_
#define BRIXA_DB_POSTGRESQL_POSTGRESQL_TYPES_H_

#include <libpq-fe.h>

#include <functional>
#include <string>
#include <string_view>

#include "db/field_type.h"
#include "db/value.h"

namespace brixa {

// OIDs of the built-in types the driver knows; fixed in every server version.
enum PostgresqlOid : Oid {
  kPgBool = 16,
  kPgBytea = 17,
  kPgChar = 18,
  kPgName = 19,
  kPgInt8 = 20,
  kPgInt2 = 21,
  kPgInt4 = 23,
  kPgText = 25,
  kPgOid = 26,
  kPgJson = 114,
  kPgFloat4 = 700,
  kPgFloat8 = 701,
  kPgMoney = 790,
  kPgBpchar = 1042,
  kPgVarchar = 1043,
  kPgDate = 1082,
  kPgTime = 1083,
  kPgTimestamp = 1114,
  kPgTimestamptz = 1184,
  kPgNumeric = 1700,
  kPgUuid = 2950,
  kPgJsonb = 3802,
};

// The layer's type for a column of type `oid`; kOther for every type not
// listed above (arrays, intervals, geometric types, domains, enums...).
FieldType FieldTypeForOid(Oid oid);

// The server's name of the type ("int4", "timestamptz"), or "oid <n>" for a
// type the driver does not know.
std::string TypeNameForOid(Oid oid);
// The OID of the built-in type that TypeNameForOid calls `name`; 0 for any
// other name.
Oid OidForTypeName(const std::string& name);

// The digits of a second's fraction that a date-time or time column of
// type modifier `modifier` keeps (PQfmod: the precision, -1 for the
// default of 6); -1 for a column of another type.
int FractionDigits(FieldType type, int modifier);

// Converts the text form `text` of a value of type `oid` to a Value. Decoded
// forms (bytes, money) are built in `buffer`, which must outlive the Value;
// other texts are viewed in place. ±infinity gives NULL; a date whose
// (local) date lies outside years 1 to 9999, BC dates among them, stays
// the server's text; NaN and ±Infinity of numeric give
// the floating-point value; money gives the exact decimal text with
// `money_fraction_digits` digits after the point. Throws DatabaseError for a
// text that is not of its type's form.
Value ValueFromText(Oid oid, std::string_view text, std::string* buffer,
                    int money_fraction_digits = 2);

// The text of a field of COPY's text format, its backslash escapes
// resolved: a view into `field` when it holds none (or only the leading
// escaped backslash of every bytea value's hexadecimal form), else into
// `*unescaped`, which must outlive the view. COPY TO writes \b \f \n \r
// \t \v for those characters and a backslash before a backslash (its
// octal and hexadecimal forms are read by COPY FROM only, never written); a
// backslash before any other character stands for that character.
std::string_view CopyFieldText(std::string_view field, std::string* unescaped);

// A parameter as libpq sends it.
struct PostgresqlParameter {
  bool is_null = true;
  bool binary = false;  // bytes go in binary format, everything else as text
  std::string data;
};

// The form of `value` as a parameter. Integers, decimals and texts go as
// text; floats in their shortest exact form ("NaN", "Infinity"); date-times
// as "YYYY-MM-DD HH:MM:SS.zzz" followed by the local zone's offset for that
// time ("+02:00"), which a timestamptz column turns into the right instant
// and timestamp, date and time columns ignore. Throws DatabaseError for a
// text holding a NUL character, which PostgreSQL cannot store.
PostgresqlParameter ParameterFromValue(const Value& value);

// Throws the DatabaseError of a text holding a NUL character, which no
// PostgreSQL text can hold.
[[noreturn]] void ThrowNulInText();

// Appends `value` to `*line` as one field of COPY's text format (COPY ...
// FROM STDIN), in the forms ParameterFromValue gives: NULL as \N; integers
// in decimal; floats in their shortest exact form ("NaN", "Infinity",
// "-Infinity"); texts and decimal texts with a backslash, tab, line feed
// and carriage return escaped (\\ \t \n \r), every other character as it
// is; bytes in bytea's hexadecimal form, its leading backslash escaped
// (\\x0aff); date-times as "YYYY-MM-DD HH:MM:SS.zzz" and the local zone's
// offset. Throws DatabaseError for a text holding a NUL character, which
// PostgreSQL cannot store; `*line` is then unchanged.
void AppendCopyField(const Value& value, std::string* line);

// AppendCopyField for a value of any length: a text or bytes value is
// encoded a slice at a time, and `flush` is called whenever `*line` holds
// `piece_bytes` or more (it sends and empties the line), so that a long
// value never sits in the line whole, encoded. The NUL check comes before
// anything is appended.
void AppendCopyFieldInPieces(const Value& value, std::string* line, size_t piece_bytes,
                             const std::function<void()>& flush);

}  // namespace brixa

#endif  // BRIXA_DB_POSTGRESQL_POSTGRESQL_TYPES_H_
