// The TDS versions the driver speaks, DB-Library's column types mapped to
// the layer's FieldType, and the decoding of the values of a row, its date
// and time structures among them, into Value.
// DB-Library reports a column by its client type (dbcoltype) and size
// (dbcollen): nvarchar arrives as char, ntext as text, both already
// converted to UTF-8, so wide and narrow text cannot be told apart and both
// map to the narrow kinds; the (max) types arrive with the largest size
// (2^31-1) and map to the large kinds.
#ifndef BRIXA_DB_FREETDS_FREETDS_TYPES_H_
#define BRIXA_DB_FREETDS_FREETDS_TYPES_H_

#include <cstdint>
#include <optional>
#include <string>

#include "db/date_time.h"
#include "db/field_type.h"
#include "db/freetds/freetds_api.h"
#include "db/value.h"

namespace brixa {

// The values of DB-Library's DBVERSION_* constants. SQL Server speaks TDS
// 7.x, Sybase TDS 5.0.
enum class TdsVersion { kTds50 = 2, kTds70 = 4, kTds71 = 5, kTds72 = 6, kTds73 = 7, kTds74 = 8 };

// The version named by a text such as "7.3" ("5.0", "7.0" ... "7.4"); false
// when it names none.
bool ParseTdsVersion(const std::string& text, TdsVersion* version);

// TDS type codes as DB-Library reports them, including those that sybdb.h
// does not name.
namespace tds_type {
constexpr int kImage = 0x22, kText = 0x23, kUniqueIdentifier = 0x24, kVarBinary = 0x25,
              kIntN = 0x26, kVarChar = 0x27, kDate = 0x28, kTime = 0x29, kDateTime2 = 0x2A,
              kDateTimeOffset = 0x2B, kBinary = 0x2D, kChar = 0x2F, kInt1 = 0x30,
              kSybDate = 0x31, kBit = 0x32, kSybTime = 0x33, kInt2 = 0x34, kInt4 = 0x38,
              kDateTime4 = 0x3A, kReal = 0x3B, kMoney = 0x3C, kDateTime = 0x3D, kFloat = 0x3E,
              kSybUInt2 = 0x41, kSybUInt4 = 0x42, kSybUInt8 = 0x43, kNText = 0x63,
              kSybNVarChar = 0x67, kBitN = 0x68, kDecimal = 0x6A, kNumeric = 0x6C,
              kFloatN = 0x6D, kMoneyN = 0x6E, kDateTimeN = 0x6F, kMoney4 = 0x7A, kInt8 = 0x7F,
              kBigVarBinary = 0xA5, kBigVarChar = 0xA7, kBigBinary = 0xAD, kSybUniText = 0xAE,
              kBigChar = 0xAF, kSybBigDateTime = 0xBB, kSybBigTime = 0xBC, kSybLongBinary = 0xE1,
              kNVarChar = 0xE7, kNChar = 0xEF;
}  // namespace tds_type

// The FieldType of a column whose dbcoltype is `client_type` and dbcollen
// `client_size`.
FieldType FreeTdsFieldType(int client_type, int client_size);

// DBDATETIME: days since 1 January 1900 and 1/300 seconds since midnight;
// rounded to the millisecond.
DateTime DecodeTdsDateTime(int32_t days, uint32_t ticks);
// DBDATETIME4: days since 1 January 1900 and minutes since midnight.
DateTime DecodeTdsDateTime4(uint16_t days, uint16_t minutes);
// DBDATETIMEALL: days since 1 January 1900 (when `has_date`), the time of
// day in units of 100 ns (when `has_time`), truncated to the millisecond;
// without a date the day is 30 December 1899 (day number 0).
// With `has_offset`, the value is UTC (as the server keeps a
// datetimeoffset) and `*value` is its local time; false when that lies
// outside years 1 to 9999 (`*value` is then the UTC time).
bool DecodeTdsDateTimeAll(int32_t days, uint64_t time_100ns, bool has_date, bool has_time,
                          bool has_offset, DateTime* value);
// Sybase's date: days since 1 January 1900.
DateTime DecodeSybaseDate(int32_t days);

// A value of the current row as DB-Library holds it.
struct FreeTdsCell {
  int client_type;    // dbcoltype
  FieldType type;     // FreeTdsFieldType of the column
  const BYTE* data;   // dbdata: never null, a NULL has no cell
  DBINT length;       // dbdatlen
};

// The Value of `cell`. Integers, bits, floats, dates and times are read
// from their binary form; texts and bytes view the cell. A date-time with
// an offset whose local time lies outside years 1 to 9999 is kept as its
// UTC text. Every other type (money, decimals, GUIDs and whatever else) is
// converted by the library (dbconvert on `process`) to its own text form,
// exact for the decimal types: a decimal text in a kDecimal or kCurrency
// column, a text otherwise. Texts made here live in `*buffer` until it
// changes. nullopt when the library cannot convert the value.
std::optional<Value> DecodeFreeTdsCell(const FreeTdsApi& api, DBPROCESS* process,
                                       const FreeTdsCell& cell, std::string* buffer);

// Whether a column whose dbcoltype is `client_type` keeps `value` as it
// is: datetime keeps a second in 1/300 steps (rounding the rest to the
// nearest, .xx0, .xx3 or .xx7 of a millisecond), smalldatetime whole
// minutes; the other types are not judged here (true).
bool TdsDateTimeKeeps(int client_type, const DateTime& value);

// --- Parameters: how a bound value travels to the server ---

// The text of a date-time parameter: "YYYY-MM-DDTHH:MM:SS.mmm".
std::string FreeTdsDateTimeText(const DateTime& value);

// The text of a local date and time for a datetimeoffset column: the time
// with the machine's offset from UTC at that moment,
// "YYYY-MM-DDTHH:MM:SS.mmm+hh:mm". The server keeps its instant, which
// reads back (DecodeTdsDateTimeAll) as the same local time; a date-time
// parameter would be taken as UTC (offset +00:00).
std::string FreeTdsDateTimeOffsetText(const DateTime& local);

// The type that declares a parameter of `kind` (holding `integer`, or the
// text or bytes `text`) for sp_executesql at `version`: int or bigint by
// the value, float, varbinary or (longer) image / varbinary(max), datetime
// or datetime2(3), nvarchar(4000) or (longer) ntext / nvarchar(max); on
// TDS 5.0 (Sybase) varchar(255) and text, varbinary(255) and image.
std::string FreeTdsParameterType(Value::Kind kind, int64_t integer, const std::string& text,
                                 TdsVersion version);

// The DB-Library type in which a text travels as an RPC parameter:
// DB-Library cuts an nvarchar value to 4000 characters (a TDS 5.0 varchar
// to 255 bytes), so longer ones go as ntext or text, which it sends whole.
int FreeTdsRpcTextType(const std::string& text, TdsVersion version);

// The longest bytes that travel as varbinary at `version`.
size_t FreeTdsMaxBinary(TdsVersion version);

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_TYPES_H_
