/*
 * Checks how the bytes of an INI file become UTF-8 text: which encoding is named for them, what
 * the converted text is, and which files are refused with a FileError. The fixture fixes the
 * locale variables and gives each test its own folder, so Load() writes a real file and reads it
 * back through LoadIniText(). ConvertToUtf8() and SystemDefaultEncoding() are also called
 * directly, where no file is needed.
 */
#include "app/ini_text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/app/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;
using testing::WriteFile;

// "[DB]\nName=Zürich €\n" as UTF-8.
constexpr char kUtf8Text[] = "[DB]\nName=Z\xC3\xBCrich \xE2\x82\xAC\n";

// The same text as UTF-16 code units, big- or little-endian.
std::string Utf16(bool little_endian) {
  const char16_t units[] = u"[DB]\nName=Z\u00FCrich \u20AC\n";
  std::string bytes;
  for (char16_t unit : units) {
    // The literal's closing zero unit is part of the array, so the loop has to stop there or the
    // text would end in two zero bytes.
    if (unit == 0) break;
    char high = static_cast<char>(unit >> 8);
    char low = static_cast<char>(unit & 0xFF);
    // U+20AC splits into 0x20 and 0xAC: AC 20 in little-endian order, 20 AC in big-endian order.
    bytes += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

class IniTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LC_ALL outranks LC_CTYPE, which outranks LANG, so both must be gone before LANG can decide
    // the locale.
    env_.Unset("LC_ALL");
    env_.Unset("LC_CTYPE");
    env_.Set("LANG", "C.UTF-8");
  }
  IniText Load(const std::string& bytes) {
    WriteFile(dir_.File("Brixa.ini"), bytes);
    return LoadIniText(dir_.File("Brixa.ini"));
  }
  ScopedEnvironment env_;
  TempDir dir_;
};

// Bytes without a mark count as UTF-8 if every sequence is valid, otherwise as the locale's 8-bit
// encoding, so C0 80 becomes the two characters U+00C0 and U+0080. An encoding line takes
// precedence and stays in the text; its name is reported in lower case without punctuation. An
// unknown name, or UTF-8 declared over invalid bytes, leaves the bytes as they are.
TEST_F(IniTextTest, DetectsAndConvertsEachEncoding) {
  const struct {
    std::string bytes;
    std::string encoding;
    std::string text;
  } kCases[] = {
      {"", "", ""},
      {"[DB]\nProtocol=sqlite\n", "utf8", "[DB]\nProtocol=sqlite\n"},
      {kUtf8Text, "utf8", kUtf8Text},
      {std::string("\xEF\xBB\xBF") + kUtf8Text, "utf8bom", kUtf8Text},
      {"\xFF\xFE" + Utf16(true), "ucs2le", kUtf8Text},
      {"\xFE\xFF" + Utf16(false), "ucs2be", kUtf8Text},
      {"[DB]\nName=Z\xFCrich\n", "ISO-8859-1", "[DB]\nName=Z\xC3\xBCrich\n"},
      {"[DB]\nName=\xC0\x80\n", "ISO-8859-1", "[DB]\nName=\xC3\x80\xC2\x80\n"},  // overlong
      {"N=\xED\xA0\x80", "ISO-8859-1", "N=\xC3\xAD\xC2\xA0\xC2\x80"},  // a surrogate
      {"N=\xF4\x90\x80\x80", "ISO-8859-1", "N=\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // > U+10FFFF
      {"N=\xF0\x9F\x98\x80", "utf8", "N=\xF0\x9F\x98\x80"},
      {"{%encoding cp1252}\n[DB]\nName=\x80\xFC\n", "cp1252",
       "{%encoding cp1252}\n[DB]\nName=\xE2\x82\xAC\xC3\xBC\n"},
      {"{%ENCODING \t Windows-1252}\nName=\x80\n", "windows1252",
       "{%ENCODING \t Windows-1252}\nName=\xE2\x82\xAC\n"},
      {"{%encoding UTF-8}\nName=\xFC\n", "utf8", "{%encoding UTF-8}\nName=\xFC\n"},
      {"{%encoding no-such-thing}\nName=\xFC\n", "nosuchthing", "{%encoding no-such-thing}\nName=\xFC\n"},
  };
  for (const auto& c : kCases) {
    IniText loaded = Load(c.bytes);
    EXPECT_EQ(loaded.encoding, c.encoding) << c.bytes;
    EXPECT_EQ(loaded.text, c.text) << c.bytes;
  }
}

TEST_F(IniTextTest, DefaultEightBitEncodingFollowsTheLocale) {
  EXPECT_EQ(SystemDefaultEncoding(), "ISO-8859-1");  // UTF-8 names no 8-bit encoding
  // LC_ALL outranks the LANG value from SetUp(), so this alone switches the locale.
  env_.Set("LC_ALL", "C");
  EXPECT_EQ(SystemDefaultEncoding(), "ISO-8859-1");  // nor does 7-bit ASCII
}

TEST_F(IniTextTest, InvalidSequencesBecomeReplacementCharacters) {
  // A lone high surrogate in UTF-16 and a truncated last unit.
  const std::string utf16(std::string("A\0" "\x00\xD8" "B\0" "C", 7));
  // 0x0041 gives A, 0xD800 without a low surrogate gives U+FFFD (EF BF BD), B is still read
  // normally, and the single byte left over gives a second U+FFFD. The byte order mark does not
  // reach the result.
  EXPECT_EQ(ConvertToUtf8("\xFF\xFE" + utf16, "ucs2le"), "A\xEF\xBF\xBD" "B\xEF\xBF\xBD");
  // A byte that ISO-8859-1 lacks cannot occur; ASCII lacks the upper half.
  EXPECT_EQ(ConvertToUtf8("a\xFF" "b", "ascii"), "a\xEF\xBF\xBD" "b");
}

TEST_F(IniTextTest, RefusesMissingLockedDirectoryAndOversizedFiles) {
  EXPECT_THROW(LoadIniText(dir_.File("missing.ini")), FileError);
  EXPECT_THROW(LoadIniText(dir_.path()), FileError);

  WriteFile(dir_.File("locked.ini"), "[DB]\n");
  // A flock() lock belongs to the open file description, so this descriptor conflicts with another
  // open of the file even inside one process.
  int holder = open(dir_.File("locked.ini").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_THROW(LoadIniText(dir_.File("locked.ini")), FileError);
  // Closing the descriptor drops the lock; the load that follows shows that the lock was the
  // reason for the refusal.
  close(holder);
  EXPECT_EQ(LoadIniText(dir_.File("locked.ini")).text, "[DB]\n");

  WriteFile(dir_.File("big.ini"), "");
  // Extending the empty file with truncate() gives it one byte more than the limit without writing
  // 16 MiB of data.
  ASSERT_EQ(truncate(dir_.File("big.ini").c_str(), static_cast<off_t>(kMaxIniFileSize) + 1), 0);
  try {
    LoadIniText(dir_.File("big.ini"));
    ADD_FAILURE() << "an oversized file was read";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("larger than 16 MiB"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace brixa
