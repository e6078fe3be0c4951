// The check of a finished backup before it takes its name: a copy that
// fails SQLite's structural check, and a server backup whose tables do not
// hold the rows read for them, are failed backups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "engine/backup_verification.h"
#include "tests/e2e/fault_support.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::FolderContent;
using testing::ReadFile;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

constexpr int kPageSize = 4096;

// A database of a few pages whose third page (a leaf of table kiste) has a
// page type that does not exist. Its schema page is sound, so SQLite opens
// it and reads its schema; only a look at the table finds the damage.
void MakeDamagedDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;"
                         "CREATE TABLE kiste (ID INTEGER PRIMARY KEY, Bezeichnung TEXT);"
                         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                         "WHERE x < 2000) INSERT INTO kiste (Bezeichnung) "
                         "SELECT printf('Regal %05d', x) FROM n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const unsigned char bad_type = 0x07;
  ASSERT_EQ(pwrite(fd, &bad_type, 1, 2 * kPageSize), 1);
  close(fd);
}

TEST(FaultVerificationTest, CopyThatFailsItsCheckIsNoBackup) {
  TempDir dir;
  const std::string source = dir.File("Brixa.sq3");
  MakeDamagedDatabase(source);
  const std::string backups = dir.File("bak");
  mkdir(backups.c_str(), 0755);
  WriteFile(backups + "/240101 Backup.sq3", "SQLite format 3" + std::string(100000, 'e'));
  WriteFile(dir.File("Brixa.ini"), "[DB]\nProtocol=sqlite\nDatabase=" + source + "\n");
  const auto folder_before = FolderContent(backups);
  const std::string source_before = ReadFile(source);

  RunResult result = testing::Run({"-i", dir.File("Brixa.ini"), "-b", backups + "/today"});
  testing::RecordFaultRun("damaged source", result, backups);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_TRUE(testing::HasLineStarting(result.out, "Error: cannot copy database file!"))
      << result.out;
  EXPECT_TRUE(testing::HasLineStarting(result.out, " Reason: the copy fails its integrity check"))
      << result.out;
  testing::ExpectFolderUnchanged(backups, folder_before, "damaged source");
  EXPECT_TRUE(ReadFile(source) == source_before) << "the source changed";
}

// A backup file as the server backup leaves it before the check, reached
// through the program's own connection and query objects.
class BackupFile {
 public:
  BackupFile() {
    connection_.settings().protocol = "sqlite-3";
    connection_.settings().database = path_;
    connection_.Connect();
    connection_.ExecuteDirect("CREATE TABLE kiste (ID INTEGER PRIMARY KEY, Bezeichnung TEXT)");
    connection_.ExecuteDirect("CREATE TABLE adr (ID INTEGER PRIMARY KEY, Name TEXT)");
    connection_.ExecuteDirect("INSERT INTO kiste VALUES (1, 'A'), (2, 'B'), (3, 'C')");
    connection_.ExecuteDirect("INSERT INTO adr VALUES (1, 'Lager')");
  }
  TQuery& query() { return query_; }

 private:
  TempDir dir_;
  std::string path_ = dir_.File("backup.sq3");
  TConnection connection_;
  TQuery query_{connection_};
};

TEST(FaultVerificationTest, TableCountsMustEqualTheRowsRead) {
  const struct {
    std::vector<TableCount> counts;
    const char* error;  // a piece of the message, or nullptr when it passes
  } cases[] = {
      {{{"kiste", 3}, {"adr", 1}}, nullptr},
      {{{"kiste", 4}, {"adr", 1}}, "backup table kiste holds 3 rows, the source gave 4"},
      {{{"kiste", 3}, {"adr", 0}}, "backup table adr holds 1 rows, the source gave 0"},
  };
  for (const auto& c : cases) {
    BackupFile file;
    std::string message;
    try {
      VerifyBackup(file.query(), c.counts);
    } catch (const DatabaseError& error) {
      message = error.what();
    }
    if (c.error == nullptr) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find(c.error), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace brixa
