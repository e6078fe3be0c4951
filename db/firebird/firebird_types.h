// Firebird's column types, as an XSQLDA describes them, mapped to the
// layer's FieldType, and the values of a fetched row turned into Value with
// full fidelity: integers at full width, scaled integers (NUMERIC/DECIMAL)
// as exact decimal text, doubles bit-exact, booleans 0/1, dates and times
// with their milliseconds, text as UTF-8 (CHAR padding kept to the declared
// length). BLOB values are read by the cursor, which owns the handles.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_TYPES_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_TYPES_H_

#include <ibase.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "db/date_time.h"
#include "db/field_type.h"
#include "db/value.h"

namespace brixa {

// Character set ids of Firebird that the driver tells apart.
inline constexpr int kFirebirdCharsetOctets = 1;
inline constexpr int kFirebirdCharsetUnicodeFss = 3;
inline constexpr int kFirebirdCharsetUtf8 = 4;

// The type of a column described as `sqltype` (the NULL flag bit ignored),
// `subtype` (BLOB sub_type, or the character set of text) and `scale`.
FieldType FirebirdFieldType(int sqltype, int subtype, int scale);

// The declared type of a column for ColumnInfo::declared_type, such as
// "VARCHAR(40)", "NUMERIC(scale -2)", "BLOB SUB_TYPE 1".
std::string FirebirdTypeName(const XSQLVAR& var);

// The exact decimal text of the scaled integer `unscaled` * 10^`scale`:
// (-1234, -2) -> "-12.34", (5, -3) -> "0.005", (7, 0) -> "7".
std::string ScaledIntegerText(int64_t unscaled, int scale);

// Calendar conversions. ISC_DATE counts days from 17 November 1858,
// ISC_TIME ten-thousandths of a second from midnight (milliseconds kept,
// the last digit cut).
DateTime FirebirdDateToDateTime(ISC_DATE date);
DateTime FirebirdTimeToDateTime(ISC_TIME time);  // the date part stays 1899-12-30
DateTime FirebirdTimestampToDateTime(const ISC_TIMESTAMP& timestamp);
ISC_DATE FirebirdDateFromDateTime(const DateTime& value);
ISC_TIME FirebirdTimeFromDateTime(const DateTime& value);

// The value of a fetched column that is no BLOB. Text, byte and decimal
// values are views into the column's data or into `*scratch`, valid until
// either changes. Types without a value form (arrays) give NULL.
Value FirebirdColumnValue(const XSQLVAR& var, std::string* scratch);

// The length in bytes of `text` once cut after `max_chars` UTF-8
// characters (the whole length when it has no more).
size_t Utf8PrefixLength(std::string_view text, size_t max_chars);

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_TYPES_H_
