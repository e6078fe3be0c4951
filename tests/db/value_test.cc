#include "db/value.h"
#include "tests/support/date_time_at.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(ValueTest, DayNumbersOfEachKind) {
  const struct {
    Value value;
    double day_number;
  } rows[] = {
      {Value::Null(), 0},
      {Value::Date(At(1900, 1, 1, 6)), 2.25},
      {Value::Float(45351.5), 45351.5},
      {Value::Integer(3), 3},
      {Value::Text("1900-01-01 06:00:00"), 2.25},
      {Value::Text("not a date"), 0},
      {Value::Decimal("2.5"), 2.5},
  };
  for (const auto& row : rows) EXPECT_EQ(ValueAsDayNumber(row.value), row.day_number)
      << ValueAsText(row.value);
}

}  // namespace
}  // namespace brixa
