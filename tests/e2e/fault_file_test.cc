// Faults of the file system under the real program backing up a SQLite
// database: a backup folder that fills up part-way, that is read-only or
// that the user may not write, a backup name taken by a folder, a source
// that another process holds locked. Each run must say what went wrong,
// end with status 1, leave the backup folder exactly as it was (earlier
// backups byte for byte, no new "*.sq3", no temporary file) and leave the
// source alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/support/run_program.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/servers.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::FolderContent;
using testing::OpenSqliteFile;
using testing::ReadFile;
using testing::RunResult;
using testing::SqliteFile;
using testing::TempDir;
using testing::WriteFile;

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
  sqlite3_free(message);
}

// A source database of about 3 MB, bigger than the small file systems the
// tests mount, in the journal mode given.
void MakeSource(const std::string& path, const std::string& journal_mode) {
  SqliteFile db = OpenSqliteFile(path);
  Exec(db.get(), "PRAGMA journal_mode=" + journal_mode +
                     "; CREATE TABLE bauteil (ID INTEGER PRIMARY KEY, Bezeichnung TEXT, Foto BLOB);"
                     "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000)"
                     " INSERT INTO bauteil (Bezeichnung, Foto) SELECT 'Teil ' || x, randomblob(1000)"
                     " FROM n");
}

// The folders of one fault run: the source in src/, the backup folder bak/
// holding an earlier backup, the INI file and the program's output in the
// top folder. Everything may be read by any user.
struct Layout {
  TempDir dir;
  std::string source = dir.File("src/Brixa.sq3");
  std::string backups = dir.File("bak");
  std::string ini = dir.File("Brixa.ini");

  explicit Layout(const std::string& journal_mode = "DELETE") {
    chmod(dir.path().c_str(), 0755);
    mkdir(dir.File("src").c_str(), 0755);
    mkdir(backups.c_str(), 0755);
    MakeSource(source, journal_mode);
    WriteFile(ini, "[DB]\nProtocol=sqlite\nDatabase=" + source + "\n");
  }
  // Puts an earlier backup into the backup folder (after any mount on it).
  void AddEarlierBackup() const {
    std::string content = "SQLite format 3" + std::string(400000, 'e');
    WriteFile(backups + "/240101 Backup.sq3", content);
    chmod((backups + "/240101 Backup.sq3").c_str(), 0644);
  }
};

// Checks what a failed SQLite copy must show: the report, status 1, the
// backup folder and the source as they were.
void ExpectFailedCopy(const RunResult& result, const Layout& layout,
                      const std::map<std::string, std::string>& folder_before,
                      const std::string& source_before, const std::string& title) {
  testing::RecordFaultRun(title, result, layout.backups);
  EXPECT_EQ(result.exit_code, 1) << title << "\n" << result.out << result.err;
  std::vector<std::string> lines = testing::Lines(result.out);
  auto error = std::find(lines.begin(), lines.end(), "Error: cannot copy database file!");
  ASSERT_NE(error, lines.end()) << title << "\n" << result.out;
  EXPECT_TRUE(testing::HasLineStarting(result.out, " Reason: ")) << title << "\n" << result.out;
  EXPECT_FALSE(testing::HasLineStarting(result.out, "VezaDaduda finish.") && result.exit_code == 0)
      << title;
  testing::ExpectFolderUnchanged(layout.backups, folder_before, title);
  EXPECT_TRUE(ReadFile(layout.source) == source_before) << title << ": the source changed";
  // Beside the source only what a SQLite reader of a WAL database leaves:
  // an empty WAL file and the shared-memory index.
  for (const std::string& name : testing::ListFolder(layout.dir.File("src"))) {
    if (name == "Brixa.sq3" || name == "Brixa.sq3-shm") continue;
    if (name == "Brixa.sq3-wal") {
      EXPECT_EQ(ReadFile(layout.source + "-wal"), "") << title << ": the WAL file holds content";
      continue;
    }
    ADD_FAILURE() << title << ": \"" << name << "\" beside the source";
  }
}

// Mounting needs root; outside CI a machine without it skips.
#define BRIXA_REQUIRE_MOUNT(mount)                                             \
  if (!(mount).ok()) {                                                         \
    if (testing::RunningInCi()) FAIL() << "cannot mount a tmpfs (CI=true)";   \
    GTEST_SKIP() << "cannot mount a tmpfs here";                              \
  }

