// The Firebird driver's conversions that need no database: scaled integers
// to decimal text, calendar arithmetic, the type table, the padding rule of
// CHAR columns, the database string and the connection parameter buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "db/firebird/firebird_session.h"
#include "db/firebird/firebird_types.h"
#include "util/error.h"

namespace brixa {
namespace {

// Each test feeds fixed inputs to the driver's free functions and compares what comes back,
// without opening a session. Most tests walk a table of rows in one loop, and the values streamed
// after << name the row that failed. The column tests instead build a FakeColumn, pass its XSQLVAR
// and a scratch string to FirebirdColumnValue, and check the returned Value before scratch is used
// again. No state is shared between tests, so their order does not matter.
TEST(FirebirdTypes, ScaledIntegersBecomeExactDecimalText) {
  const struct {
    // The lowest int64_t is a row because its magnitude, 9223372036854775808, does not fit the
    // signed type: negating it before printing the digits would overflow.
    int64_t unscaled;
    // A power of ten: the number is unscaled * 10^scale, so -1234 with -2 is -12.34 and 12 with 2
    // is 1200. Trailing zeros stay (0 with -4 gives "0.0000"), and -5 with -3 must keep its sign
    // although the whole part is zero.
    int scale;
    const char* expected;
  } rows[] = {
      {0, 0, "0"},
      {7, 0, "7"},
      {-1234, -2, "-12.34"},
      {5, -3, "0.005"},
      {-5, -3, "-0.005"},
      {0, -4, "0.0000"},
      {-123400, -4, "-12.3400"},
      {123456789012345678, -4, "12345678901234.5678"},
      {std::numeric_limits<int64_t>::min(), -4, "-922337203685477.5808"},
      {std::numeric_limits<int64_t>::max(), -18, "9.223372036854775807"},
      {12, 2, "1200"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ScaledIntegerText(row.unscaled, row.scale), row.expected)
        << row.unscaled << " scale " << row.scale;
  }
}

TEST(FirebirdTypes, DatesCountDaysFromNovember1858) {
  const struct {
    // Day 0 is 17 November 1858 and earlier days are negative. The rows reach from the first day
    // of year 1 to the last of 9999 in the Gregorian calendar, with no switch to the Julian one,
    // and 60369 lands on a leap day.
    ISC_DATE days;
    int year, month, day;
  } rows[] = {
      {0, 1858, 11, 17},     {-1, 1858, 11, 16},     {15018, 1899, 12, 30},
      {51544, 2000, 1, 1},   {60369, 2024, 2, 29},   {-678575, 1, 1, 1},
      {2973483, 9999, 12, 31},
  };
  for (const auto& row : rows) {
    const DateTime date = FirebirdDateToDateTime(row.days);
    EXPECT_EQ(date.year, row.year) << row.days;
    EXPECT_EQ(date.month, row.month) << row.days;
    EXPECT_EQ(date.day, row.day) << row.days;
    // The way back must give the same day number, so an error in either direction shows even where
    // the other is right.
    EXPECT_EQ(FirebirdDateFromDateTime(date), row.days);
  }
}

TEST(FirebirdTypes, TimesKeepMilliseconds) {
  const struct {
    // Counts tenths of a millisecond since midnight: 13:45:56 is 49556 seconds, or 495560000
    // units, and the remaining 7890 units are 789 ms.
    ISC_TIME units;
    int hour, minute, second, millisecond;
  } rows[] = {
      {0, 0, 0, 0, 0},
      {495567890, 13, 45, 56, 789},
      {863999999, 23, 59, 59, 999},  // the tenth of a millisecond is cut
      {10, 0, 0, 0, 1},
  };
  for (const auto& row : rows) {
    const DateTime time = FirebirdTimeToDateTime(row.units);
    EXPECT_EQ(time.hour, row.hour) << row.units;
    EXPECT_EQ(time.minute, row.minute) << row.units;
    EXPECT_EQ(time.second, row.second) << row.units;
    EXPECT_EQ(time.millisecond, row.millisecond) << row.units;
    // DateTime holds whole milliseconds, so the last digit is lost on the way back: 863999999
    // returns as 863999990, while 495567890 returns unchanged.
    EXPECT_EQ(FirebirdTimeFromDateTime(time), row.units - row.units % 10);
  }
  const ISC_TIMESTAMP stamp{60369, 495567890};
  const DateTime both = FirebirdTimestampToDateTime(stamp);
  EXPECT_EQ(FormatDateTimeText(both), "2024-02-29 13:45:56.789");
}

TEST(FirebirdTypes, ColumnTypesMapToFieldTypes) {
  const struct {
    // The low bit of sqltype only says that the column may be null, so the rows with + 1 must map
    // like the plain type. subtype is the character set for text columns and the kind of content
    // for blobs; a negative scale turns an integer column into a decimal.
    int sqltype, subtype, scale;
    FieldType expected;
  } rows[] = {
      {SQL_TEXT, kFirebirdCharsetUtf8, 0, FieldType::kString},
      {SQL_VARYING + 1, kFirebirdCharsetUtf8, 0, FieldType::kString},
      {SQL_TEXT, kFirebirdCharsetOctets, 0, FieldType::kBytes},
      {SQL_VARYING, kFirebirdCharsetOctets, 0, FieldType::kBytes},
      {SQL_SHORT, 0, 0, FieldType::kSmallint},
      {SQL_SHORT, 0, -2, FieldType::kDecimal},
      {SQL_LONG + 1, 0, 0, FieldType::kInteger},
      {SQL_LONG, 0, -3, FieldType::kDecimal},
      {SQL_INT64, 0, 0, FieldType::kLargeint},
      {SQL_INT64, 0, -4, FieldType::kDecimal},
      {SQL_FLOAT, 0, 0, FieldType::kFloat},
      {SQL_DOUBLE, 0, 0, FieldType::kFloat},
      {SQL_BOOLEAN, 0, 0, FieldType::kBoolean},
      {SQL_TYPE_DATE, 0, 0, FieldType::kDate},
      {SQL_TYPE_TIME, 0, 0, FieldType::kTime},
      {SQL_TIMESTAMP + 1, 0, 0, FieldType::kDateTime},
      {SQL_BLOB, 1, 0, FieldType::kMemo},
      {SQL_BLOB, 0, 0, FieldType::kBlob},
      {SQL_ARRAY, 0, 0, FieldType::kOther},
      {SQL_QUAD, 0, 0, FieldType::kOther},
  };
  for (const auto& row : rows) {
    // Comparing names makes a failure readable, and the std::string on one side ensures that text
    // is compared, not pointers.
    EXPECT_EQ(FieldTypeName(FirebirdFieldType(row.sqltype, row.subtype, row.scale)),
              std::string(FieldTypeName(row.expected)))
        << "sqltype " << row.sqltype << " subtype " << row.subtype << " scale " << row.scale;
  }
}

// A described column with its own buffers, as a fetch leaves it.
struct FakeColumn {
  // Points into data and indicator of this same object, so a copy would still refer to the
  // original's buffers. Zeroed at the start, which leaves sqlscale at 0 until a test sets it.
  XSQLVAR var{};
  char data[64] = {};
  // 0 means a value is present, -1 means null.
  short indicator = 0;

