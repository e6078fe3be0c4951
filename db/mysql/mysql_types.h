// The MySQL/MariaDB column types as the database layer reports them, and
// the decoding of one value from the text form in which the server (text
// protocol) or the client library (binary results fetched as strings)
// delivers it.
//
// Rules: TINYINT(1) and BIT(1) are booleans; unsigned INT and every BIGINT
// are 64-bit integers, and a BIGINT UNSIGNED above the signed 64-bit range
// arrives as exact decimal text rather than wrapping; DECIMAL is exact
// decimal text; FLOAT and DOUBLE are doubles (the server's text form of a
// DOUBLE reads back to the same bits); strings and BLOBs of the binary
// character set are bytes, all others UTF-8 text; DATE, DATETIME and TIME
// are local date-times, TIMESTAMP arrives in UTC (the session's time zone is
// "+00:00") and is converted to local time; zero dates are NULL.
#ifndef BRIXA_DB_MYSQL_MYSQL_TYPES_H_
#define BRIXA_DB_MYSQL_MYSQL_TYPES_H_

#include <mysql.h>

#include <string>
#include <string_view>

#include "db/backend.h"

namespace brixa {

// How the values of a column are decoded.
enum class MysqlDecode {
  kSigned,     // decimal integer text
  kUnsigned,   // unsigned decimal text; above INT64_MAX kept as decimal text
  kBoolean,    // TINYINT(1): integer text
  kBits,       // BIT(n): n bits as big-endian bytes
  kFloat,      // FLOAT: decimal text, read as double
  kDouble,     // DOUBLE: decimal text, read as double
  kDecimal,    // exact decimal text
  kText,       // UTF-8 text
  kBytes,      // bytes
  kDate,       // "YYYY-MM-DD"
  kDateTime,   // "YYYY-MM-DD HH:MM:SS[.ffffff]", local
  kTimestamp,  // as kDateTime, in UTC
  kTime,       // "[-]H..H:MM:SS[.ffffff]"
};

struct MysqlColumn {
  ColumnInfo info;
  MysqlDecode decode = MysqlDecode::kText;
};

// The description of a result field: name, FieldType, a type name such as
// "BIGINT UNSIGNED" or "VARBINARY", and how to decode its values.
MysqlColumn DescribeMysqlField(const MYSQL_FIELD& field);

// The value of a non-NULL cell of `column` given as `text`. Texts, bytes and
// decimal texts of the result view `text` (or `scratch`, which the caller
// keeps per column until the next row). Text that does not parse as the
// column's type is given back as text rather than dropped.
Value DecodeMysqlText(const MysqlColumn& column, std::string_view text, std::string* scratch);

// The same for values of the binary protocol. An integer column's value
// (an unsigned one as its bits): an integer, or the exact decimal text (in
// `scratch`) of an unsigned value above INT64_MAX. A DATE or DATETIME that
// DecodeMysqlText would read as a date, or as NULL (a zero month or day).
Value DecodeMysqlInteger(const MysqlColumn& column, long long value, std::string* scratch);
Value DecodeMysqlDate(const MYSQL_TIME& time);
// Whether a DATE or DATETIME of the binary protocol names no date (year 0, a
// field out of its range): such a value is read as its text, which
// DecodeMysqlText keeps.
bool MysqlDateNeedsText(const MYSQL_TIME& time);

// The double a FLOAT shows as: the shortest decimal text of the float read
// as a double (0.1f gives 0.1), as the text protocol delivers it.
double WidenMysqlFloat(float value);

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_TYPES_H_
