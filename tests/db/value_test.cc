#include "db/value.h"
#include "tests/support/date_time_at.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace brixa {
namespace {

using testing::At;

TEST(ValueTest, TextOfEachKind) {
  const struct {
    Value value;
    const char* text;
  } rows[] = {
      {Value::Null(), ""},
      {Value::Integer(-9223372036854775807LL - 1), "-9223372036854775808"},
      {Value::Float(0.1), "0.1"},
      {Value::Float(1e-300), "1e-300"},
      {Value::Float(100), "100"},
      {Value::Float(-2.5), "-2.5"},
      {Value::Float(1.0 / 3), "0.3333333333333333"},
      {Value::Text("abc"), "abc"},
      {Value::Decimal("-12.3400"), "-12.3400"},
      {Value::Date(At(2024, 2, 29, 13)), "2024-02-29 13:00:00"},
  };
  for (const auto& row : rows) EXPECT_EQ(ValueAsText(row.value), row.text);
}

TEST(ValueTest, FloatTextReadsBackExactly) {
  for (double value : {0.1, 1e-300, 1.7976931348623157e308, 5e-324, 123456.789, -0.0}) {
    const std::string text = ValueAsText(Value::Float(value));
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(ValueTest, NumbersOfEachKind) {
  const struct {
    Value value;
    int64_t integer;
    double real;
  } rows[] = {
      {Value::Null(), 0, 0},
      {Value::Integer(42), 42, 42},
      {Value::Float(-2.75), -2, -2.75},
      {Value::Float(std::nan("")), 0, std::nan("")},
      {Value::Float(1e300), std::numeric_limits<int64_t>::max(), 1e300},
      {Value::Text(" 17 "), 17, 17},
      {Value::Text("9223372036854775807"), 9223372036854775807LL, 9223372036854775807.0},
      {Value::Text("2.5e1"), 25, 25},
      {Value::Text("abc"), 0, 0},
      {Value::Decimal("-12.3400"), -12, -12.34},
      {Value::Date(At(1900, 1, 1, 12)), 2, 2.5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ValueAsText(row.value));
    EXPECT_EQ(ValueAsInteger(row.value), row.integer);
    if (std::isnan(row.real)) {
      EXPECT_TRUE(std::isnan(ValueAsFloat(row.value)));
    } else {
      EXPECT_EQ(ValueAsFloat(row.value), row.real);
    }
  }
}

TEST(ValueTest, DatesOfEachKindAndNoneInvented) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const std::string padded = std::string(100, ' ') + "2020-01-01";
  const struct {
    Value value;
    bool names_a_date;
    DateTime date_time;
  } rows[] = {
      {Value::Date(At(1900, 1, 1, 6)), true, At(1900, 1, 1, 6)},
      {Value::Float(2.25), true, At(1900, 1, 1, 6)},
      {Value::Integer(3), true, At(1900, 1, 2)},
      {Value::Decimal("2.5"), true, At(1900, 1, 1, 12)},
      {Value::Float(-693593), true, At(1, 1, 1)},
      {Value::Float(2958465.5), true, At(9999, 12, 31, 12)},
      {Value::Text(" 1900-01-01 06:00:00 "), true, At(1900, 1, 1, 6)},
      {Value::Bytes("1900-01-01T06:00"), true, At(1900, 1, 1, 6)},
      // No day 0 for what names no date.
      {Value::Null(), false, {}},
      {Value::Float(kNaN), false, {}},
      {Value::Float(kInf), false, {}},
      {Value::Float(-kInf), false, {}},
      {Value::Float(1e10), false, {}},
      {Value::Float(2958466), false, {}},
      {Value::Integer(-693594), false, {}},
      {Value::Decimal("99999999999999999999"), false, {}},
      {Value::Text("not a date"), false, {}},
      {Value::Text("01.02.2020 10:00"), false, {}},
      {Value::Text("-01:00:00"), false, {}},
      {Value::Text("45000"), false, {}},
      {Value::Text("0044-03-15 BC"), false, {}},
      {Value::Text("10000-01-01"), false, {}},
      {Value::Text(padded), true, At(2020, 1, 1)},
  };
  for (const auto& row : rows) {
    DateTime read;
    EXPECT_EQ(ValueAsDateTime(row.value, &read), row.names_a_date) << ValueAsText(row.value);
    if (row.names_a_date) {
      EXPECT_EQ(read, row.date_time) << ValueAsText(row.value);
    }
  }
}

}  // namespace
}  // namespace brixa
