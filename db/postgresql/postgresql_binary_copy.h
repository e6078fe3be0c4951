// COPY's binary format, as the PostgreSQL table writer sends rows in it: a
// header, then per row the number of fields and each field as a 32-bit
// length (-1 for NULL) and the type's binary form, then a trailer; every
// number in network byte order.
//
// The server reads a binary field with the type's receive function, which
// skips the parsing of text (numbers, date-times) and the unescaping of
// COPY's text format. It is used only where the binary form stores exactly
// what the text form (AppendCopyField, postgresql_types.h) would: the same
// integer, the same double bit for bit, the same characters and bytes, the
// same date-time. The receive functions check lengths (varchar(n)),
// encodings and typmods as the input functions do. A value of any other
// kind for its column (a text for an integer column, say) is left to the
// text form, whose reading the server judges as always.
#ifndef BRIXA_DB_POSTGRESQL_POSTGRESQL_BINARY_COPY_H_
#define BRIXA_DB_POSTGRESQL_POSTGRESQL_BINARY_COPY_H_

#include <libpq-fe.h>

#include <cstdint>
#include <string>

#include "db/value.h"

namespace brixa {

// How a column's values are written in the binary format.
enum class BinaryColumn {
  kNone,         // a type written in text form only
  kInt2,         // smallint
  kInt4,         // integer
  kInt8,         // bigint
  kFloat8,       // double precision
  kCharacters,   // text, varchar(n), char(n), json: the UTF-8 bytes
  kBytea,        // the bytes
  kDate,         // days since 2000-01-01
  kTimestamp,    // microseconds since 2000-01-01 00:00, local time as it is
  kTimestamptz,  // microseconds since 2000-01-01 00:00 UTC
};

// The binary form of columns of type `type`.
BinaryColumn BinaryColumnFor(Oid type);

// The start of a binary COPY's data ("PGCOPY\n\377\r\n\0", no flags, no
// header extension), and its end.
void AppendBinaryCopyHeader(std::string* out);
void AppendBinaryCopyTrailer(std::string* out);

// The start of a row of `fields` fields.
void AppendBinaryRowStart(int fields, std::string* out);

// Whether `value` goes into a column of form `column` in binary form:
// false for the pairs the text form is left to (see above), and for
// integers outside the column's range, which the server then refuses in
// its own words. A text holding a NUL character goes in binary form and
// AppendBinaryField throws as the text form does.
bool TakesBinary(const Value& value, BinaryColumn column);

// Appends `value` (TakesBinary for `column`) as one field. A text or byte
// value's bytes come after its length; with `with_bytes` false they are
// left for the caller to send (a long value goes out straight from where
// it lies). Throws DatabaseError for a text that holds a NUL character,
// appending nothing.
void AppendBinaryField(const Value& value, BinaryColumn column, std::string* out,
                       bool with_bytes = true);

}  // namespace brixa

#endif  // BRIXA_DB_POSTGRESQL_POSTGRESQL_BINARY_COPY_H_
