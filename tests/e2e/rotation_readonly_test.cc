// The rotation of old backups through the real program, run by a user who
// may not write some of the old backups: the warning is printed and the walk
// stops as it must. The tests run as root, who may write anything, so the
// program runs as "nobody" here.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <pwd.h>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::Lines;
using testing::ListFolder;

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// Seconds in a day; long long, so that age_days * kDay is computed in 64 bits.
constexpr long long kDay = 86400;

struct OldFile {
  std::string name;
  // Days before now for the modification time; the larger number is the older file.
  int age_days;
  bool empty;
  bool read_only;  // owned by root, so "nobody" may not write it
};

// RunWith builds the backup folder, a small database and an INI file in dir_ as root, then runs
// the program as "nobody" on them. The uid and gid must be set by then, since they decide who owns
// the old files.
class RotationReadOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    // Without root neither the chown nor the change of user would work. A skip in SetUp also keeps
    // the test body from running.
    if (getuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  }

  // Runs the program as "nobody" on a fresh backup folder holding `files`;
  // returns the output and leaves the folder's names in *left.
  RunResult RunWith(const std::vector<OldFile>& files, const std::string& count,
                    std::string* folder_text, std::vector<std::string>* left) {
    folder_text->assign(dir_.File("bak"));
    mkdir(folder_text->c_str(), 0777);
    // mkdir's mode is cut down by the umask, so the mode is set again: "nobody" must be able to
    // create and remove files here. With such a folder the system itself would allow the removal
    // of a root-owned file, so the refusal must come from the program.
    chmod(folder_text->c_str(), 0777);
    for (const OldFile& f : files) {
      std::string path = *folder_text + "/" + f.name;
      WriteFile(path, f.empty ? "" : "old backup " + f.name);
      // Write permission for the owner alone, so that the chown below decides whether "nobody" may
      // write the file.
      chmod(path.c_str(), 0644);
      if (!f.read_only && chown(path.c_str(), uid_, gid_) != 0) ADD_FAILURE() << "chown " << path;
      // Comes after the write, which would set the time to now. An age of 5 days gives now -
      // 432000 seconds.
      testing::SetModificationTime(path,
                                   static_cast<long long>(time(nullptr)) - f.age_days * kDay);
    }
    std::string database = dir_.File("Brixa.sq3");
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    // Opening alone writes no file; the table makes SQLite create a real database.
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t (x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    chmod(database.c_str(), 0644);
    WriteFile(dir_.File("Brixa.ini"), "[DB]\nProtocol=sqlite\nDatabase=" + database + "\n");
    chmod(dir_.File("Brixa.ini").c_str(), 0644);

    RunOptions options;
    options.user = "nobody";
    options.working_dir = dir_.path();
    RunResult result =
        testing::Run({"-i", dir_.File("Brixa.ini"), "-b", *folder_text + "/new", "-c", count, "-v"},
            options);
    *left = ListFolder(*folder_text);
    return result;
  }

  TempDir dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// The empty file is the newest at 1 day, yet its warning must come first. With a count of 1 the
// rotation then deletes a.sq3 (5 days) and b.sq3 (4 days) and keeps c.sq3 (3 days).
TEST_F(RotationReadOnlyTest, ReadOnlyEmptyFileEndsTheEmptyWalkOnly) {
  std::string folder;
  std::vector<std::string> left;
  RunResult result = RunWith({{"empty.sq3", 1, true, true},
                              {"a.sq3", 5, false, false},
                              {"b.sq3", 4, false, false},
                              {"c.sq3", 3, false, false}},
                             "1", &folder, &left);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  std::vector<std::string> lines = Lines(result.out);
  std::vector<std::string> expected = {
      "W: Cannot delete \"ReadOnly\" file: " + folder + "/empty.sq3",
      "Delete old file: " + folder + "/a.sq3",
      "Delete old file: " + folder + "/b.sq3",
  };
  // The three lines must stand next to each other in this order; whatever precedes the warning is
  // not compared.
  auto first = std::find(lines.begin(), lines.end(), expected[0]);
  ASSERT_NE(first, lines.end()) << result.out;
  EXPECT_EQ(std::vector<std::string>(first, std::min(first + 3, lines.end())), expected)
      << result.out;
  EXPECT_EQ(left, (std::vector<std::string>{"c.sq3", "empty.sq3", "new.sq3"})) << result.out;
}

// With a count of 1, a.sq3, b.sq3 and c.sq3 would be due. The refusal comes at the oldest, a.sq3,
// so b.sq3 and c.sq3 must stay too, although "nobody" may write them.
TEST_F(RotationReadOnlyTest, ReadOnlyOldestFileStopsTheRotation) {
  std::string folder;
  std::vector<std::string> left;
  RunResult result = RunWith({{"a.sq3", 9, false, true},
                              {"b.sq3", 8, false, false},
                              {"c.sq3", 7, false, false},
                              {"d.sq3", 6, false, false}},
                             "1", &folder, &left);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  std::vector<std::string> lines = Lines(result.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "W: Cannot delete \"ReadOnly\" file: " + folder + "/a.sq3"),
            lines.end())
      << result.out;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("Delete old file: ", 0), std::string::npos) << line;
  }
  EXPECT_EQ(left, (std::vector<std::string>{"a.sq3", "b.sq3", "c.sq3", "d.sq3", "new.sq3"}))
      << result.out;
}

}  // namespace
}  // namespace brixa