  // length is the declared sqllen and size the number of bytes supplied, at most 64. They may
  // differ: the VARCHAR column below declares 40 and supplies 5.
  FakeColumn(int sqltype, int subtype, int length, const void* bytes, size_t size) {
    // Sets the nullable bit, so that the indicator counts.
    var.sqltype = static_cast<short>(sqltype | 1);
    var.sqlsubtype = static_cast<short>(subtype);
    var.sqllen = static_cast<short>(length);
    var.sqldata = data;
    var.sqlind = &indicator;
    std::memcpy(data, bytes, size);
  }
};

TEST(FirebirdTypes, CharKeepsItsDeclaredLengthAndDropsBytePadding) {
  // CHAR(3) in UTF8 holds 12 bytes: "äb" and one blank of the value, then
  // blanks that only fill the byte length.
  const std::string utf8 = "\xc3\xa4" "b           ";
  FakeColumn utf8_column(SQL_TEXT, kFirebirdCharsetUtf8, 12, utf8.data(), 12);
  std::string scratch;
  const Value utf8_value = FirebirdColumnValue(utf8_column.var, &scratch);
  ASSERT_EQ(utf8_value.kind, Value::Kind::kText);
  // 12 bytes at up to 4 per character make 3 characters: "ä", "b" and one blank, 4 bytes in all;
  // the other 8 are dropped. The literal is split because "b" is a hex digit and would otherwise
  // extend the escape.
  EXPECT_EQ(std::string(utf8_value.text), "\xc3\xa4" "b ");

  // A single-byte character set keeps every byte.
  FakeColumn latin(SQL_TEXT, 0, 4, "ab  ", 4);
  EXPECT_EQ(std::string(FirebirdColumnValue(latin.var, &scratch).text), "ab  ");

  FakeColumn octets(SQL_TEXT, kFirebirdCharsetOctets, 3, "\0\xff ", 3);
  const Value bytes = FirebirdColumnValue(octets.var, &scratch);
  EXPECT_EQ(bytes.kind, Value::Kind::kBytes);
  // The explicit length is needed because the first byte is zero, which would end a plain C string
  // at once.
  EXPECT_EQ(std::string(bytes.text), std::string("\0\xff ", 3));

  // A VARYING value starts with a two-byte length, here 3 with the low byte first, followed by
  // that many bytes.
  const char varying[] = {3, 0, 'x', ' ', 'y'};
  FakeColumn varchar(SQL_VARYING, kFirebirdCharsetUtf8, 40, varying, sizeof varying);
  EXPECT_EQ(std::string(FirebirdColumnValue(varchar.var, &scratch).text), "x y");

  // The column's sqlind points here, so the same column turns null although its data still holds
  // "x y".
  varchar.indicator = -1;
  EXPECT_TRUE(FirebirdColumnValue(varchar.var, &scratch).is_null());
}

TEST(FirebirdTypes, NumbersKeepTheirWidthAndExactness) {
  std::string scratch;
  const int64_t big = std::numeric_limits<int64_t>::min();
  FakeColumn bigint(SQL_INT64, 0, 8, &big, sizeof big);
  Value value = FirebirdColumnValue(bigint.var, &scratch);
  ASSERT_EQ(value.kind, Value::Kind::kInteger);
  EXPECT_EQ(value.integer, big);

  const int16_t cents = -1234;
  FakeColumn numeric(SQL_SHORT, 0, 2, &cents, sizeof cents);
  // The scale alone turns this SQL_SHORT from an integer into decimal text.
  numeric.var.sqlscale = -2;
  value = FirebirdColumnValue(numeric.var, &scratch);
  ASSERT_EQ(value.kind, Value::Kind::kDecimal);
  EXPECT_EQ(std::string(value.text), "-12.34");

  const double third = 1.0 / 3.0;
  FakeColumn real(SQL_DOUBLE, 0, 8, &third, sizeof third);
  value = FirebirdColumnValue(real.var, &scratch);
  ASSERT_EQ(value.kind, Value::Kind::kFloat);
  // Compares the bits, so a detour through rounded text would fail.
  EXPECT_EQ(std::memcmp(&value.real, &third, sizeof third), 0);

  const unsigned char truth = 1;
  FakeColumn boolean(SQL_BOOLEAN, 0, 1, &truth, 1);
  value = FirebirdColumnValue(boolean.var, &scratch);
  ASSERT_EQ(value.kind, Value::Kind::kInteger);
  EXPECT_EQ(value.integer, 1);
}

TEST(FirebirdTypes, Utf8PrefixCountsCharactersNotBytes) {
  const struct {
    const char* text;
    // The limit is in characters but the result is in bytes: two characters of "äöx" take 4 bytes.
    // A limit beyond the end gives the whole length.
    size_t max_chars;
    size_t expected;
  } rows[] = {
      {"abc", 2, 2},
      {"abc", 5, 3},
      {"\xc3\xa4\xc3\xb6x", 2, 4},
      {"\xf0\x9f\x98\x80 ", 1, 4},
      {"", 3, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Utf8PrefixLength(row.text, row.max_chars), row.expected) << row.text;
  }
}

TEST(FirebirdSessionSettings, DatabaseStringNamesHostAndPortOnlyWhenSet) {
  const struct {
    const char* host;
    // Without a host the port is ignored; with a host, 0 leaves it out, and 3050 is still written
    // although it is Firebird's default.
    int port;
    const char* database;
    const char* expected;
  } rows[] = {
      {"", 0, "/data/brixa.fdb", "/data/brixa.fdb"},
      {"", 3050, "/data/brixa.fdb", "/data/brixa.fdb"},
      {"127.0.0.1", 0, "/data/brixa.fdb", "127.0.0.1:/data/brixa.fdb"},
      {"db.example", 3051, "/data/brixa.fdb", "db.example/3051:/data/brixa.fdb"},
      {"db.example", 3050, "brixa", "db.example/3050:brixa"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FirebirdDatabaseString(row.host, row.port, row.database), row.expected)
        << row.host << " " << row.port;
  }
}

TEST(FirebirdSessionSettings, ParameterBufferCarriesUserPasswordCharsetAndRole) {
  const std::string dpb = FirebirdDpb("SYSDBA", "pw", "ADMIN");
  // After the version byte, each entry is a tag, a one-byte length and the value. Starting from a
  // std::string makes every + append a character instead of adding numbers.
  const std::string expected = std::string(1, isc_dpb_version1) + char(isc_dpb_user_name) +
                               char(6) + "SYSDBA" + char(isc_dpb_password) + char(2) + "pw" +
                               char(isc_dpb_lc_ctype) + char(4) + "UTF8" +
                               char(isc_dpb_sql_role_name) + char(5) + "ADMIN";
  EXPECT_EQ(dpb, expected);
  // Empty settings are left out; the character set is always there.
  EXPECT_EQ(FirebirdDpb("", "", ""),
            std::string(1, isc_dpb_version1) + char(isc_dpb_lc_ctype) + char(4) + "UTF8");
  // A value too long for the buffer is refused without showing it.
  const std::string secret(300, 's');
  // The length byte reaches 255 at most, so 300 bytes cannot be encoded.
  try {
    FirebirdDpb("u", secret, "");
    FAIL() << "a 300-byte password was accepted";
  } catch (const DatabaseError& error) {
    // Searching for the first 20 characters also catches a message that quotes only part of the
    // password.
    EXPECT_EQ(std::string(error.what()).find(secret.substr(0, 20)), std::string::npos);
  }
}

}  // namespace
}  // namespace brixa
