/*
 * Checks how PrepareBackupFile turns its option texts into a backup file name and a keep count,
 * and which existing files it deletes from the backup folder. The tests put real files of chosen
 * size and age into a temporary folder, run the function with standard output captured, and
 * compare the printed lines, the run state or what is left in the folder. Results arrive in
 * process-wide state such as KeepCount and BackupFileName, so the fixture resets that state before
 * and after each test.
 */
#include "app/backup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "db/connection.h"
#include "db/database_objects.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::FileExists;
using testing::Lines;
using testing::ListFolder;
using testing::TempDir;
using testing::WriteFile;

constexpr long long kDay = 86400;

// A backup file in `dir` dated `age` seconds before now (negative: in the
// future) with `size` bytes.
void MakeBackup(const TempDir& dir, const std::string& name, long long age, size_t size) {
  WriteFile(dir.File(name), std::string(size, 'b'));
  testing::SetModificationTime(dir.File(name), static_cast<long long>(time(nullptr)) - age);
}

// The run state as a run sets it, with the process-wide connections there.
class BackupFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartupDatabaseObjects();
    ResetRunState();
    // With a server as the source, no file in the folder is protected as the source database.
    // RotationNeverDeletesTheSqliteSource sets its own kind for each case.
    SourceKind = dkPostgreSQL;
  }
  void TearDown() override {
    ShutdownDatabaseObjects();
    ResetRunState();
  }

  // Runs PrepareBackupFile and returns what it printed.
  static std::vector<std::string> Prepare(const std::string& backup, const std::string& count) {
    ::testing::internal::CaptureStdout();
    PrepareBackupFile(backup, count);
    // Empties the stream's buffer while the capture is still on; otherwise lines could be missing
    // here and turn up in a later capture.
    std::cout.flush();
    return Lines(::testing::internal::GetCapturedStdout());
  }
};

TEST_F(BackupFileTest, DateStamp) {
  const struct {
    int year, month, day;
    const char* expected;
  } cases[] = {
      {2024, 3, 5, "240305"}, {1999, 12, 31, "991231"}, {2000, 1, 1, "000101"},
      {2031, 10, 17, "311017"},
  };
  for (const auto& c : cases) {
    std::tm date{};
    // std::tm counts years from 1900 and months from 0: 5 March 2024 is stored as 124, 2, 5 and
    // must give "240305".
    date.tm_year = c.year - 1900;
    date.tm_mon = c.month - 1;
    date.tm_mday = c.day;
    EXPECT_EQ(BackupDateStamp(date), c.expected) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST_F(BackupFileTest, NameFromOption) {
  TempDir dir;
  // An existing folder receives the dated name, with or without a slash at the end. "nightly" does
  // not exist and so becomes the file "nightly.sq3".
  ASSERT_EQ(mkdir(dir.File("bak").c_str(), 0755), 0);
  // The dot in this folder's name must not pass for the extension of "file".
  ASSERT_EQ(mkdir(dir.File("dir.v2").c_str(), 0755), 0);
  const std::string stamp = "240305";
  // An extension that matches in any letter case is kept as written. A name that is nothing but
  // ".sq3" counts as having no extension and gets one more, while ".hidden.sq3" already has its
  // own.
  const struct {
    std::string option;
    std::string expected;
  } cases[] = {
      {"", "./Backup/240305 Backup.sq3"},
      {dir.File("bak"), dir.File("bak/240305 Backup.sq3")},
      {dir.File("bak/"), dir.File("bak/240305 Backup.sq3")},
      {dir.File("nightly"), dir.File("nightly.sq3")},
      {dir.File("new/"), dir.File("new/.sq3")},
      {dir.File("dir.v2/file"), dir.File("dir.v2/file.sq3")},
      {"/data/x.SQ3", "/data/x.SQ3"},
      {"/data/x.Sq3", "/data/x.Sq3"},
      {"/data/name.db", "/data/name.db.sq3"},
      {"/data/.sq3", "/data/.sq3.sq3"},
      {"/data/.hidden.sq3", "/data/.hidden.sq3"},
      {"/data/ends.", "/data/ends..sq3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BackupNameFromOption(c.option, stamp), c.expected) << "-b " << c.option;
  }
}

TEST_F(BackupFileTest, PrepareSetsNameAndCountAndCreatesTheFolder) {
  const struct {
    std::string count;
    // A text that is not a whole number gives 0, so "2x" is not read as 2. The "$" marks
    // hexadecimal: "$10" is 16.
    int32_t expected;
  } counts[] = {{"", 0}, {"3", 3}, {"-1", -1}, {"abc", 0}, {"2x", 0}, {"$10", 16}};
  for (const auto& c : counts) {
    TempDir dir;
    // None of the three folder levels exists yet, so the call has to create them all. The slash at
    // the end leaves an empty file name, hence ".sq3".
    Prepare(dir.File("a/b/c/"), c.count);
    EXPECT_EQ(KeepCount, c.expected) << "-c " << c.count;
    EXPECT_EQ(BackupFileName, dir.File("a/b/c/.sq3"));
    EXPECT_TRUE(FileExists(dir.File("a/b/c")));
  }
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("bak").c_str(), 0755), 0);
  Prepare(dir.File("bak"), "");
  EXPECT_EQ(BackupFileName, dir.File("bak/" + TodayBackupDateStamp() + " Backup.sq3"));
}

TEST_F(BackupFileTest, PrepareKeepsTheFileOfTheSameName) {
  TempDir dir;
  MakeBackup(dir, "run.sq3", 10 * kDay, 100);
  MakeBackup(dir, "older.sq3", 20 * kDay, 100);
  MakeBackup(dir, "newer.sq3", 5 * kDay, 100);
  // With a count of 1, newer.sq3 (5 days) is kept and older.sq3 (20 days) goes. If run.sq3 (10
  // days) took part in the count, it would go too.
  Prepare(dir.File("run"), "1");
  EXPECT_EQ(BackupFileName, dir.File("run.sq3"));
  // The earlier file of this run's name stays until the new backup replaces
  // it and does not count: one older backup is kept besides it.
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"newer.sq3", "run.sq3"}));
}

