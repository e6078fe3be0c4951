// SQLite sources in states that every SQLite program must handle, backed
// up through the real program: a hot journal left by a writer killed in the
// middle of a transaction, and a WAL database that the backup's user may
// read but not write. The tests run as root; the program runs as "nobody"
// where write permission must be missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::ExecSql;
using testing::FileExists;
using testing::Lines;
using testing::ListFolder;
using testing::OpenSqliteFile;
using testing::QueryText;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::SqliteFile;
using testing::TempDir;
using testing::WriteFile;

// The source in {dir}/src (a folder only root may write, mode `src_mode`)
// and the backup folder {dir}/bak that anyone may write.
struct Layout {
  TempDir dir;
  std::string src = dir.File("src");
  std::string source = dir.File("src/Brixa.sq3");
  std::string backups = dir.File("bak");
  std::string ini = dir.File("Brixa.ini");

  explicit Layout(const std::string& journal_mode, mode_t src_mode = 0755) {
    mkdir(src.c_str(), 0755);
    mkdir(backups.c_str(), 0777);
    chmod(backups.c_str(), 0777);
    {
      SqliteFile db = OpenSqliteFile(source);
      ExecSql(db.get(),
              "PRAGMA journal_mode=" + journal_mode +
                  "; CREATE TABLE kiste (ID INTEGER PRIMARY KEY, Menge INTEGER, Notiz BLOB);"
                  "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000)"
                  " INSERT INTO kiste (Menge, Notiz) SELECT 0, randomblob(500) FROM n");
    }
    chmod(source.c_str(), 0644);
    chmod(src.c_str(), src_mode);
    WriteFile(ini, "[DB]\nProtocol=sqlite\nDatabase=" + source + "\n");
  }
};

bool NeedsRoot() { return getuid() != 0; }

// The lines that follow `first` in `out`.
std::vector<std::string> After(const std::string& out, const std::string& first) {
  std::vector<std::string> lines = Lines(out);
  auto it = std::find(lines.begin(), lines.end(), first);
  if (it == lines.end()) return std::vector<std::string>();
  return std::vector<std::string>(it + 1, lines.end());
}

// Kills a writer of `path` in the middle of a transaction that changed
// every row, after its small cache has spilled changed pages into the
// database file: a hot journal, and a file that holds part of an
// unfinished transaction.
void KillWriterMidTransaction(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(2);
    sqlite3_exec(db, "PRAGMA cache_size=10; BEGIN; UPDATE kiste SET Menge = Menge + 1", nullptr,
                 nullptr, nullptr);
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not killed";
}

TEST(SqliteSourceStateTest, HotJournalIsRolledBackOrRefusedNeverCopied) {
  if (NeedsRoot()) GTEST_SKIP() << "needs root to run the program as another user";
  for (const std::string user : {"", "nobody"}) {
    Layout layout("DELETE");
    const std::string committed = ReadFile(layout.source);
    KillWriterMidTransaction(layout.source);
    const std::string journal = layout.source + "-journal";
    ASSERT_TRUE(FileExists(journal));
    const std::string torn = ReadFile(layout.source);
    ASSERT_FALSE(torn == committed) << "the writer left nothing of its transaction in the file";

    RunOptions options;
    options.user = user;
    RunResult result = testing::Run({"-i", layout.ini, "-b", layout.backups + "/b"}, options);
    const std::string backup = layout.backups + "/b.sq3";
    if (user.empty()) {
      // Rolled back as SQLite does on opening, and said so.
      EXPECT_EQ(result.exit_code, 0) << result.out;
      std::vector<std::string> warning =
          After(result.out, "W: The database had a hot journal: " + journal);
      ASSERT_FALSE(warning.empty()) << result.out;
      EXPECT_EQ(warning[0].rfind(" A program ended in the middle of a transaction", 0), 0u)
          << result.out;
      EXPECT_FALSE(FileExists(journal));
      EXPECT_TRUE(ReadFile(backup) == committed) << "the backup is not the committed state";
      EXPECT_EQ(QueryText(backup, "SELECT count(*) || ' ' || sum(Menge) FROM kiste"), "3000 0");
    } else {
      // This user may not roll it back: refused, saying why and what to do.
      EXPECT_EQ(result.exit_code, 1) << result.out;
      std::vector<std::string> report = After(result.out, "Error: cannot copy database file!");
      ASSERT_GE(report.size(), 4u) << result.out;
      EXPECT_EQ(report[2], " Reason: the database has a hot journal \"" + journal +
                               "\": a program ended in the middle of a transaction, and this "
                               "user may not write the database file to roll it back.")
          << result.out;
      EXPECT_EQ(report[3].rfind(" Open the database once with the main application", 0), 0u)
          << result.out;
      EXPECT_TRUE(ReadFile(layout.source) == torn) << "the source changed";
      EXPECT_TRUE(FileExists(journal));
      EXPECT_EQ(ListFolder(layout.backups), std::vector<std::string>{});
    }
  }
}

