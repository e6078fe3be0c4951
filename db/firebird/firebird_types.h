// Firebird's column types, as an XSQLDA describes them, mapped to the
// layer's FieldType; the XSQLDA itself, owned with the buffers its
// variables point to; the values of a fetched row turned into Value with
// full fidelity: integers at full width, scaled integers (NUMERIC/DECIMAL)
// as exact decimal text, doubles bit-exact, booleans 0/1, dates and times
// with their milliseconds, text as UTF-8 (CHAR padding kept to the declared
// length); and each parameter Value put in the form it is sent in. BLOB
// values are read and written by the statement and its cursor, which own
// the handles.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_TYPES_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_TYPES_H_

#include <ibase.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// An XSQLDA, the classic API's description of a statement's columns or
// parameters, owned together with the data and NULL-indicator buffers its
// variables point to.
class FirebirdSqlda {
 public:
  // An XSQLDA with room for `capacity` variables (at least one).
  explicit FirebirdSqlda(int capacity = 1);

  XSQLDA* get() { return reinterpret_cast<XSQLDA*>(memory_.get()); }
  const XSQLDA* get() const { return reinterpret_cast<const XSQLDA*>(memory_.get()); }
  int capacity() const { return get()->sqln; }
  // The number of variables the statement has (after a describe).
  int count() const { return get()->sqld; }
  XSQLVAR& var(int index) { return get()->sqlvar[index]; }
  const XSQLVAR& var(int index) const { return get()->sqlvar[index]; }

  // Points every variable at a data buffer of its described size (VARCHAR
  // with its length word) and at a NULL indicator, for fetching.
  void AllocateBuffers();

  // Gives variable `index` a data buffer of at least `bytes` bytes, aligned
  // for any scalar, and returns it.
  char* Buffer(int index, size_t bytes);
  // The NULL indicator of variable `index`.
  short* Indicator(int index) { return &indicators_[static_cast<size_t>(index)]; }

 private:
  std::unique_ptr<char[]> memory_;
  std::vector<std::vector<int64_t>> buffers_;
  std::vector<short> indicators_;
};

// The description that isc_dsql_describe_bind gave a parameter; binding
// changes the XSQLVAR to the form the value is sent in.
struct FirebirdParameterType {
  short sqltype;
  short subtype;
  short scale;
  short length;
};

// The longest text a parameter may carry outside a BLOB.
inline constexpr size_t kMaxFirebirdTextParameter = std::numeric_limits<ISC_SHORT>::max();

// Sets variable `index` of `input` to send `value` (a text no longer than
// kMaxFirebirdTextParameter bytes) to a parameter declared `declared` that
// is no BLOB, or NULL to any parameter. Each value goes in the form closest to
// what it is; the server converts it to the declared type (text to numbers
// and dates, integers to scaled NUMERIC, timestamps to DATE or TIME). A
// text points at `value`'s own memory, which must stay until the statement
// has run; other values are copied into the variable's buffer.
void EncodeFirebirdParameter(const Value& value, const FirebirdParameterType& declared, int index,
                             FirebirdSqlda* input);

// Sets variable `index` of `input` to send the BLOB `id`, written before,
// to a BLOB parameter declared `declared`.
void EncodeFirebirdBlobParameter(const ISC_QUAD& id, const FirebirdParameterType& declared,
                                 int index, FirebirdSqlda* input);

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_TYPES_H_