struct OldFile {
  std::string name;
  long long age;  // seconds before now; negative is in the future
  size_t size;
};

TEST_F(BackupFileTest, Rotation) {
  // In "keep 2 of five" the ages run from 5 days for a.sq3 down to 1 day for e.sq3, so a, b and c
  // go, oldest first. Empty files go before the count is applied: without x.sq3 two files remain,
  // and a count of 1 then drops y.sq3. Future files are never deleted but do use up the count,
  // which is why past.sq3 goes. A count of 0, below 0 or unreadable deletes nothing, not even an
  // empty file.
  const struct {
    const char* title;
    std::string count;
    std::vector<OldFile> files;
    // Printed lines, in order: 'E' empty file, 'O' old file, with the name.
    std::vector<std::pair<char, std::string>> deleted;
  } cases[] = {
      {"keep 2 of five",
       "2",
       {{"c.sq3", 3 * kDay, 10}, {"a.sq3", 5 * kDay, 10}, {"e.sq3", 1 * kDay, 10},
        {"b.sq3", 4 * kDay, 10}, {"d.sq3", 2 * kDay, 10}},
       {{'O', "a.sq3"}, {'O', "b.sq3"}, {'O', "c.sq3"}}},
      {"empty file goes, the other stays",
       "5",
       {{"full.sq3", 3 * kDay, 10}, {"empty.sq3", 1 * kDay, 0}},
       {{'E', "empty.sq3"}}},
      {"empty files go before counting",
       "1",
       {{"x.sq3", 9 * kDay, 0}, {"y.sq3", 8 * kDay, 10}, {"z.sq3", 7 * kDay, 10}},
       {{'E', "x.sq3"}, {'O', "y.sq3"}}},
      {"future files stay",
       "1",
       {{"f1.sq3", -kDay, 10}, {"f2.sq3", -2 * kDay, 10}, {"past.sq3", kDay, 10},
        {"f3.sq3", -3 * kDay, 10}},
       {{'O', "past.sq3"}}},
      {"other names and hidden files take part, other patterns do not",
       "1",
       {{".hidden.sq3", 6 * kDay, 10}, {"data.SQ3", 9 * kDay, 10}, {"notes.txt", 9 * kDay, 10},
        {"keep.sq3", kDay, 10}, {"x.sq3.bak", 9 * kDay, 10}},
       {{'O', ".hidden.sq3"}}},
      {"count 0", "0", {{"a.sq3", 5 * kDay, 10}, {"b.sq3", 4 * kDay, 0}}, {}},
      {"count -1", "-1", {{"a.sq3", 5 * kDay, 10}, {"b.sq3", 4 * kDay, 0}}, {}},
      {"count abc", "abc", {{"a.sq3", 5 * kDay, 10}, {"b.sq3", 4 * kDay, 0}}, {}},
      {"no count", "", {{"a.sq3", 5 * kDay, 10}, {"b.sq3", 4 * kDay, 0}}, {}},
  };
  // Verbose may change what is printed, but not what is deleted.
  for (bool verbose : {true, false}) {
    for (const auto& c : cases) {
      TempDir dir;
      std::vector<std::string> expected_left;
      for (const OldFile& f : c.files) {
        MakeBackup(dir, f.name, f.age, f.size);
        expected_left.push_back(f.name);
      }
      // A folder whose name looks like a backup must survive each case.
      ASSERT_EQ(mkdir(dir.File("folder.sq3").c_str(), 0755), 0);
      expected_left.push_back("folder.sq3");
      std::vector<std::string> expected_lines;
      for (const auto& [kind, name] : c.deleted) {
        expected_lines.push_back(
            (kind == 'E' ? "Delete file with size = 0: " : "Delete old file: ") + dir.File(name));
        // The expectation starts with all the files and loses the deleted ones, so a file deleted
        // by mistake fails the comparison below.
        std::erase(expected_left, name);
      }
      std::sort(expected_left.begin(), expected_left.end());

      Verbose = verbose;
      // No case has a file called new.sq3, so none is left out of the count as this run's own.
      std::vector<std::string> lines = Prepare(dir.File("new.sq3"), c.count);
      EXPECT_EQ(lines, verbose ? expected_lines : std::vector<std::string>{}) << c.title;
      EXPECT_EQ(ListFolder(dir.path()), expected_left) << c.title;
    }
  }
}

