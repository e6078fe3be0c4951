/*
 * Checks ParseIntegerText through two tables: accepted texts with their 32-bit values, and refused
 * texts, which must leave the output untouched.
 */
#include "util/integer_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace brixa {
namespace {

// A sign comes before the base prefix, as in "-$10". Prefixed digits may fill all 32 bits and
// wrap: "$FFFFFFFF" is 4294967295, read as -1, while the same number in decimal is refused.
TEST(IntegerText, AcceptsEveryBaseSignAndLeadingBlank) {
  const struct {
    const char* text;
    int32_t expected;
  } kCases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"  \t42", 42},
      {"+7", 7},
      {"-7", -7},
      {" -12", -12},
      {"$1F", 31},
      {"$ff", 255},
      {"0x1F", 31},
      {"0X1f", 31},
      {"x10", 16},
      {"X10", 16},
      {"-$10", -16},
      {"&17", 15},
      {"%101", 5},
      {"-%11", -3},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"&37777777777", -1},
  };
  for (const auto& c : kCases) {
    // No case expects 12345, so a success that stores nothing shows up.
    int32_t value = 12345;
    EXPECT_TRUE(ParseIntegerText(c.text, &value)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
}

TEST(IntegerText, RefusesMalformedAndOversizedTextsLeavingTheValue) {
  // "$100000000" needs 33 bits; "&8" and "%2" hold digits outside their base.
  const char* kCases[] = {
      "",  " ",   "+",   "-",    "$",  "0x",       "x",           "&",          "%",
      "abc", "true", "12a", "12 ", "1.5", "1e3",   "- 5",         "+-5",        "0b101",
      "&8", "%2", "$G", "2147483648", "-2147483649", "$100000000", "99999999999999999999",
      "4294967295",
  };
  for (const char* text : kCases) {
    int32_t value = 12345;
    EXPECT_FALSE(ParseIntegerText(text, &value)) << '"' << text << '"';
    EXPECT_EQ(value, 12345) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace brixa