TEST(FaultFileTest, BackupFolderThatFillsUpPartWay) {
  for (const char* journal_mode : {"DELETE", "WAL"}) {
    Layout layout(journal_mode);
    testing::ScopedMount mount(layout.backups, "size=2m,mode=0755");
    BRIXA_REQUIRE_MOUNT(mount);
    layout.AddEarlierBackup();
    auto folder_before = FolderContent(layout.backups);
    std::string source_before = ReadFile(layout.source);

    RunResult result = testing::Run({"-i", layout.ini, "-b", layout.backups});
    ExpectFailedCopy(result, layout, folder_before, source_before,
                     std::string("full file system, ") + journal_mode);
  }
}

TEST(FaultFileTest, BackupFolderThatCannotBeWritten) {
  struct Case {
    const char* title;
    std::function<bool(Layout&, std::unique_ptr<testing::ScopedMount>&)> prepare;
    std::string user;
  } cases[] = {
      {"read-only file system",
       [](Layout& layout, std::unique_ptr<testing::ScopedMount>& mount) {
         mount = std::make_unique<testing::ScopedMount>(layout.backups, "size=2m,mode=0755");
         if (!mount->ok()) return false;
         layout.AddEarlierBackup();
         return mount->RemountReadOnly();
       },
       ""},
      {"folder the user may not write",
       [](Layout& layout, std::unique_ptr<testing::ScopedMount>&) {
         layout.AddEarlierBackup();
         return chmod(layout.backups.c_str(), 0555) == 0;
       },
       "nobody"},
  };
  for (Case& c : cases) {
    Layout layout;
    std::unique_ptr<testing::ScopedMount> mount;
    if (!c.prepare(layout, mount)) {
      if (testing::RunningInCi()) FAIL() << c.title << ": cannot prepare the folder";
      GTEST_SKIP() << c.title << ": cannot prepare the folder";
    }
    auto folder_before = FolderContent(layout.backups);
    std::string source_before = ReadFile(layout.source);
    testing::RunOptions options;
    options.user = c.user;
    RunResult result = testing::Run({"-i", layout.ini, "-b", layout.backups + "/new"}, options);
    ExpectFailedCopy(result, layout, folder_before, source_before, c.title);
  }
}

TEST(FaultFileTest, BackupNameTakenByAFolder) {
  Layout layout;
  layout.AddEarlierBackup();
  // "-b bak/today" becomes "bak/today.sq3", which is a folder with a file.
  ASSERT_EQ(mkdir((layout.backups + "/today.sq3").c_str(), 0755), 0);
  WriteFile(layout.backups + "/today.sq3/keep.txt", "inside");
  auto folder_before = FolderContent(layout.backups);
  std::string source_before = ReadFile(layout.source);

  RunResult result = testing::Run({"-i", layout.ini, "-b", layout.backups + "/today"});
  ExpectFailedCopy(result, layout, folder_before, source_before, "backup name is a folder");
  EXPECT_EQ(ReadFile(layout.backups + "/today.sq3/keep.txt"), "inside");
}

TEST(FaultFileTest, SourceLockedByAnotherProcess) {
  struct Case {
    const char* title;
    bool sqlite_exclusive;  // an exclusive SQLite transaction; else flock
  } cases[] = {
      {"exclusive advisory lock (flock)", false},
      {"exclusive SQLite transaction", true},
  };
  for (const Case& c : cases) {
    Layout layout;
    layout.AddEarlierBackup();
    auto folder_before = FolderContent(layout.backups);
    std::string source_before = ReadFile(layout.source);

    int holder = -1;
    SqliteFile writer;
    if (c.sqlite_exclusive) {
      // Held by this process; the program is another one, so SQLite's
      // locks keep it out until its wait for the lock runs out.
      writer = OpenSqliteFile(layout.source);
      Exec(writer.get(), "BEGIN EXCLUSIVE; UPDATE bauteil SET Bezeichnung = 'x' WHERE ID = 1");
    } else {
      holder = open(layout.source.c_str(), O_RDONLY);
      ASSERT_EQ(flock(holder, LOCK_EX), 0);
    }
    RunResult result = testing::Run({"-i", layout.ini, "-b", layout.backups});
    if (writer) Exec(writer.get(), "ROLLBACK");
    writer.reset();
    if (holder >= 0) close(holder);
    ExpectFailedCopy(result, layout, folder_before, source_before, c.title);
  }
}

}  // namespace
}  // namespace brixa