TEST_F(BackupFileTest, EqualDatesGoInListingOrder) {
  TempDir dir;
  // Read once for all five files, so that the dates are truly equal even if the clock moves on
  // between writes.
  const long long date = static_cast<long long>(time(nullptr)) - 3 * kDay;
  for (const char* name : {"m.sq3", "k.sq3", "q.sq3", "a.sq3", "z.sq3"}) {
    WriteFile(dir.File(name), "data");
    testing::SetModificationTime(dir.File(name), date);
  }
  // Must be read before Prepare, because the deletions change the folder.
  std::vector<std::string> order = testing::ListingOrder(dir.path());
  Verbose = true;
  std::vector<std::string> lines = Prepare(dir.File("new.sq3"), "2");
  std::vector<std::string> expected;
  // Five files with a count of 2 leave three to delete: the first three of the listing.
  for (size_t i = 0; i < 3; ++i) expected.push_back("Delete old file: " + dir.File(order[i]));
  EXPECT_EQ(lines, expected);
}

TEST_F(BackupFileTest, RotationNeverDeletesTheSqliteSource) {
  const struct {
    DatabaseKind kind;
    std::string database;  // inside the backup folder
    bool with_link;
    std::vector<std::string> left;
  } cases[] = {
      // Named directly, through a symlink, and with extra path segments; the
      // link to the source is left alone too.
      {dkSQLite, "Brixa.sq3", true, {"Brixa.sq3", "b.sq3", "link.sq3"}},
      {dkSQLite, "link.sq3", true, {"Brixa.sq3", "b.sq3", "link.sq3"}},
      {dkSQLite, ".//./Brixa.sq3", false, {"Brixa.sq3", "b.sq3"}},
      // A server source: a file of that name is just an older backup.
      {dkPostgreSQL, "Brixa.sq3", false, {"b.sq3"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // By far the oldest file, so a count of 1 would delete it first if it were not recognised as
    // the source. Of the others, a.sq3 goes in each case and b.sq3 stays.
    MakeBackup(dir, "Brixa.sq3", 30 * kDay, 4096);
    MakeBackup(dir, "a.sq3", 3 * kDay, 10);
    MakeBackup(dir, "b.sq3", 2 * kDay, 10);
    if (c.with_link) {
      ASSERT_EQ(symlink(dir.File("Brixa.sq3").c_str(), dir.File("link.sq3").c_str()), 0);
    }
    SourceKind = c.kind;
    // A path such as ".//./Brixa.sq3" names the same file with different text, so comparing the
    // path texts alone would not protect it.
    SourceConnection().settings().database = dir.File(c.database);
    Prepare(dir.File("new.sq3"), "1");
    EXPECT_EQ(ListFolder(dir.path()), c.left) << c.database << " kind " << c.kind;
  }
}

}  // namespace
}  // namespace brixa
