// The rotation of old backups through the real program when the SQLite
// database it backs up lies in the backup folder itself: the database is
// never taken for an old backup, by whatever name it is reached.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::ListFolder;
using testing::ReadFile;

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

constexpr long long kDay = 86400;

// Local date as year, month and day in two digits each: 5 March 2024 gives "240305".
std::string TodayStamp() {
  time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof(text), "%y%m%d", &local);
  return text;
}

// A small SQLite database dated long ago, older than every backup.
void MakeDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE param (ID INTEGER PRIMARY KEY, ValText TEXT);"
                             "INSERT INTO param VALUES (1, 'V4.3.26100')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Set after the close, because the writes above date the file now. At 400 days it is older than
  // the 9 days of old1.sq3, so a rotation that counted it would take it first.
  testing::SetModificationTime(path, static_cast<long long>(time(nullptr)) - 400 * kDay);
}

// The version text that MakeDatabase wrote, read back from a copy.
std::string VersionText(const std::string& path) {
  sqlite3* db = nullptr;
  std::string text;
  // Opened read-only, so that a missing copy is not created by the look at it. On failure the text
  // stays empty and the caller's comparison fails.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT ValText FROM param WHERE ID = 1", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      // Copied into the string at once, since SQLite's pointer is no longer valid after the
      // finalize.
      text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    // Must precede sqlite3_close, which refuses to close a connection that still has a statement.
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return text;
}

// Five older backups "old1.sq3" (oldest) to "old5.sq3" (newest).
void MakeOlderBackups(const std::string& dir) {
  for (int i = 1; i <= 5; ++i) {
    std::string path = dir + "/old" + std::to_string(i) + ".sq3";
    WriteFile(path, "backup " + std::to_string(i));
    // The ages run from 9 days for i = 1 down to 5 days for i = 5.
    testing::SetModificationTime(path, static_cast<long long>(time(nullptr)) - (10 - i) * kDay);
  }
}

// With a count of 1 the rotation must delete old1.sq3 to old4.sq3 and keep old5.sq3, the new
// backup and the database. The database is neither deleted nor counted as the one kept.
TEST(RotationSourceTest, DatabaseInTheBackupFolderIsNeverDeleted) {
  const struct {
    const char* title;
    bool through_link;  // the INI names the database through a symlink elsewhere
  } cases[] = {{"named directly", false}, {"named through a symlink", true}};
  for (const auto& c : cases) {
    // A fresh folder for each case, as the run before has already rotated its files.
    TempDir dir;
    std::string folder = dir.File("F");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    MakeDatabase(folder + "/Brixa.sq3");
    MakeOlderBackups(folder);
    std::string database = folder + "/Brixa.sq3";
    if (c.through_link) {
      ASSERT_EQ(mkdir(dir.File("elsewhere").c_str(), 0755), 0);
      database = dir.File("elsewhere/inventory.sq3");
      // The INI path now differs from the real file in both folder and name, so comparing path
      // texts would not recognise the database in the backup folder.
      ASSERT_EQ(symlink((folder + "/Brixa.sq3").c_str(), database.c_str()), 0);
    }
    std::string before = ReadFile(folder + "/Brixa.sq3");
    WriteFile(dir.File("Brixa.ini"), "[DB]\nProtocol=sqlite\nDatabase=" + database + "\n");

    RunResult result = testing::Run({"-i", dir.File("Brixa.ini"), "-b", folder, "-c", "1", "-v"});
    EXPECT_EQ(result.exit_code, 0) << c.title << "\n" << result.out;
    // Given a folder for -b, the program chooses the file name itself, from the date.
    std::string backup = TodayStamp() + " Backup.sq3";
    EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{backup, "Brixa.sq3", "old5.sq3"}))
        << c.title << "\n" << result.out;
    // Compared inside EXPECT_TRUE, so that a failure does not print the whole binary file.
    EXPECT_TRUE(ReadFile(folder + "/Brixa.sq3") == before) << c.title << ": the database changed";
    EXPECT_EQ(VersionText(folder + "/" + backup), "V4.3.26100") << c.title;
  }
}

// A bare name for -b must land beside the program, not in the working directory. The rotation then
// works in the program's own folder, where it must spare the database, the INI file and the
// program.
TEST(RotationSourceTest, BareBackupNameBesideTheDatabaseInTheProgramFolder) {
  TempDir program_dir;
  std::string program = program_dir.File("BrixaBackup");
  // The test runs a copy, so that the program's folder is a temporary one that holds just these
  // files.
  WriteFile(program, ReadFile(testing::BrixaBinary()));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  MakeDatabase(program_dir.File("Brixa.sq3"));
  MakeOlderBackups(program_dir.path());
  // Found beside the program; the database defaults to Brixa.sq3 beside it.
  WriteFile(program_dir.File("Brixa.ini"), "[DB]\nProtocol=sqlite\n");
  std::string before = ReadFile(program_dir.File("Brixa.sq3"));

  // A separate, empty working directory shows which folder the bare name is resolved against; it
  // must still be empty at the end.
  TempDir working_dir;
  RunOptions options;
  options.program = program;
  options.working_dir = working_dir.path();
  RunResult result = testing::Run({"-b", "nightly", "-c", "1", "-v"}, options);
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(ListFolder(program_dir.path()),
            (std::vector<std::string>{"Brixa.ini", "Brixa.sq3", "BrixaBackup", "nightly.sq3",
                                      "old5.sq3"}))
      << result.out;
  EXPECT_TRUE(ReadFile(program_dir.File("Brixa.sq3")) == before) << "the database changed";
  EXPECT_EQ(VersionText(program_dir.File("nightly.sq3")), "V4.3.26100");
  EXPECT_EQ(ListFolder(working_dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace brixa
