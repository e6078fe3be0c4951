// The owned values of an edited row: they hand their text over on a move
// and own a copy on a copy.
#include "db/owned_value.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace brixa {
namespace {

TEST(OwnedValueTest, MovingKeepsTheTextAndEmptiesTheSource) {
  // Short texts live inside the string object, long ones outside it.
  for (const std::string& text : {std::string("short"), std::string(1000, 'L')}) {
    for (Value value : {Value::Text(text), Value::Bytes(text), Value::Decimal(text)}) {
      OwnedValue source(value);
      OwnedValue moved(std::move(source));
      EXPECT_EQ(moved.value().kind, value.kind);
      EXPECT_EQ(moved.value().text, text);
      EXPECT_TRUE(source.value().is_null());  // NOLINT(bugprone-use-after-move)
      OwnedValue assigned(Value::Integer(1));
      assigned = std::move(moved);
      EXPECT_EQ(assigned.value().text, text);
      // The view is the object's own memory, not the memory it moved from.
      OwnedValue copy(assigned);
      EXPECT_NE(copy.value().text.data(), assigned.value().text.data());
      EXPECT_EQ(copy.value().text, text);
    }
  }
}

}  // namespace
}  // namespace brixa
