// The MySQL/MariaDB column types as the database layer reports them, the
// decoding of one value from the form in which it arrives (the text form of
// the text protocol, or a cell fetched from a prepared statement's result),
// and the encoding of the values bound to a prepared statement's
// parameters.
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

// How a column of a prepared statement's result is fetched: DOUBLE and
// FLOAT in their binary form (the library's text form of them is rounded),
// integers and dates in theirs (the library would print them, and the
// cursor parse them back), everything else as text. A date that reads as
// no date (a year 0, a month 13) is fetched once more as text, which it
// then stays.
enum class MysqlFetchForm { kText, kDouble, kFloat, kInteger, kDate };

// The form in which the values of a column decoded as `decode` are fetched.
MysqlFetchForm MysqlFetchFormOf(MysqlDecode decode);

// Whether a DATE or DATETIME fetched in its binary form names no date (year
// 0, a field out of its range): such a value is fetched again as its text,
// which DecodeMysqlText keeps.
bool MysqlDateNeedsText(const MYSQL_TIME& time);

// The value of a non-NULL cell of a prepared statement's result, of
// `column` fetched in `form`. The cell holds the bytes of the long long
// (kInteger; an unsigned column's value as its bits), double (kDouble) or
// float (kFloat) fetched, the bytes of the MYSQL_TIME of a date (kDate), or
// a text: of kText, or of a date that names no date, which is always
// shorter than a MYSQL_TIME. An unsigned integer above INT64_MAX gives its
// exact decimal text (in `scratch`); a date reads as DecodeMysqlText reads
// it (NULL for a zero month or day); texts decode as there.
Value DecodeMysqlFetchedCell(const MysqlColumn& column, MysqlFetchForm form,
                             std::string_view cell, std::string* scratch);

// The double a FLOAT shows as: the shortest decimal text of the float read
// as a double (0.1f gives 0.1), as the text protocol delivers it.
double WidenMysqlFloat(float value);

// A value bound to a parameter of a prepared statement, in memory of its
// own: sent as `type`, held in the member of that type (texts, bytes and
// decimal texts in `bytes`, `length` long).
struct MysqlParameter {
  enum_field_types type = MYSQL_TYPE_NULL;
  long long integer = 0;
  double real = 0;
  std::string bytes;
  MYSQL_TIME time{};
  unsigned long length = 0;
};

// The type in which a value of `kind` is sent (see EncodeMysqlParameter).
enum_field_types MysqlParameterType(Value::Kind kind);

// A local date-time as a DATETIME's MYSQL_TIME.
MYSQL_TIME ToMysqlTime(const DateTime& value);

// Puts `value` into `parameter`, whose memory serves bind after bind:
// integers as BIGINT, floats as DOUBLE, texts as strings, bytes as BLOB,
// decimal texts as DECIMAL, date-times as DATETIME (local date and time, as
// DATETIME columns hold them), NULL as NULL.
void EncodeMysqlParameter(const Value& value, MysqlParameter* parameter);

// The description of `parameter` for mysql_stmt_bind_param, pointing at its
// memory, which must stay in place until the statement has run.
MYSQL_BIND MysqlParameterBind(MysqlParameter* parameter);

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_TYPES_H_
