/*
 * Parses one sample INI text and checks what IniDocument returns through ReadText, ReadInteger,
 * HasSection and KeyNames. Most tests build their own document from the shared text, so a change
 * to that text can affect several of them. The last test covers documents without any keys, where
 * the caller's defaults must come back.
 */
#include "app/ini_document.h"

#include <gtest/gtest.h>

namespace brixa {
namespace {

// The line ends are mixed on purpose: CR LF, CR alone after "[db]", and LF. The backslash ending
// the Path line is part of the value and does not join the next line.
constexpr char kText[] =
    "Orphan=before any section\r\n"
    "; a comment line\n"
    "[db]\r"
    "  PROTOCOL = postgresql  \n"
    "HostName=\"quoted host\"\n"
    "Port=5432\n"
    "Empty=\n"
    "Protocol=mysql\n"
    "   ; Indented=comment\n"
    "Path=C:\\data\\x = y \\\n"
    "no equals sign here\n"
    "\t\n"
    "[Programm]\n"
    "IniLocationOnly=true\n"
    "Count=$10\n"
    "[Comments only]\n"
    ";A=1\n"
    "[DB_Properties]\n"
    "b=2\n"
    "a=1\n"
    "B=3\n"
    "[Db]\n"
    "Late=continues the first [DB]\n";

// The default text occurs nowhere in the sample, so a missing key can be told apart from one that
// is present but empty.
TEST(IniDocument, ReadTextRules) {
  IniDocument document(kText);
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } kCases[] = {
      {"DB", "Protocol", "postgresql"},        // names ignore case; first key wins; trimmed
      {"DB", "HostName", "\"quoted host\""},   // quotes stay
      {"db", "hostname", "\"quoted host\""},
      {"DB", "Empty", ""},                     // present but empty: not the default
      {"DB", "Path", "C:\\data\\x = y \\"},    // after the first "=", verbatim
      {"DB", "Missing", "<default>"},
      {"DB", "Indented", "<default>"},         // a comment after trimming
      {"DB", "Late", "continues the first [DB]"},
      {"Nowhere", "Protocol", "<default>"},
      {"", "Orphan", "<default>"},             // lines before the first section are no keys
      {"Comments only", "A", "<default>"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(document.ReadText(c.section, c.key, "<default>"), c.expected)
        << c.section << "/" << c.key;
  }
}

TEST(IniDocument, ReadIntegerUsesTheIntegerTextOrTheDefault) {
  IniDocument document(kText);
  EXPECT_EQ(document.ReadInteger("DB", "Port", 3306), 5432);
  // "$10" is hexadecimal.
  EXPECT_EQ(document.ReadInteger("Programm", "Count", 0), 16);
  EXPECT_EQ(document.ReadInteger("Programm", "IniLocationOnly", 0), 0);   // "true" is no number
  EXPECT_EQ(document.ReadInteger("DB", "Empty", 3306), 3306);
  EXPECT_EQ(document.ReadInteger("DB", "HostName", 3306), 3306);
  EXPECT_EQ(document.ReadInteger("DB", "Missing", -4), -4);
}

TEST(IniDocument, SectionsAndKeyNames) {
  IniDocument document(kText);
  EXPECT_TRUE(document.HasSection("DB"));
  EXPECT_TRUE(document.HasSection("db_properties"));
  // A section counts as present only when it holds a key; a heading followed by comments is not
  // enough.
  EXPECT_FALSE(document.HasSection("Comments only"));
  EXPECT_FALSE(document.HasSection("Nowhere"));
  // Names come back in file order with their own spelling and with repeats, although lookups
  // ignore case. A caller that copies them must handle "b" and "B" meeting.
  EXPECT_EQ(document.KeyNames("DB_Properties"), (std::vector<std::string>{"b", "a", "B"}));
  // "Late" comes last because the second [Db] heading continues the first section, and the line
  // without "=" contributes no name.
  EXPECT_EQ(document.KeyNames("DB"),
            (std::vector<std::string>{"PROTOCOL", "HostName", "Port", "Empty", "Protocol", "Path",
                                      "Late"}));
  EXPECT_TRUE(document.KeyNames("Comments only").empty());
  EXPECT_TRUE(document.KeyNames("Nowhere").empty());
}

TEST(IniDocument, EmptyDocumentGivesDefaults) {
  // No text, an empty text and bare line ends must behave alike.
  for (const IniDocument& document : {IniDocument(), IniDocument(""), IniDocument("\r\n\n")}) {
    EXPECT_EQ(document.ReadText("DB", "Protocol", "sqlite"), "sqlite");
    EXPECT_EQ(document.ReadInteger("DB", "Port", 3306), 3306);
    EXPECT_FALSE(document.HasSection("DB"));
  }
}

}  // namespace
}  // namespace brixa
