/*
 * Checks the text form of GUIDs in two steps: fixed bytes must give an exact text, and generated
 * GUIDs, which cannot be predicted, must fit the pattern and differ from each other.
 */
#include "schema/guid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace brixa {
namespace {

TEST(SchemaGuidTest, FormatsSixteenBytesAsBracedUpperCaseGroups) {
  struct Case {
    std::array<uint8_t, 16> bytes;
    const char* expected;
  };
  // The bytes appear in the order given, with no swapping inside the first three groups: 00 11 22
  // 33 starts the text as 00112233.
  const Case cases[] = {
      {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
        0xFF},
       "{00112233-4455-6677-8899-AABBCCDDEEFF}"},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
        0x0C},
       "{DEADBEEF-0102-0304-0506-0708090A0B0C}"},
      {{}, "{00000000-0000-0000-0000-000000000000}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatGuidText(c.bytes), c.expected);
  }
}

// The form of every generated GUID: 38 characters, braces, dashes after the
// groups 8-4-4-4, upper-case hexadecimal digits elsewhere, version 4 and the
// RFC 4122 variant; and no two alike.
TEST(SchemaGuidTest, NewGuidTextIsARandomVersionFourGuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string guid = NewGuidText();
    ASSERT_EQ(guid.size(), 38u) << guid;
    EXPECT_EQ(guid.front(), '{') << guid;
    EXPECT_EQ(guid.back(), '}') << guid;
    for (size_t p = 1; p < 37; ++p) {
      if (p == 9 || p == 14 || p == 19 || p == 24) {
        EXPECT_EQ(guid[p], '-') << guid << " at " << p;
      } else {
        const char c = guid[p];
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))
            << guid << " at " << p;
      }
    }
    EXPECT_EQ(guid[15], '4') << guid;
    // Position 20 opens the fourth group. The variant fixes its top two bits at binary 10 and
    // leaves two free, so the digit runs from 8 (1000) to B (1011).
    EXPECT_NE(std::string("89AB").find(guid[20]), std::string::npos) << guid;
    EXPECT_TRUE(seen.insert(guid).second) << "repeated " << guid;
  }
}

}  // namespace
}  // namespace brixa
