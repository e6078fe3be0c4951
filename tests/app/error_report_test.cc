/*
 * Checks the text FormatErrorReport builds, both from a given place, kind and message and from an
 * exception object. Tables and exact strings fix the layout, and separate cases fix the length
 * limit. The exception form is compared with the same layout, so both forms must stay in step.
 */
#include "app/error_report.h"

#include <gtest/gtest.h>

#include "util/error.h"

namespace brixa {
namespace {

// The place is printed as 16 upper-case hex digits with leading zeros. A dot is added only where
// the message does not end in one, trailing line ends are dropped first, and an empty message also
// loses the colon and line break.
TEST(ErrorReport, AddressKindMessageAndFinalDot) {
  const struct {
    uint64_t place;
    const char* kind;
    const char* message;
    const char* expected;
  } kCases[] = {
      {0, "Exception", "Invalid option at position 1: \"z\"",
       "Exception at 0000000000000000: Exception:\nInvalid option at position 1: \"z\"."},
      {0xABCDEF0123456789ULL, "FileError", "cannot open x",
       "Exception at ABCDEF0123456789: FileError:\ncannot open x."},
      {0x1FULL, "DatabaseError", "ends with a dot.",
       "Exception at 000000000000001F: DatabaseError:\nends with a dot."},
      {0, "Exception", "", "Exception at 0000000000000000: Exception."},
      // A reason of several lines: its further lines begin with a blank.
      {0x2AULL, "DatabaseError", "first line\nsecond line\n",
       "Exception at 000000000000002A: DatabaseError:\nfirst line\n second line."},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatErrorReport(c.place, c.kind, c.message), c.expected) << c.message;
  }
}

TEST(ErrorReport, CutTo255BytesWithoutSplittingACharacter) {
  const std::string head = "Exception at 0000000000000000: Exception:\n";
  std::string long_report = FormatErrorReport(0, "Exception", std::string(400, 'm'));
  // The head is 42 bytes, leaving 213 of the 400 letters. The closing dot falls to the cut.
  EXPECT_EQ(long_report, head + std::string(kMaxErrorReportLength - head.size(), 'm'));

  // "ä" is two bytes; placed across the limit it is dropped whole.
  std::string message(kMaxErrorReportLength - head.size() - 1, 'm');
  // With 212 letters before it, this character would take bytes 255 and 256, so the result ends at
  // 254 bytes.
  message += "\xC3\xA4tail";
  std::string cut = FormatErrorReport(0, "Exception", message);
  EXPECT_EQ(cut, head + std::string(kMaxErrorReportLength - head.size() - 1, 'm'));

  // Exactly 255 bytes with the appended dot stay whole.
  std::string fits(kMaxErrorReportLength - head.size() - 1, 'f');
  EXPECT_EQ(FormatErrorReport(0, "Exception", fits), head + fits + ".");
}

TEST(ErrorReport, OwnErrorsGiveKindAndPlaceOthersAreExceptionsWithoutPlace) {
  FileError error("disk full");
  // Sixteen digits and the terminating zero.
  char address[17];
  std::snprintf(address, sizeof(address), "%016llX", static_cast<unsigned long long>(error.place()));
  EXPECT_EQ(FormatErrorReport(error),
            std::string("Exception at ") + address + ": FileError:\ndisk full.");
  EXPECT_NE(error.place(), 0u);

  // A standard exception is reported under the kind "Exception", not its own type name, and with
  // place 0.
  std::runtime_error other("boom");
  EXPECT_EQ(FormatErrorReport(other), "Exception at 0000000000000000: Exception:\nboom.");
}

}  // namespace
}  // namespace brixa
