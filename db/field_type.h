// Column types as the database layer reports them. Every driver maps its
// server's types to these; the server-to-SQLite copy decides by them how a
// value travels.
#ifndef BRIXA_DB_FIELD_TYPE_H_
#define BRIXA_DB_FIELD_TYPE_H_

namespace brixa {

enum class FieldType {
  kUnknown,     // a type the layer cannot name: not transferred
  kString,      // text (char, varchar, text in servers that stream it whole)
  kWideString,  // wide text (nchar, nvarchar): arrives as UTF-8 as well
  kSmallint,    // 16-bit integer
  kInteger,     // 32-bit integer
  kLargeint,    // 64-bit integer (and unsigned 32-bit)
  kBoolean,     // arrives as 0 or 1
  kFloat,       // floating point
  kCurrency,    // money types
  kDate,        // date only
  kTime,        // time of day only
  kDateTime,    // date and time (timestamps, time-zone-aware ones in local time)
  kDecimal,     // numeric/decimal: exact decimal text
  kBytes,       // fixed or variable length bytes
  kBlob,        // binary large object
  kMemo,        // text large object
  kWideMemo,    // wide text large object (ntext, nvarchar(max))
  kGuid,        // uniqueidentifier and the like: not transferred
  kOther,       // arrays, structured types, cursors...: not transferred
};

// A short English name of the type, for messages and tests.
const char* FieldTypeName(FieldType type);

// Whether values of `type` are dates, times or date-times.
bool IsDateOrTime(FieldType type);

}  // namespace brixa

#endif  // BRIXA_DB_FIELD_TYPE_H_
