// The check of a finished backup before it takes its name: a copy that
// fails SQLite's structural check, and a server backup whose tables do not
// hold the rows read for them, are failed backups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

enum class Damage { kPage, kHeader };

// A database of a few pages, damaged in one of two ways. kPage: its third
// page (a leaf of table kiste) gets a page type that does not exist; its
// schema page is sound, so SQLite opens it and reads its schema, and only a
// look at the table finds the damage. kHeader: the page size in the file
// header becomes a value SQLite refuses, so it does not read the file at
// all, though the file still begins like a SQLite database.
void MakeDamagedDatabase(const std::string& path, const std::string& journal_mode, Damage damage) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         ("PRAGMA page_size=4096; PRAGMA journal_mode=" + journal_mode + ";"
                          "CREATE TABLE kiste (ID INTEGER PRIMARY KEY, Bezeichnung TEXT);"
                          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                          "WHERE x < 2000) INSERT INTO kiste (Bezeichnung) "
                          "SELECT printf('Regal %05d', x) FROM n").c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  if (damage == Damage::kPage) {
    const unsigned char bad_type = 0x07;
    ASSERT_EQ(pwrite(fd, &bad_type, 1, 2 * kPageSize), 1);
  } else {
    const unsigned char bad_page_size[2] = {0x00, 0x03};
    ASSERT_EQ(pwrite(fd, bad_page_size, 2, 16), 2);
  }
  close(fd);
}

// The lines of `out` from the one that is `first` up to the next that does
// not begin with a blank (exclusive), without `first` itself.
std::vector<std::string> ContinuationLines(const std::string& out, const std::string& first) {
  std::vector<std::string> lines = testing::Lines(out);
  std::vector<std::string> continued;
  auto it = std::find(lines.begin(), lines.end(), first);
  if (it == lines.end()) return continued;
  for (++it; it != lines.end() && !it->empty() && (*it)[0] == ' '; ++it) continued.push_back(*it);
  return continued;
}

// A damaged source gives no backup, but the copy as read stays on disk
// under a name that the rotation does not count and that no later run
// overwrites; every line of the report after its first begins with a
// blank, also where SQLite's reason runs over several lines.
TEST(FaultVerificationTest, DamagedSourceIsReportedAndItsCopyKept) {
  const struct {
    const char* title;
    const char* journal_mode;
    Damage damage;
    const char* reason;       // the reason line
    const char* reason_more;  // how the reason's next line begins, or nullptr
  } cases[] = {
      {"damaged page, rollback journal", "DELETE", Damage::kPage,
       " Reason: the copy fails its integrity check: *** in database main ***", " Page 3: "},
      {"damaged page, WAL", "WAL", Damage::kPage,
       " Reason: the copy fails its integrity check: *** in database main ***", " Page 3: "},
      {"damaged header", "DELETE", Damage::kHeader,
       " Reason: SQLite cannot read the database: file is not a database", nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string source = dir.File("Brixa.sq3");
    MakeDamagedDatabase(source, c.journal_mode, c.damage);
    const std::string backups = dir.File("bak");
    mkdir(backups.c_str(), 0755);
    WriteFile(backups + "/240101 Backup.sq3", "SQLite format 3" + std::string(100000, 'e'));
    WriteFile(dir.File("Brixa.ini"), "[DB]\nProtocol=sqlite\nDatabase=" + source + "\n");
    const auto folder_before = FolderContent(backups);
    const std::string source_before = ReadFile(source);

    for (const char* kept_name : {"today.sq3.damaged", "today.sq3.damaged-2"}) {
      // The second run rotates too: one older backup is kept, and the kept
      // copies do not count.
      RunResult result =
          testing::Run({"-i", dir.File("Brixa.ini"), "-b", backups + "/today", "-c", "1"});
      const std::string title = std::string(c.title) + ", " + kept_name;
      testing::RecordFaultRun(title, result, backups);
      EXPECT_EQ(result.exit_code, 1) << title << "\n" << result.out << result.err;
      std::vector<std::string> report =
          ContinuationLines(result.out, "Error: cannot copy database file!");
      ASSERT_GE(report.size(), 4u) << title << "\n" << result.out;
      EXPECT_EQ(report[2], c.reason) << title << "\n" << result.out;
      if (c.reason_more != nullptr) {
        EXPECT_EQ(report[3].rfind(c.reason_more, 0), 0u) << title << "\n" << result.out;
      }
      const std::string kept = backups + "/" + kept_name;
      EXPECT_EQ(report.back(), " The database may be damaged. The copy as read is kept as \"" +
                                   kept + "\"; it does not count as a backup.")
          << title << "\n" << result.out;
      EXPECT_EQ(testing::Lines(result.out).back(), "VezaDaduda finish.") << title;

      // The folder holds what it held, and the kept copies.
      auto folder_after = FolderContent(backups);
      ASSERT_EQ(folder_after.count(kept_name), 1u) << title;
      const std::string copy = folder_after[kept_name];
      EXPECT_EQ(copy.size(), source_before.size()) << title;
      EXPECT_EQ(copy.compare(0, 16, std::string("SQLite format 3\0", 16)), 0) << title;
      if (std::string(c.journal_mode) == "DELETE") {
        EXPECT_TRUE(copy == source_before) << title << ": the kept copy differs from the file";
      }
      folder_after.erase("today.sq3.damaged");
      folder_after.erase("today.sq3.damaged-2");
      EXPECT_TRUE(folder_after == folder_before) << title << ": the backup folder changed";
    }
    EXPECT_TRUE(ReadFile(source) == source_before) << c.title << ": the source changed";
  }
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
