// Where a scheduled run puts its backup and which older backups it deletes,
// through the real program: the folder that -b names is looked for where
// the dated name will lie (a bare folder name in the working directory, as
// cron starts jobs in $HOME; "./" and "../" beside the program; placeholders
// expanded), and the rotation orders backups by their full modification
// time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "app/backup_file.h"
#include "tests/support/run_program.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::Lines;
using testing::ListFolder;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// `pattern` with "{root}" replaced by `root` and "{date}" by `date`.
std::string Fill(std::string pattern, const std::string& root, const std::string& date) {
  for (size_t at; (at = pattern.find("{root}")) != std::string::npos;) pattern.replace(at, 6, root);
  for (size_t at; (at = pattern.find("{date}")) != std::string::npos;) pattern.replace(at, 6, date);
  return pattern;
}

void MakeDatabase(const std::string& path) {
  testing::ExecSql(testing::OpenSqliteFile(path).get(),
                   "CREATE TABLE kiste (ID INTEGER PRIMARY KEY, Bezeichnung TEXT);"
                   "INSERT INTO kiste VALUES (1, 'Regal')");
}

// The program copied into {root}/prog, run in {root}/work; folders of the
// same name beside the program, in the working directory, or in both.
TEST(BackupNamingTest, FolderIsLookedForWhereTheDatedNameLies) {
  TempDir root;
  const std::string r = root.path();
  for (const char* folder : {"prog", "work", "src", "prog/onlyprog", "prog/onlyprog2",
                             "work/onlycwd", "prog/both", "work/both", "prog/inprog", "up", "abs",
                             "placeholder"}) {
    ASSERT_EQ(mkdir(root.File(folder).c_str(), 0755), 0) << folder;
  }
  const std::string program = root.File("prog/BrixaBackup");
  WriteFile(program, ReadFile(testing::BrixaBinary()));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  WriteFile(root.File("work/plain.txt"), "a file, not a folder");
  MakeDatabase(root.File("src/Brixa.sq3"));
  WriteFile(root.File("Brixa.ini"),
            "[DB]\nProtocol=sqlite\nDatabase=" + root.File("src/Brixa.sq3") + "\n");

  const struct {
    std::string option;
    std::string announced;  // after "VezaDaduda: "
    std::string file;       // where the backup lies; "" when the run must fail
  } cases[] = {
      // Bare names: the folder in the working directory counts, the one
      // beside the program does not; a bare file name lies beside the
      // program.
      {"onlycwd", "onlycwd/{date} Backup.sq3", "{root}/work/onlycwd/{date} Backup.sq3"},
      {"onlycwd/", "onlycwd/{date} Backup.sq3", "{root}/work/onlycwd/{date} Backup.sq3"},
      {"both", "both/{date} Backup.sq3", "{root}/work/both/{date} Backup.sq3"},
      {"onlyprog", "{root}/prog/onlyprog.sq3", "{root}/prog/onlyprog.sq3"},
      {"onlyprog2/", "onlyprog2/.sq3", "{root}/work/onlyprog2/.sq3"},
      // "./" and "../" start beside the program.
      {"./inprog", "{root}/prog/inprog/{date} Backup.sq3", "{root}/prog/inprog/{date} Backup.sq3"},
      {"./onlycwd", "{root}/prog/onlycwd.sq3", "{root}/prog/onlycwd.sq3"},
      {"../up/", "{root}/up/{date} Backup.sq3", "{root}/up/{date} Backup.sq3"},
      // Placeholders and absolute paths.
      {"%BRIXA_TEST_BACKUPS%", "{root}/placeholder/{date} Backup.sq3",
       "{root}/placeholder/{date} Backup.sq3"},
      {"$BRIXA_TEST_BACKUPS/", "{root}/placeholder/{date} Backup.sq3",
       "{root}/placeholder/{date} Backup.sq3"},
      {"{root}/abs", "{root}/abs/{date} Backup.sq3", "{root}/abs/{date} Backup.sq3"},
      {"{root}/abs/nightly", "{root}/abs/nightly.sq3", "{root}/abs/nightly.sq3"},
      // An existing file is no folder: a name through it cannot be made.
      {"plain.txt", "{root}/prog/plain.txt.sq3", "{root}/prog/plain.txt.sq3"},
      {"plain.txt/x", "plain.txt/x.sq3", ""},
  };
  RunOptions options;
  options.program = program;
  options.working_dir = root.File("work");
  options.env = {"BRIXA_TEST_BACKUPS=" + root.File("placeholder")};
  for (const auto& c : cases) {
    std::string date = TodayBackupDateStamp();
    std::string option = Fill(c.option, r, date);
    RunResult result = testing::Run({"-i", root.File("Brixa.ini"), "-b", option}, options);
    if (TodayBackupDateStamp() != date) date = TodayBackupDateStamp();  // the run crossed midnight
    std::vector<std::string> lines = Lines(result.out);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "VezaDaduda: " + Fill(c.announced, r, date)) != lines.end())
        << "-b " << option << "\n" << result.out;
    if (c.file.empty()) {
      EXPECT_EQ(result.exit_code, 1) << "-b " << option << "\n" << result.out;
      continue;
    }
    EXPECT_EQ(result.exit_code, 0) << "-b " << option << "\n" << result.out;
    std::string file = Fill(c.file, r, date);
    EXPECT_TRUE(ReadFile(file) == ReadFile(root.File("src/Brixa.sq3"))) << "-b " << option;
    unlink(file.c_str());
  }
  // Nothing was made in the working directory but the folder of ".sq3".
  EXPECT_EQ(ListFolder(root.File("work")),
            (std::vector<std::string>{"both", "onlycwd", "onlyprog2", "plain.txt"}));
  EXPECT_EQ(ListFolder(root.File("prog")),
            (std::vector<std::string>{"BrixaBackup", "both", "inprog", "onlyprog", "onlyprog2"}));
}

void SetTime(const std::string& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Two backups made within one second: the older goes first, whichever the
// folder lists first.
TEST(BackupNamingTest, RotationOrdersBySubSecondTimes) {
  TempDir dir;
  const std::string backups = dir.File("bak");
  ASSERT_EQ(mkdir(backups.c_str(), 0755), 0);
  WriteFile(backups + "/a.sq3", "backup a");
  WriteFile(backups + "/b.sq3", "backup b");
  std::vector<std::string> order = testing::ListingOrder(backups);
  ASSERT_EQ(order.size(), 2u);
  // The one listed first is the later one.
  const time_t second = time(nullptr) - 86400;
  SetTime(backups + "/" + order[0], second, 900000000);
  SetTime(backups + "/" + order[1], second, 100000000);
  struct stat st;
  ASSERT_EQ(stat((backups + "/" + order[0]).c_str(), &st), 0);
  if (st.st_mtim.tv_nsec == 0) GTEST_SKIP() << "the file system keeps whole seconds only";
  MakeDatabase(dir.File("Brixa.sq3"));
  WriteFile(dir.File("Brixa.ini"),
            "[DB]\nProtocol=sqlite\nDatabase=" + dir.File("Brixa.sq3") + "\n");

  RunResult result =
      testing::Run({"-i", dir.File("Brixa.ini"), "-b", backups + "/new", "-c", "1", "-v"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  std::vector<std::string> lines = Lines(result.out);
  EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                        "Delete old file: " + backups + "/" + order[1]) != lines.end())
      << result.out;
  std::vector<std::string> left = {order[0], "new.sq3"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(ListFolder(backups), left);
}

}  // namespace
}  // namespace brixa
