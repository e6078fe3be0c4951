// The PostgreSQL driver's type mapping and error texts, without a server.
#include "db/postgresql/postgresql_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "db/postgresql/postgresql_error.h"
#include "tests/support/scoped_time_zone.h"
#include "util/error.h"

namespace brixa {
namespace {

// The zone of the local-time cases: one hour east of UTC, two in summer.
constexpr const char* kTestZone = "XST-1XDT,M3.5.0,M10.5.0/3";

// A value in one comparable line: kind and content, floats by their bits.
std::string Describe(const Value& value) {
  char text[128];
  switch (value.kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kInteger:
      return "int:" + std::to_string(value.integer);
    case Value::Kind::kFloat: {
      uint64_t bits;
      // Copies the bits out so that values equal under == but stored differently, such as 0.0 and
      // -0.0, give different lines. 0.1 becomes float:3fb999999999999a.
      std::memcpy(&bits, &value.real, sizeof bits);
      std::snprintf(text, sizeof text, "float:%016llx", static_cast<unsigned long long>(bits));
      return text;
    }
    case Value::Kind::kText:
      return "text:" + std::string(value.text);
    case Value::Kind::kDecimal:
      return "dec:" + std::string(value.text);
    case Value::Kind::kBytes: {
      std::string hex = "bytes:";
      // The unsigned type matters: a byte 0xff held in a signed char would be widened to a
      // negative int and printed as ffffffff instead of ff.
      for (unsigned char c : value.text) {
        std::snprintf(text, sizeof text, "%02x", c);
        hex += text;
      }
      return hex;
    }
    case Value::Kind::kDateTime: {
      const DateTime& d = value.date_time;
      std::snprintf(text, sizeof text, "date:%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month,
                    d.day, d.hour, d.minute, d.second, d.millisecond);
      return text;
    }
  }
  // Reached only by a kind that the switch does not list; the question mark then matches no
  // expected text.
  return "?";
}

// Lets the tables below state an expected double as a number while the comparison is still made on
// its bits.
std::string FloatBits(double number) { return Describe(Value::Float(number)); }

TEST(PostgresqlTypesTest, ReadsEveryKnownTypeFromItsTextForm) {
  testing::ScopedTimeZone zone(kTestZone);
  // Fractions are cut, not rounded: 23:59:59.999999 on 31 December stays .999 and does not slip
  // into the next year. A time of 24:00:00 becomes midnight of the following day, 1899-12-31. For
  // the +05:30 case, 23:30 is 18:00 UTC, which is 20:00 in the zone's summer time. The bytea form
  // without the \x prefix is read too, with a doubled backslash giving 5c and \001 giving 01.
  struct Case {
    Oid oid;
    std::string text;
    std::string expected;
  } cases[] = {
      {kPgInt2, "-32768", "int:-32768"},
      {kPgInt4, "2147483647", "int:2147483647"},
      {kPgInt8, "-9223372036854775808", "int:-9223372036854775808"},
      {kPgInt8, "9223372036854775807", "int:9223372036854775807"},
      {kPgOid, "4294967295", "int:4294967295"},
      {kPgBool, "t", "int:1"},
      {kPgBool, "f", "int:0"},
      {kPgFloat8, "0.1", FloatBits(0.1)},
      {kPgFloat8, "-0", FloatBits(-0.0)},
      {kPgFloat8, "4.9406564584124654e-324", FloatBits(4.9406564584124654e-324)},
      {kPgFloat8, "1.7976931348623157e+308", FloatBits(1.7976931348623157e+308)},
      {kPgFloat8, "Infinity", FloatBits(std::numeric_limits<double>::infinity())},
      {kPgFloat8, "-Infinity", FloatBits(-std::numeric_limits<double>::infinity())},
      // A float4 keeps the decimal value it shows, not its binary neighbour.
      {kPgFloat4, "0.1", FloatBits(0.1)},
      {kPgNumeric, "-12345678901234567890.1234", "dec:-12345678901234567890.1234"},
      {kPgNumeric, "Infinity", FloatBits(std::numeric_limits<double>::infinity())},
      {kPgText, "Grüße 😀", "text:Grüße 😀"},
      {kPgVarchar, "", "text:"},
      {kPgUuid, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "text:a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {kPgJsonb, "{\"a\": 1}", "text:{\"a\": 1}"},
      {kPgBytea, "\\x00ff7f0a", "bytes:00ff7f0a"},
      {kPgBytea, "\\x", "bytes:"},
      {kPgBytea, "a\\\\b\\001", "bytes:615c6201"},
      {kPgDate, "2024-02-29", "date:2024-02-29 00:00:00.000"},
      {kPgDate, "0001-01-01", "date:0001-01-01 00:00:00.000"},
      {kPgDate, "0044-03-15 BC", "text:0044-03-15 BC"},
      {kPgDate, "infinity", "null"},
      {kPgDate, "-infinity", "null"},
      {kPgDate, "10000-01-01", "text:10000-01-01"},
      {kPgTime, "13:45:07.123456", "date:1899-12-30 13:45:07.123"},
      {kPgTime, "00:00:00", "date:1899-12-30 00:00:00.000"},
      {kPgTime, "24:00:00", "date:1899-12-31 00:00:00.000"},
      {kPgTimestamp, "2023-12-31 23:59:59.999999", "date:2023-12-31 23:59:59.999"},
      {kPgTimestamp, "1899-12-30 00:00:00", "date:1899-12-30 00:00:00.000"},
      {kPgTimestamp, "infinity", "null"},
      {kPgTimestamp, "2000-01-01 00:00:00 BC", "text:2000-01-01 00:00:00 BC"},
      // Time-zone-aware values arrive in UTC and become local time.
      {kPgTimestamptz, "2024-01-15 10:30:00.5+00", "date:2024-01-15 11:30:00.500"},
      {kPgTimestamptz, "2024-07-15 23:30:00+00", "date:2024-07-16 01:30:00.000"},
      {kPgTimestamptz, "2024-07-15 23:30:00+05:30", "date:2024-07-15 20:00:00.000"},
      {kPgTimestamptz, "-infinity", "null"},
      // An instant whose local time lies after 9999 stays the server's text.
      {kPgTimestamptz, "9999-12-31 23:30:00+00", "text:9999-12-31 23:30:00+00"},
      // Types the layer does not name still arrive as their text.
      {1186, "1 day 02:00:00", "text:1 day 02:00:00"},
  };
  for (const Case& c : cases) {
    // The buffer is the caller's, and it stays alive until Describe has made a string of its own
    // from the value.
    std::string buffer;
    EXPECT_EQ(Describe(ValueFromText(c.oid, c.text, &buffer)), c.expected)
        << "type " << TypeNameForOid(c.oid) << " text \"" << c.text << "\"";
  }
}

TEST(PostgresqlTypesTest, ReadsMoneyInAnyLocalesForm) {
  // Comma and point swap roles between locales, so the number of fraction digits is passed in:
  // 1.234,50 with 2 digits gives 1234.50, while 1,235 with 0 digits gives 1235. Both a minus sign
  // and parentheses mean a negative amount. The longest case has more digits than a double can
  // keep.
  struct Case {
    std::string text;
    int fraction_digits;
    std::string expected;
  } cases[] = {
      {"-$1,234.50", 2, "dec:-1234.50"}, {"($1,234.50)", 2, "dec:-1234.50"},
      {"1.234,50 €", 2, "dec:1234.50"},  {"$0.07", 2, "dec:0.07"},
      {"-$0.07", 2, "dec:-0.07"},        {"¥1,235", 0, "dec:1235"},
      {"0.005 BD", 3, "dec:0.005"},      {"-$92,233,720,368,547,758.08", 2,
                                          "dec:-92233720368547758.08"},
  };
  for (const Case& c : cases) {
    std::string buffer;
    EXPECT_EQ(Describe(ValueFromText(kPgMoney, c.text, &buffer, c.fraction_digits)), c.expected)
        << c.text;
  }
  std::string buffer;
  // A currency sign without a digit is an error and must not pass as zero.
  EXPECT_THROW(ValueFromText(kPgMoney, "$", &buffer, 2), DatabaseError);
}

TEST(PostgresqlTypesTest, NumericNotANumberIsAFloat) {
  std::string buffer;
  Value value = ValueFromText(kPgNumeric, "NaN", &buffer);
  // The kind is asserted first, as real only means something for a float. The check then uses
  // isnan, because a NaN is not equal even to itself and its bits are not fixed.
  ASSERT_EQ(value.kind, Value::Kind::kFloat);
  EXPECT_TRUE(std::isnan(value.real));
}

TEST(PostgresqlTypesTest, RejectsTextsNotOfTheirTypesForm) {
  // Each text is close to a valid one: a bool must be t or f, hex digits must come in pairs, a
  // timestamp needs its time and a timestamptz its offset. 25:00:00 is refused, although 24:00:00
  // is accepted in the reading test.
  struct Case {
    Oid oid;
    const char* text;
  } cases[] = {
      {kPgInt4, "12x"},       {kPgInt8, ""},           {kPgBool, "true"},
      {kPgFloat8, "1,5"},     {kPgBytea, "\\x0"},      {kPgBytea, "\\xzz"},
      {kPgDate, "2024/01/01"}, {kPgTimestamp, "2024-01-01"}, {kPgTime, "25:00:00"},
      {kPgTimestamptz, "2024-01-01 10:00:00"},
  };
  for (const Case& c : cases) {
    std::string buffer;
    EXPECT_THROW(ValueFromText(c.oid, c.text, &buffer), DatabaseError)
        << "type " << TypeNameForOid(c.oid) << " text \"" << c.text << "\"";
  }
}

TEST(PostgresqlTypesTest, MapsTypeOidsToFieldTypes) {
  // An oid maps to the 64-bit kind because its largest value, 4294967295, does not fit a signed
  // 32-bit integer. The last two entries have no named constant and fall to kOther.
  struct Case {
    Oid oid;
    FieldType expected;
  } cases[] = {
      {kPgInt2, FieldType::kSmallint},    {kPgInt4, FieldType::kInteger},
      {kPgInt8, FieldType::kLargeint},    {kPgOid, FieldType::kLargeint},
      {kPgBool, FieldType::kBoolean},     {kPgFloat4, FieldType::kFloat},
      {kPgFloat8, FieldType::kFloat},     {kPgNumeric, FieldType::kDecimal},
      {kPgMoney, FieldType::kCurrency},   {kPgText, FieldType::kString},
      {kPgVarchar, FieldType::kString},   {kPgBpchar, FieldType::kString},
      {kPgName, FieldType::kString},      {kPgBytea, FieldType::kBlob},
      {kPgDate, FieldType::kDate},        {kPgTime, FieldType::kTime},
      {kPgTimestamp, FieldType::kDateTime}, {kPgTimestamptz, FieldType::kDateTime},
      {kPgUuid, FieldType::kGuid},        {kPgJson, FieldType::kString},
      {kPgJsonb, FieldType::kString},     {1186 /* interval */, FieldType::kOther},
      {1007 /* int4[] */, FieldType::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldTypeForOid(c.oid), c.expected) << TypeNameForOid(c.oid);
  }
  EXPECT_EQ(TypeNameForOid(kPgTimestamptz), "timestamptz");
  // A type without a known name is still identified by its number, so error texts and test
  // messages can point to it.
  EXPECT_EQ(TypeNameForOid(1186), "oid 1186");
}

TEST(PostgresqlTypesTest, GivesParametersTheirSentForm) {
  testing::ScopedTimeZone zone(kTestZone);
  // One date on each side of the clock change: the same zone must give +01:00 for January and
  // +02:00 for July. The 5 milliseconds must be padded to .005, as .5 would mean 500.
  DateTime winter{2024, 1, 15, 10, 30, 0, 5};
  DateTime summer{2024, 7, 15, 23, 59, 59, 999};
  // Only bytes go in binary form. The smallest 64-bit integer is written as a subtraction because
  // 9223372036854775808 alone does not fit a long long. The Bytes case passes its length, or the
  // NUL inside would end it after one character.
  struct Case {
    Value value;
    bool is_null;
    bool binary;
    std::string data;
  } cases[] = {
      {Value::Null(), true, false, ""},
      {Value::Integer(-9223372036854775807LL - 1), false, false, "-9223372036854775808"},
      {Value::Float(0.1), false, false, "0.1"},
      {Value::Float(-0.0), false, false, "-0"},
      {Value::Float(std::numeric_limits<double>::infinity()), false, false, "Infinity"},
      {Value::Text("it's'; DROP TABLE x; --"), false, false, "it's'; DROP TABLE x; --"},
      {Value::Decimal("-12.3400"), false, false, "-12.3400"},
      {Value::Bytes(std::string_view("a\0b", 3)), false, true, std::string("a\0b", 3)},
      {Value::Date(winter), false, false, "2024-01-15 10:30:00.005+01:00"},
      {Value::Date(summer), false, false, "2024-07-15 23:59:59.999+02:00"},
  };
  for (const Case& c : cases) {
    PostgresqlParameter parameter = ParameterFromValue(c.value);
    EXPECT_EQ(parameter.is_null, c.is_null) << c.data;
    EXPECT_EQ(parameter.binary, c.binary) << c.data;
    EXPECT_EQ(parameter.data, c.data);
  }
  // NaN is checked apart from the table: any spelling that strtod reads as NaN will do here.
  EXPECT_TRUE(std::isnan(std::strtod(
      ParameterFromValue(Value::Float(std::nan(""))).data.c_str(), nullptr)));
}

TEST(PostgresqlTypesTest, RefusesTextWithNulCharacter) {
  // PostgreSQL text cannot contain a NUL. The value must be refused, not silently shortened to its
  // first letter; the same three characters are accepted as Bytes in the test above.
  EXPECT_THROW(ParameterFromValue(Value::Text(std::string_view("a\0b", 3))), DatabaseError);
}

TEST(PostgresqlTypesTest, GivesCopyFieldsTheirTextForm) {
  testing::ScopedTimeZone zone(kTestZone);
  const double infinity = std::numeric_limits<double>::infinity();
  // Backslashes are doubled, so a text of backslash and N cannot be taken for NULL, nor backslash
  // and point for the end of the data. Bytes begin with two backslashes because COPY removes one
  // and leaves the \x that introduces bytea's hex form. Backspace, form feed and vertical tab go
  // through as they are. Years are padded to four digits, so 987 is sent as 0987.
  const struct {
    Value value;
    std::string field;
  } cases[] = {
      {Value::Null(), "\\N"},
      {Value::Integer(-9223372036854775807LL - 1), "-9223372036854775808"},
      {Value::Integer(9223372036854775807LL), "9223372036854775807"},
      {Value::Float(0.1), "0.1"},
      {Value::Float(-0.0), "-0"},
      {Value::Float(1e-300), "1e-300"},
      {Value::Float(infinity), "Infinity"},
      {Value::Float(-infinity), "-Infinity"},
      {Value::Float(std::nan("")), "NaN"},
      {Value::Decimal("-12.3400"), "-12.3400"},
      {Value::Text(""), ""},
      {Value::Text("tab\tlf\ncr\r\\N back\\slash \b\f\v \u00e4\U0001F600"),
       "tab\\tlf\\ncr\\r\\\\N back\\\\slash \b\f\v \u00e4\U0001F600"},
      {Value::Text("\\."), "\\\\."},
      {Value::Bytes(std::string_view("\0\xff\\\n", 4)), "\\\\x00ff5c0a"},
      {Value::Bytes(""), "\\\\x"},
      {Value::Date(DateTime{2024, 1, 15, 10, 30, 0, 5}), "2024-01-15 10:30:00.005+01:00"},
      {Value::Date(DateTime{2024, 7, 15, 23, 59, 59, 999}), "2024-07-15 23:59:59.999+02:00"},
      {Value::Date(DateTime{987, 1, 2, 0, 0, 0, 0}), "0987-01-02 00:00:00.000+01:00"},
  };
  for (const auto& c : cases) {
    // The line already holds an earlier field and its tab, which shows that the function appends
    // and leaves what is there alone.
    std::string line = "x\t";
    AppendCopyField(c.value, &line);
    EXPECT_EQ(line, "x\t" + c.field) << Describe(c.value);
    // In pieces of a few bytes: the same field, no piece much over the size.
    std::string sent;
    line = "x\t";
    // With a piece size of 5 the longer fields are handed over in several parts. The callback
    // takes the line's content and must empty it, or the same bytes would be sent twice.
    AppendCopyFieldInPieces(c.value, &line, 5, [&] {
      EXPECT_LE(line.size(), 5u + 2u + 2u * 3u) << Describe(c.value);
      sent += line;
      line.clear();
    });
    // The last part is not handed to the callback but stays in the line for the caller, so the
    // whole field is what was sent plus what remains.
    EXPECT_EQ(sent + line, "x\t" + c.field) << Describe(c.value);
  }
  std::string line = "x\t";
  EXPECT_THROW(AppendCopyField(Value::Text(std::string_view("a\0b", 3)), &line), DatabaseError);
  // A refused value must leave the line as it was, without half a field behind it.
  EXPECT_EQ(line, "x\t");
  // The NUL comes after 40 characters, well past the piece size. The callback fails the test if it
  // runs at all, so the whole value has to be checked before its first piece goes out; pieces
  // already sent could not be taken back.
  const std::string long_nul = std::string(40, 'a') + '\0';
  EXPECT_THROW(AppendCopyFieldInPieces(Value::Text(long_nul), &line, 5, [] { FAIL(); }),
               DatabaseError);
  EXPECT_EQ(line, "x\t");
}

TEST(PostgresqlTypesTest, LocalOffsetFollowsDaylightSaving) {
  // In this notation a positive offset lies west of UTC, the reverse of the sign the function
  // returns. The zone is 3:30 behind UTC in winter and 2:30 behind in summer, so the results are
  // -12600 and -9000 seconds. The half hour catches code that counts in whole hours.
  testing::ScopedTimeZone zone("YST+3:30YDT,M3.2.0,M11.1.0");
  EXPECT_EQ(LocalUtcOffsetSeconds(DateTime{2024, 1, 10, 12, 0, 0, 0}), -(3 * 3600 + 1800));
  EXPECT_EQ(LocalUtcOffsetSeconds(DateTime{2024, 7, 10, 12, 0, 0, 0}), -(2 * 3600 + 1800));
}

TEST(PostgresqlErrorTest, FormatsCodeTextAndDetailOnOneLine) {
  // Line breaks at the end are dropped and those inside become spaces, so that the message fits on
  // one line. A detail follows in parentheses, an empty code is left out together with its space,
  // and a wholly empty report still says unknown error.
  struct Case {
    const char* sqlstate;
    const char* primary;
    const char* detail;
    const char* expected;
  } cases[] = {
      {"42P01", "relation \"x\" does not exist", "",
       "PostgreSQL error 42P01: relation \"x\" does not exist"},
      {"23505", "duplicate key value\n", "Key (id)=(1) already exists.",
       "PostgreSQL error 23505: duplicate key value (Key (id)=(1) already exists.)"},
      {"", "server closed the connection\nunexpectedly\n", "",
       "PostgreSQL error: server closed the connection unexpectedly"},
      {"", "", "", "PostgreSQL error: unknown error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPostgresqlError(c.sqlstate, c.primary, c.detail), c.expected);
  }
}

}  // namespace
}  // namespace brixa
