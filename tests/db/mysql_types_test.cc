// The MySQL/MariaDB type mapping and value decoding, without a server.
#include "db/mysql/mysql_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "db/date_time.h"
#include "db/mysql/mysql_error.h"
#include "db/mysql/mysql_session.h"
#include "tests/support/date_time_at.h"

namespace brixa {
namespace {

// Builds a column description as the client library would deliver it, so the mapping can be tested
// without a server. The name points at a string literal, which lives for the whole program, so the
// returned copy stays valid inside the tables of the tests.
MYSQL_FIELD Field(enum_field_types type, unsigned int flags, unsigned int charset,
                  unsigned long length) {
  MYSQL_FIELD field;
  // MYSQL_FIELD is a plain C struct with more members than are set here; zeroing it keeps the
  // others from holding random values that the mapping might read.
  std::memset(&field, 0, sizeof field);
  field.name = const_cast<char*>("C");
  field.name_length = 1;
  field.type = type;
  field.flags = flags;
  field.charsetnr = charset;
  field.length = length;
  return field;
}

// The character set separates types that share a server type: MYSQL_TYPE_BLOB with kUtf8mb4 is
// TEXT, with kBinary (and BINARY_FLAG) a BLOB. Numbers and dates carry kBinary too, so it does not
// mean bytes by itself.
constexpr unsigned int kBinary = 63;
constexpr unsigned int kUtf8mb4 = 45;

// An unsigned column takes the next wider type, since SMALLINT UNSIGNED reaches 65535 and a signed
// 16-bit integer ends at 32767. BIGINT UNSIGNED has no wider integer, so it stays kLargeint and
// gets a decoding of its own. A length of 1 turns TINYINT and BIT into booleans.
TEST(MysqlTypes, FieldTypesByServerType) {
  struct Row {
    const char* what;
    MYSQL_FIELD field;
    FieldType type;
    // Kept apart from the type because one field type can arrive in different forms: TINYINT(1)
    // and BIT(1) are both kBoolean, but the first comes as a digit and the second as a raw byte.
    MysqlDecode decode;
  } rows[] = {
      {"TINYINT(1)", Field(MYSQL_TYPE_TINY, 0, kBinary, 1), FieldType::kBoolean,
       MysqlDecode::kBoolean},
      {"TINYINT(4)", Field(MYSQL_TYPE_TINY, 0, kBinary, 4), FieldType::kSmallint,
       MysqlDecode::kSigned},
      {"BIT(1)", Field(MYSQL_TYPE_BIT, UNSIGNED_FLAG, kBinary, 1), FieldType::kBoolean,
       MysqlDecode::kBits},
      {"BIT(8)", Field(MYSQL_TYPE_BIT, UNSIGNED_FLAG, kBinary, 8), FieldType::kLargeint,
       MysqlDecode::kBits},
      {"SMALLINT", Field(MYSQL_TYPE_SHORT, 0, kBinary, 6), FieldType::kSmallint,
       MysqlDecode::kSigned},
      {"SMALLINT UNSIGNED", Field(MYSQL_TYPE_SHORT, UNSIGNED_FLAG, kBinary, 5),
       FieldType::kInteger, MysqlDecode::kSigned},
      {"INT", Field(MYSQL_TYPE_LONG, 0, kBinary, 11), FieldType::kInteger, MysqlDecode::kSigned},
      {"INT UNSIGNED", Field(MYSQL_TYPE_LONG, UNSIGNED_FLAG, kBinary, 10), FieldType::kLargeint,
       MysqlDecode::kSigned},
      {"BIGINT", Field(MYSQL_TYPE_LONGLONG, 0, kBinary, 20), FieldType::kLargeint,
       MysqlDecode::kSigned},
      {"BIGINT UNSIGNED", Field(MYSQL_TYPE_LONGLONG, UNSIGNED_FLAG, kBinary, 20),
       FieldType::kLargeint, MysqlDecode::kUnsigned},
      {"FLOAT", Field(MYSQL_TYPE_FLOAT, 0, kBinary, 12), FieldType::kFloat, MysqlDecode::kFloat},
      {"DOUBLE", Field(MYSQL_TYPE_DOUBLE, 0, kBinary, 22), FieldType::kFloat,
       MysqlDecode::kDouble},
      {"DECIMAL", Field(MYSQL_TYPE_NEWDECIMAL, 0, kBinary, 20), FieldType::kDecimal,
       MysqlDecode::kDecimal},
      {"VARCHAR", Field(MYSQL_TYPE_VAR_STRING, 0, kUtf8mb4, 400), FieldType::kString,
       MysqlDecode::kText},
      {"CHAR", Field(MYSQL_TYPE_STRING, 0, kUtf8mb4, 40), FieldType::kString, MysqlDecode::kText},
      {"VARBINARY", Field(MYSQL_TYPE_VAR_STRING, BINARY_FLAG, kBinary, 10), FieldType::kBytes,
       MysqlDecode::kBytes},
      {"TEXT", Field(MYSQL_TYPE_BLOB, BLOB_FLAG, kUtf8mb4, 262140), FieldType::kMemo,
       MysqlDecode::kText},
      {"LONGBLOB", Field(MYSQL_TYPE_BLOB, BLOB_FLAG | BINARY_FLAG, kBinary, 4294967295),
       FieldType::kBlob, MysqlDecode::kBytes},
      {"DATE", Field(MYSQL_TYPE_DATE, 0, kBinary, 10), FieldType::kDate, MysqlDecode::kDate},
      {"DATETIME", Field(MYSQL_TYPE_DATETIME, 0, kBinary, 23), FieldType::kDateTime,
       MysqlDecode::kDateTime},
      {"TIMESTAMP", Field(MYSQL_TYPE_TIMESTAMP, 0, kBinary, 23), FieldType::kDateTime,
       MysqlDecode::kTimestamp},
      {"TIME", Field(MYSQL_TYPE_TIME, 0, kBinary, 14), FieldType::kTime, MysqlDecode::kTime},
      {"YEAR", Field(MYSQL_TYPE_YEAR, UNSIGNED_FLAG, kBinary, 4), FieldType::kSmallint,
       MysqlDecode::kSigned},
      {"GEOMETRY", Field(MYSQL_TYPE_GEOMETRY, BINARY_FLAG, kBinary, 4294967295),
       FieldType::kOther, MysqlDecode::kBytes},
  };
  for (const Row& row : rows) {
    MysqlColumn column = DescribeMysqlField(row.field);
    EXPECT_EQ(column.info.type, row.type) << row.what << ": " << FieldTypeName(column.info.type);
    EXPECT_EQ(column.decode, row.decode) << row.what;
    EXPECT_EQ(column.info.name, "C") << row.what;
  }
}

// Sets just the decoding and leaves the rest of the column at its defaults, which is all the
// decoding tests below vary.
MysqlColumn ColumnOf(MysqlDecode decode) {
  MysqlColumn column;
  column.decode = decode;
  return column;
}

using testing::At;

// Expected results at the edges: kUnsigned gives an integer up to 9223372036854775807 and a
// decimal from one more on. Bits are read with the highest byte first, so bytes 1 and 2 give 1 *
// 256 + 2 = 258. A zero month or day gives null, while year 0 with a real month and day stays
// text. Times count from 1899-12-30, so 36:00:00 is noon of the 31st, and a negative time stays
// text.
TEST(MysqlTypes, DecodesTextForms) {
  struct Row {
    MysqlDecode decode;
    // A view with a length, because the BIT value 0 is a single NUL byte, which a plain C string
    // would show as empty.
    std::string_view text;
    Value::Kind kind;
    // Compared for kInteger alone; rows of another kind leave it 0.
    int64_t integer;
    const char* as_text;  // kText, kBytes, kDecimal
    // Holds milliseconds at most: further digits are cut, not rounded, so .999999 gives 999 and
    // the second does not carry over into the year 2000. A short fraction is filled up, so .5
    // gives 500.
    DateTime date;        // kDateTime
  } rows[] = {
      {MysqlDecode::kSigned, "-9223372036854775808", Value::Kind::kInteger,
       std::numeric_limits<int64_t>::min(), "", {}},
      {MysqlDecode::kSigned, "2147483648", Value::Kind::kInteger, 2147483648LL, "", {}},
      {MysqlDecode::kBoolean, "1", Value::Kind::kInteger, 1, "", {}},
      {MysqlDecode::kBoolean, "0", Value::Kind::kInteger, 0, "", {}},
      {MysqlDecode::kUnsigned, "9223372036854775807", Value::Kind::kInteger,
       std::numeric_limits<int64_t>::max(), "", {}},
      {MysqlDecode::kUnsigned, "9223372036854775808", Value::Kind::kDecimal, 0,
       "9223372036854775808", {}},
      {MysqlDecode::kUnsigned, "18446744073709551615", Value::Kind::kDecimal, 0,
       "18446744073709551615", {}},
      {MysqlDecode::kBits, "\x01", Value::Kind::kInteger, 1, "", {}},
      {MysqlDecode::kBits, std::string_view("\0", 1), Value::Kind::kInteger, 0, "", {}},
      {MysqlDecode::kBits, "\x01\x02", Value::Kind::kInteger, 258, "", {}},
      {MysqlDecode::kBits, "\xff\xff\xff\xff\xff\xff\xff\xff", Value::Kind::kDecimal, 0,
       "18446744073709551615", {}},
      {MysqlDecode::kDecimal, "-12.3400", Value::Kind::kDecimal, 0, "-12.3400", {}},
      {MysqlDecode::kDecimal, "12345678901234567890.123456789", Value::Kind::kDecimal, 0,
       "12345678901234567890.123456789", {}},
      {MysqlDecode::kText, "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80", Value::Kind::kText, 0,
       "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80", {}},
      {MysqlDecode::kBytes, "\x01\xff", Value::Kind::kBytes, 0, "\x01\xff", {}},
      {MysqlDecode::kDate, "2024-02-29", Value::Kind::kDateTime, 0, "", At(2024, 2, 29)},
      {MysqlDecode::kDate, "0000-00-00", Value::Kind::kNull, 0, "", {}},
      {MysqlDecode::kDate, "2024-00-00", Value::Kind::kNull, 0, "", {}},
      {MysqlDecode::kDate, "0000-03-15", Value::Kind::kText, 0, "0000-03-15", {}},
      {MysqlDecode::kDateTime, "2024-01-02 03:04:05", Value::Kind::kDateTime, 0, "",
       At(2024, 1, 2, 3, 4, 5)},
      {MysqlDecode::kDateTime, "2024-01-02 03:04:05.678", Value::Kind::kDateTime, 0, "",
       At(2024, 1, 2, 3, 4, 5, 678)},
      {MysqlDecode::kDateTime, "1999-12-31 23:59:59.999999", Value::Kind::kDateTime, 0, "",
       At(1999, 12, 31, 23, 59, 59, 999)},
      {MysqlDecode::kDateTime, "2024-01-02 03:04:05.5", Value::Kind::kDateTime, 0, "",
       At(2024, 1, 2, 3, 4, 5, 500)},
      {MysqlDecode::kDateTime, "0000-00-00 00:00:00", Value::Kind::kNull, 0, "", {}},
      {MysqlDecode::kTimestamp, "0000-00-00 00:00:00", Value::Kind::kNull, 0, "", {}},
      {MysqlDecode::kTime, "12:34:56.789", Value::Kind::kDateTime, 0, "",
       At(1899, 12, 30, 12, 34, 56, 789)},
      {MysqlDecode::kTime, "00:00:00", Value::Kind::kDateTime, 0, "", At(1899, 12, 30)},
      {MysqlDecode::kTime, "36:00:00", Value::Kind::kDateTime, 0, "",
       At(1899, 12, 31, 12, 0, 0)},
      {MysqlDecode::kTime, "-01:00:00", Value::Kind::kText, 0, "-01:00:00", {}},
  };
  for (const Row& row : rows) {
    // The text of a value is a view, so the string handed to the decoder is declared before the
    // value and lives until the checks are done.
    std::string scratch;
    Value value = DecodeMysqlText(ColumnOf(row.decode), row.text, &scratch);
    // Fatal, since the switch below reads the member that belongs to the expected kind, which
    // means nothing in a value of another kind.
    ASSERT_EQ(value.kind, row.kind) << "'" << row.text << "'";
    switch (row.kind) {
      case Value::Kind::kInteger:
        EXPECT_EQ(value.integer, row.integer) << row.text;
        break;
      case Value::Kind::kText:
      case Value::Kind::kBytes:
      case Value::Kind::kDecimal:
        // The expected side is a C string and ends at its first NUL, so a row added here needs a
        // text without one.
        EXPECT_EQ(std::string(value.text), row.as_text) << row.text;
        break;
      case Value::Kind::kDateTime:
        EXPECT_EQ(value.date_time, row.date) << row.text << " gave "
                                             << FormatDateTimeText(value.date_time);
        break;
      // A null has nothing more to compare; its kind was checked above.
      default:
        break;
    }
  }
}

// Decimal text must give the nearest double, down to the smallest denormal (5e-324) and up to the
// largest finite value. A FLOAT sent as 0.1 must give the double 0.1, not the widened float
// 0.10000000149011612.
TEST(MysqlTypes, DoublesAndFloatsKeepTheirValue) {
  struct Row {
    MysqlDecode decode;
    const char* text;
    double expected;
  } rows[] = {
      {MysqlDecode::kDouble, "0.1", 0.1},
      {MysqlDecode::kDouble, "1e-300", 1e-300},
      {MysqlDecode::kDouble, "1.7976931348623157e308", 1.7976931348623157e308},
      {MysqlDecode::kDouble, "5e-324", 4.9406564584124654e-324},
      {MysqlDecode::kDouble, "0.000012345678901234568", 1.2345678901234568e-5},
      {MysqlDecode::kDouble, "-123456789.12345679", -123456789.12345679},
      {MysqlDecode::kFloat, "0.1", 0.1},
  };
  for (const Row& row : rows) {
    std::string scratch;
    Value value = DecodeMysqlText(ColumnOf(row.decode), row.text, &scratch);
    ASSERT_EQ(value.kind, Value::Kind::kFloat) << row.text;
    // Compares the bits, so not even a difference in the last digit passes.
    EXPECT_EQ(std::memcmp(&value.real, &row.expected, sizeof(double)), 0)
        << row.text << " gave " << value.real;
  }
  // A FLOAT read through the binary protocol shows as its shortest text.
  EXPECT_EQ(WidenMysqlFloat(0.1f), 0.1);
  // 3.25 is exact in binary, so widening must leave it unchanged.
  EXPECT_EQ(WidenMysqlFloat(3.25f), 3.25);
  EXPECT_EQ(WidenMysqlFloat(1e-7f), 1e-7);
}

// The expected value comes from UtcToLocal instead of a fixed hour, so the test holds in whatever
// time zone the machine runs.
TEST(MysqlTypes, TimestampsAreConvertedFromUtc) {
  std::string scratch;
  Value value = DecodeMysqlText(ColumnOf(MysqlDecode::kTimestamp), "2024-07-01 12:00:00.250",
                                &scratch);
  DateTime expected;
  // Fatal, because a failed conversion would leave no usable value to compare with.
  ASSERT_TRUE(UtcToLocal(At(2024, 7, 1, 12, 0, 0, 250), &expected));
  ASSERT_EQ(value.kind, Value::Kind::kDateTime);
  EXPECT_EQ(value.date_time, expected) << FormatDateTimeText(value.date_time);
}

// Text that does not fit the column's decoding is handed on unchanged, neither raised as an error
// nor turned into null, so the reader still sees what the server sent.
TEST(MysqlTypes, UnparsableTextIsKeptAsText) {
  for (MysqlDecode decode : {MysqlDecode::kSigned, MysqlDecode::kUnsigned, MysqlDecode::kDouble,
                             MysqlDecode::kDate, MysqlDecode::kDateTime, MysqlDecode::kTime}) {
    std::string scratch;
    Value value = DecodeMysqlText(ColumnOf(decode), "n/a", &scratch);
    ASSERT_EQ(value.kind, Value::Kind::kText) << static_cast<int>(decode);
    EXPECT_EQ(value.text, "n/a");
  }
}

// The state goes in parentheses after the code.
TEST(MysqlErrors, MessageKeepsCodeStateAndText) {
  EXPECT_EQ(MysqlErrorMessage(1146, "42S02", "Table 'a.b' doesn't exist"),
            "MySQL error 1146 (42S02): Table 'a.b' doesn't exist");
  EXPECT_EQ(MysqlErrorMessage(2003, "HY000", "Can't connect"),
            "MySQL error 2003 (HY000): Can't connect");
  // SQLSTATE 00000 stands for success and would mislead in an error, so it is left out, as is a
  // null state. An empty text becomes "unknown error".
  EXPECT_EQ(MysqlErrorMessage(2006, "00000", "gone"), "MySQL error 2006: gone");
  EXPECT_EQ(MysqlErrorMessage(1, nullptr, ""), "MySQL error 1: unknown error");
}

// The flag chooses how letter case counts: false adds BINARY, which compares byte by byte, and
// true leaves the comparison to the collation. The name travels as a bound value, so quotes in it
// cannot end the statement's text, and DATABASE() limits the search to the session's current
// database.
TEST(MysqlCatalogueStatement, AsksInformationSchemaWithTheNameBound) {
  EXPECT_EQ(TableExistsStatement(false),
            "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
            "TABLE_NAME LIKE BINARY ?");
  EXPECT_EQ(TableExistsStatement(true),
            "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
            "TABLE_NAME LIKE ?");
}

}  // namespace
}  // namespace brixa