TEST(SqliteSourceStateTest, WalDatabaseTheUserMayOnlyRead) {
  if (NeedsRoot()) GTEST_SKIP() << "needs root to run the program as another user";
  const struct {
    const char* title;
    bool open_elsewhere;  // the main application has it open, rows in its WAL file
    mode_t src_mode;
  } cases[] = {
      {"open by the application", true, 0755},
      {"closed, folder read-only", false, 0755},
      {"closed, folder writable", false, 0777},
  };
  for (const auto& c : cases) {
    Layout layout("WAL", c.src_mode);
    SqliteFile application;
    if (c.open_elsewhere) {
      application = OpenSqliteFile(layout.source);
      ExecSql(application.get(), "PRAGMA wal_autocheckpoint=0;"
                                 "UPDATE kiste SET Menge = 7 WHERE ID <= 100");
      ASSERT_TRUE(FileExists(layout.source + "-shm")) << c.title;
    }
    const std::vector<std::string> beside_before = ListFolder(layout.src);
    const std::string wal_before = ReadFile(layout.source + "-wal");

    RunOptions options;
    options.user = "nobody";
    RunResult result = testing::Run({"-i", layout.ini, "-b", layout.backups + "/b"}, options);
    const std::string backup = layout.backups + "/b.sq3";
    if (c.open_elsewhere) {
      // Read through the application's shared memory: every committed row.
      EXPECT_EQ(result.exit_code, 0) << c.title << "\n" << result.out;
      EXPECT_EQ(QueryText(backup, "PRAGMA quick_check"), "ok") << c.title;
      EXPECT_EQ(QueryText(backup, "SELECT count(*) || ' ' || sum(Menge) FROM kiste"), "3000 700")
          << c.title;
    } else {
      // SQLite would have to create files beside the database: refused,
      // naming the write permission that is missing.
      EXPECT_EQ(result.exit_code, 1) << c.title << "\n" << result.out;
      std::vector<std::string> report = After(result.out, "Error: cannot copy database file!");
      ASSERT_GE(report.size(), 4u) << c.title << "\n" << result.out;
      EXPECT_EQ(report[2], " Reason: the database is in WAL mode and no program has it open: "
                           "to read it, SQLite must create \"" + layout.source +
                               "-shm\" beside it, and this user may not write the database file.")
          << c.title << "\n" << result.out;
      EXPECT_EQ(report[3].rfind(" Run the backup as a user who may write", 0), 0u) << result.out;
      EXPECT_EQ(ListFolder(layout.backups), std::vector<std::string>{}) << c.title;
    }
    // Nothing was made or written beside the source.
    EXPECT_EQ(ListFolder(layout.src), beside_before) << c.title;
    EXPECT_TRUE(ReadFile(layout.source + "-wal") == wal_before) << c.title;
  }
}

}  // namespace
}  // namespace brixa
