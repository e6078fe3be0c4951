#include "util/expand_path.h"

#include <gtest/gtest.h>

#include "tests/app/scoped_environment.h"
#include "util/program_path.h"

namespace brixa {
namespace {

using testing::ScopedEnvironment;

struct PathCase {
  const char* path;
  const char* expected;
};

class ExpandPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramPath("/opt/brixa/BrixaBackup");
    env_.Set("HOME", "/home/u");
  }
  ScopedEnvironment env_;
};

TEST_F(ExpandPathTest, SeparatorsDotSegmentsAndProgramFolder) {
  const PathCase kCases[] = {
      {"", ""},
      {"/", ""},
      {".", "/opt/brixa"},
      {"./Backup/240305 Backup.sq3", "/opt/brixa/Backup/240305 Backup.sq3"},
      {"./Backup/", "/opt/brixa/Backup"},
      {"../x", "/opt/x"},
      {"../../x", "/x"},
      {"../../../x", "/x"},
      {"..\\x", "/opt/x"},
      {"Brixa.ini", "/opt/brixa/Brixa.ini"},
      {"/a/b/../c", "/a/c"},
      {"/a/./b", "/a/b"},
      {"/a/././b", "/a/b"},
      {"/a/b/.", "/a/b"},
      {"/a/b/..", "/a"},
      {"/a/b/", "/a/b"},
      {"a/dir/../x", "a/x"},
      {"dir/../x", "dir/x"},
      {"dir/../../x", "dir/x"},
      {"/a/../../x", "/../x"},
      {"./a/../b", "/opt/brixa/b"},
      {"x/..", "x/.."},
      {"backups/x.sq3", "backups/x.sq3"},
      {"C:\\data\\x.sq3", "C:/data/x.sq3"},
  };
  for (const PathCase& c : kCases) EXPECT_EQ(ExpandPath(c.path), c.expected) << c.path;
}

TEST_F(ExpandPathTest, PlaceholdersAfterTheDotSegments) {
  env_.Set("BRIXA_TEST_DRIVE", "C:\\\\data");
  env_.Set("BRIXA_TEST_NAME", "file.sq3");
  env_.Set("BRIXA_TEST_WINNAME", "a\\b.sq3");
  const PathCase kCases[] = {
      {"%HOME%/Brixa/Brixa.ini", "/home/u/Brixa/Brixa.ini"},
      {"%home%/x", "/home/u/x"},
      {"$HOME/x", "/home/u/x"},
      {"$home/x", "$home/x"},
      {"%HOME%/../x", "/home/u/x"},  // the ".." meets the placeholder, not its value
      {"%NOSUCH_BRIXA%/x", "%NOSUCH_BRIXA%/x"},
      {"%BRIXA_TEST_DRIVE%/x.sq3", "C:\\data/x.sq3"},  // a doubled separator after a drive
      {"%BRIXA_TEST_NAME%", "/opt/brixa/file.sq3"},    // bare names go to the program folder
      {"%BRIXA_TEST_WINNAME%", "a\\b.sq3"},           // a backslash is a folder part
  };
  for (const PathCase& c : kCases) EXPECT_EQ(ExpandPath(c.path), c.expected) << c.path;
}

TEST_F(ExpandPathTest, NormalizeSeparatorsReplacesEveryBackslash) {
  EXPECT_EQ(NormalizeSeparators("a\\b\\\\c/d"), "a/b//c/d");
  EXPECT_EQ(NormalizeSeparators(""), "");
}

TEST_F(ExpandPathTest, PlaceholderForms) {
  env_.Set("BRIXA_TEST_T", "/t");
  env_.Set("BRIXA_TEST_TX", "/tx");
  const PathCase kCases[] = {
      {"no placeholder", "no placeholder"},
      {"100%", "100%"},
      {"%Brixa_Test_T%/a", "/t/a"},  // percent names ignore case
      {"$Brixa_Test_T/a", "$Brixa_Test_T/a"},  // dollar names do not
      {"$BRIXA_TEST_T/a", "/t/a"},
      {"$BRIXA_TEST_TX/a", "/tx/a"},  // of two names sharing a prefix the longer goes first
      {"$BRIXA_TEST_Tail", "/tail"},  // no closing character
      {"%BRIXA_TEST_T%%BRIXA_TEST_TX%", "/t/tx"},
      {"%BRIXA_TEST_T%-$BRIXA_TEST_TX", "/t-/tx"},
      {"%NOSUCH_BRIXA%/$NOSUCH_BRIXA", "%NOSUCH_BRIXA%/$NOSUCH_BRIXA"},
  };
  for (const PathCase& c : kCases) EXPECT_EQ(ExpandPlaceholders(c.path), c.expected) << c.path;
}

// A value holding a placeholder is expanded only when the entry it names
// comes later in the walk: with "$" in the path, the entries are walked in
// descending order of their text.
TEST_F(ExpandPathTest, DollarWalkIsDescendingSoOnlyLaterEntriesExpandValues) {
  env_.Set("BRIXA_TEST_P1", "$BRIXA_TEST_P2/x");
  env_.Set("BRIXA_TEST_P2", "/two");
  env_.Set("BRIXA_TEST_Q1", "/one");
  env_.Set("BRIXA_TEST_Q2", "$BRIXA_TEST_Q1/x");
  EXPECT_EQ(ExpandPlaceholders("$BRIXA_TEST_P1"), "$BRIXA_TEST_P2/x");
  EXPECT_EQ(ExpandPlaceholders("$BRIXA_TEST_Q2"), "/one/x");
}

// Without "$" the walk follows the environment's own order.
TEST_F(ExpandPathTest, PercentWalkFollowsEnvironmentOrder) {
  env_.Unset("BRIXA_TEST_R1");
  env_.Unset("BRIXA_TEST_R2");
  env_.Set("BRIXA_TEST_R1", "%BRIXA_TEST_R2%/x");  // before R2 in the environment
  env_.Set("BRIXA_TEST_R2", "/two");
  env_.Set("BRIXA_TEST_R3", "%BRIXA_TEST_R1%/y");  // after R1: its value stays
  EXPECT_EQ(ExpandPlaceholders("%BRIXA_TEST_R1%"), "/two/x");
  EXPECT_EQ(ExpandPlaceholders("%BRIXA_TEST_R3%"), "%BRIXA_TEST_R1%/y");
}

}  // namespace
}  // namespace brixa
