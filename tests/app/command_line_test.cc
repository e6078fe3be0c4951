/*
 * Runs CommandLine against tables of parameter lists and compares its answers with fixed texts and
 * flags. CheckOptions gives the message for the first refused parameter or an empty text,
 * HasOption tells whether an option is present, and OptionValue fetches its value. The three need
 * not agree: a group such as "-vb" passes the check, yet the other two do not look inside it. A
 * new CommandLine is built for each row, so no row depends on an earlier one.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace brixa {
namespace {

using Parameters = std::vector<std::string>;

// The brackets keep empty parameters and blanks visible in a failure: {"stray", "", "words"}
// becomes "[stray][][words]".
std::string Describe(const Parameters& parameters) {
  std::string text;
  for (const std::string& p : parameters) text += "[" + p + "]";
  return text;
}

// Positions count from 1 and include stray words, so in {"x", "-q", "-z"} the "-q" is at 2. After
// a single "-" the letters are checked one by one, with case: "-help" passes at "h" and is refused
// at "e".
TEST(CommandLineCheck, MessagesOfTheFirstRefusedParameter) {
  const struct {
    Parameters parameters;
    std::string expected;
  } kCases[] = {
      {{}, ""},
      {{"-h"}, ""},
      {{"-?"}, ""},
      {{"--help"}, ""},
      {{"-v", "--verbose"}, ""},
      {{"-i", "/x.ini", "-b", "/bak", "-c", "3"}, ""},
      {{"--ini", "/x.ini", "--backup", "--count"}, ""},
      {{"-vb", "/path"}, ""},
      {{"-hbivc?"}, ""},
      {{"stray", "", "words"}, ""},
      {{"-z"}, "Invalid option at position 1: \"z\""},
      {{"-v", "-"}, "Invalid option at position 2: \"-\""},
      {{"-help"}, "Invalid option at position 1: \"e\""},
      {{"-ini", "/x.ini"}, "Invalid option at position 1: \"n\""},
      {{"-backup"}, "Invalid option at position 1: \"a\""},
      {{"-verbose"}, "Invalid option at position 1: \"e\""},
      {{"-count"}, "Invalid option at position 1: \"o\""},
      {{"-i:x"}, "Invalid option at position 1: \":\""},
      {{"-V"}, "Invalid option at position 1: \"V\""},
      {{"--ini=/x.ini"}, "Option at position 1 does not allow an argument: ini"},
      {{"-v", "--count=5"}, "Option at position 2 does not allow an argument: count"},
      {{"--Help"}, "Invalid option at position 1: \"Help\""},
      {{"--nope=1"}, "Invalid option at position 1: \"nope\""},
      {{"--"}, "Invalid option at position 1: \"\""},
      // A value that begins with "-" is examined as an option of its own.
      {{"-b", "-x"}, "Invalid option at position 2: \"x\""},
      // The check stops at the first error.
      {{"x", "-q", "-z"}, "Invalid option at position 2: \"q\""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CommandLine(c.parameters).CheckOptions(), c.expected) << Describe(c.parameters);
  }
}

TEST(CommandLinePresence, LettersAndLongNamesButNotGroups) {
  const struct {
    Parameters parameters;
    bool help;
    bool verbose;
  } kCases[] = {
      {{}, false, false},
      {{"-h"}, true, false},
      {{"-?"}, true, false},
      {{"--help"}, true, false},
      {{"-v"}, false, true},
      {{"--verbose"}, false, true},
      {{"-vh"}, false, false},
      {{"-V"}, false, false},
      {{"v", "h"}, false, false},
      {{"-i", "-v"}, false, true},
      {{"--verbose=1"}, false, true},  // the name is cut at "="
  };
  for (const auto& c : kCases) {
    CommandLine line(c.parameters);
    // "-?" has no long name, so its query passes an empty one, and either form counts as asking
    // for help.
    EXPECT_EQ(line.HasOption('h', "help") || line.HasOption('?', ""), c.help)
        << Describe(c.parameters);
    EXPECT_EQ(line.HasOption('v', "verbose"), c.verbose) << Describe(c.parameters);
  }
}

// The last matching letter decides even when nothing follows it: {"-c", "3", "-c"} gives "", not
// "3". A next parameter beginning with "-" is not taken as the value, and "--ini" ignores the
// parameter after it.
TEST(CommandLineValue, LastMatchShortFormNextParameterLongFormAfterEquals) {
  const struct {
    Parameters parameters;
    char letter;
    const char* long_name;
    std::string expected;
  } kCases[] = {
      {{}, 'i', "ini", ""},
      {{"-i", "/x.ini"}, 'i', "ini", "/x.ini"},
      {{"-i"}, 'i', "ini", ""},
      {{"-b", "-v"}, 'b', "backup", ""},
      {{"-c", "3", "-c", "5"}, 'c', "count", "5"},
      {{"-c", "3", "-c"}, 'c', "count", ""},
      {{"--ini", "/x.ini"}, 'i', "ini", ""},
      {{"--count=7"}, 'c', "count", "7"},
      {{"--count=7=8"}, 'c', "count", "7=8"},
      // The letter is searched first, the long name only when it is absent.
      {{"-c", "3", "--count=9"}, 'c', "count", "3"},
      {{"-vb", "/path"}, 'b', "backup", ""},
      {{"-i", "a b", "stray"}, 'i', "ini", "a b"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CommandLine(c.parameters).OptionValue(c.letter, c.long_name), c.expected)
        << Describe(c.parameters) << " " << c.letter;
  }
}

}  // namespace
}  // namespace brixa
