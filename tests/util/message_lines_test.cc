/*
 * Feeds a table of message texts to IndentContinuationLines and compares each result with the text
 * expected.
 */
#include "util/message_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace brixa {
namespace {

TEST(MessageLinesTest, ContinuationLinesBeginWithABlank) {
  // "\r\n" counts as one break and a lone "\r" as another, so the windows row has two continuation
  // lines; breaks at the end are dropped.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"one line", "one line"},
      {"", ""},
      {"*** in database main ***\nPage 3: btreeInitPage() returns error code 11",
       "*** in database main ***\n Page 3: btreeInitPage() returns error code 11"},
      {"already\n indented\n  twice", "already\n indented\n  twice"},
      {"windows\r\nline\rbreaks", "windows\n line\n breaks"},
      {"empty\n\nline", "empty\n \n line"},
      {"trailing breaks\n\r\n", "trailing breaks"},
      {"\nleading break", "\n leading break"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IndentContinuationLines(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace brixa
