// The backup of a SQLite database through the real program: consistency with
// a live writer, failures that leave earlier backups alone, and interrupted
// runs that leave no file that looks like a backup.
#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_umask.h"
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
using testing::RunResult;
using testing::SqliteFile;
using testing::TempDir;
using testing::WriteFile;

std::string WriteIni(const TempDir& dir, const std::string& database) {
  std::string ini = dir.File("Brixa.ini");
  WriteFile(ini, "[DB]\nProtocol=sqlite\nDatabase=" + database + "\n");
  return ini;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The names in `dir` that `pattern` (fnmatch) matches.
std::vector<std::string> Matching(const std::string& dir, const char* pattern) {
  std::vector<std::string> names;
  for (const std::string& name : ListFolder(dir)) {
    if (fnmatch(pattern, name.c_str(), 0) == 0) names.push_back(name);
  }
  return names;
}

// The backups in `dir`, and the unfinished files.
std::vector<std::string> Backups(const std::string& dir) { return Matching(dir, "*.sq3"); }
std::vector<std::string> UnfinishedFiles(const std::string& dir) {
  return Matching(dir, "*.partial-*");
}

TEST(SqliteBackupTest, WalDatabaseInUseIsCopiedWithEveryCommittedRow) {
  TempDir dir;
  std::string source = dir.File("Brixa.sq3");
  SqliteFile writer = OpenSqliteFile(source);
  ExecSql(writer.get(), "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                        "CREATE TABLE bauteil (ID INTEGER PRIMARY KEY, Bezeichnung TEXT)");
  for (int batch = 0; batch < 20; ++batch) {
    ExecSql(writer.get(),
            "BEGIN; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
            "WHERE x < 50) INSERT INTO bauteil (Bezeichnung) SELECT 'part ' || x FROM n;"
            "COMMIT");
  }
  // Everything committed is still only in the WAL file, and a transaction
  // that never commits is open while the backup runs.
  struct stat wal;
  ASSERT_EQ(stat((source + "-wal").c_str(), &wal), 0);
  ASSERT_GT(wal.st_size, 0);
  ExecSql(writer.get(), "BEGIN; INSERT INTO bauteil (Bezeichnung) VALUES ('uncommitted')");

  std::string backup = dir.File("bak/daily.sq3");
  ASSERT_EQ(mkdir(dir.File("bak").c_str(), 0755), 0);
  RunResult result = testing::Run({"-i", WriteIni(dir, source), "-b", backup, "-v"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  std::vector<std::string> lines = Lines(result.out);
  EXPECT_TRUE(Contains(lines, "VezaDaduda: " + backup)) << result.out;
  EXPECT_TRUE(Contains(lines, "VezaDaduda finish.")) << result.out;

  ExecSql(writer.get(), "ROLLBACK");
  EXPECT_EQ(QueryText(backup, "PRAGMA quick_check"), "ok");
  EXPECT_EQ(QueryText(backup, "SELECT count(*) FROM bauteil"), "1000");
  EXPECT_EQ(QueryText(backup, "SELECT count(*) FROM bauteil WHERE Bezeichnung = 'uncommitted'"),
            "0");
  EXPECT_EQ(ListFolder(dir.File("bak")), std::vector<std::string>{"daily.sq3"});
}

TEST(SqliteBackupTest, SuccessReplacesTheEarlierBackupOfTheSameName) {
  TempDir dir;
  std::string source = dir.File("Brixa.sq3");
  ExecSql(OpenSqliteFile(source).get(),
          "CREATE TABLE kiste (ID INTEGER PRIMARY KEY, Bezeichnung TEXT);"
          "INSERT INTO kiste VALUES (1, 'Regal A'), (2, 'Regal B')");
  WriteFile(dir.File("run.sq3"), std::string(300000, 'x'));
  RunResult result = testing::Run({"-i", WriteIni(dir, source), "-b", dir.File("run")});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(QueryText(dir.File("run.sq3"), "SELECT group_concat(Bezeichnung) FROM kiste"),
            "Regal A,Regal B");
  EXPECT_EQ(Backups(dir.path()), (std::vector<std::string>{"Brixa.sq3", "run.sq3"}));
  // A database with a rollback journal is copied byte for byte.
  EXPECT_TRUE(ReadFile(dir.File("run.sq3")) == ReadFile(source)) << "the copy is not byte for byte";
}

// Starts a process that keeps adding 1 to every row of the tables late and
// early of `path`, both in one transaction, late first: in a consistent
// copy all rows hold the same number. The late table's pages lie behind the
// early one's, so a copy read front to back while the writer works sees old
// early rows and new late ones.
pid_t StartWriter(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(2);
    sqlite3_busy_timeout(db, 60000);
    // Small cache: changed pages reach the file all through a transaction.
    sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA cache_size=10", nullptr, nullptr, nullptr);
    for (unsigned pause = 0;; pause = (pause * 7 + 3) % 5000) {
      sqlite3_exec(db, "BEGIN; UPDATE late SET Menge = Menge + 1;"
                       "UPDATE early SET Menge = Menge + 1; COMMIT",
                   nullptr, nullptr, nullptr);
      usleep(pause);
    }
  }
  return pid;
}

TEST(SqliteBackupTest, CopyIsConsistentWhileAWriterCommits) {
  const char* kFill =
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000)"
      " SELECT 0, randomblob(1000) FROM n";
  for (const char* journal_mode : {"DELETE", "WAL"}) {
    TempDir dir;
    std::string source = dir.File("Brixa.sq3");
    {
      SqliteFile db = OpenSqliteFile(source);
      ExecSql(db.get(),
              std::string("PRAGMA journal_mode=") + journal_mode + ";" +
                  "CREATE TABLE early (ID INTEGER PRIMARY KEY, Menge INTEGER, Notiz BLOB);" +
                  "INSERT INTO early (Menge, Notiz) " + kFill + ";" +
                  "CREATE TABLE late (ID INTEGER PRIMARY KEY, Menge INTEGER, Notiz BLOB);" +
                  "INSERT INTO late (Menge, Notiz) " + kFill);
    }
    pid_t writer = StartWriter(source);
    ASSERT_GT(writer, 0);
    // Let the writer commit a few times first.
    while (QueryText(source, "SELECT max(Menge) FROM early") < "2") usleep(1000);

    std::vector<RunResult> results;
    for (int run = 0; run < 4; ++run) {
      results.push_back(testing::Run({"-i", WriteIni(dir, source), "-b",
                                      dir.File("b" + std::to_string(run))}));
    }
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);

    for (int run = 0; run < 4; ++run) {
      std::string backup = dir.File("b" + std::to_string(run) + ".sq3");
      EXPECT_EQ(results[run].exit_code, 0) << journal_mode << "\n" << results[run].out;
      EXPECT_EQ(QueryText(backup, "PRAGMA quick_check"), "ok") << journal_mode;
      EXPECT_EQ(QueryText(backup, "SELECT count(DISTINCT Menge) || ' ' || count(*) FROM "
                                  "(SELECT Menge FROM early UNION ALL SELECT Menge FROM late)"),
                "1 4000")
          << journal_mode << ": a torn copy";
    }
  }
}

TEST(SqliteBackupTest, FileThatIsNoDatabaseIsCopiedByteForByte) {
  TempDir dir;
  std::string content;
  for (unsigned i = 0; i < 400000; ++i) content += static_cast<char>((i * 7919u) >> 3);
  WriteFile(dir.File("Brixa.sq3"), content);
  RunResult result = testing::Run({"-i", WriteIni(dir, dir.File("Brixa.sq3")), "-b", dir.File("copy")});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_TRUE(ReadFile(dir.File("copy.sq3")) == content) << "the copy differs from the file";
}

// Each form of source (a byte copy under a read lock, SQLite's online
// backup, a file that is no database) gives a backup only its owner may
// read, whatever the umask the program inherits and the source's mode.
TEST(SqliteBackupTest, BackupIsPrivateWhateverTheUmask) {
  struct Case {
    const char* journal_mode;  // nullptr: a file that is no database
    mode_t umask;
    mode_t source_mode;
  };
  const Case cases[] = {
      {"DELETE", 0000, 0666}, {"DELETE", 0022, 0644}, {"WAL", 0000, 0644},
      {"WAL", 0022, 0600},    {nullptr, 0000, 0644},  {"DELETE", 0277, 0600},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string source = dir.File("Brixa.sq3");
    if (c.journal_mode != nullptr) {
      ExecSql(OpenSqliteFile(source).get(),
              std::string("PRAGMA journal_mode=") + c.journal_mode +
                  "; CREATE TABLE kiste (ID INTEGER PRIMARY KEY); INSERT INTO kiste VALUES (1)");
    } else {
      WriteFile(source, std::string(5000, 'x'));
    }
    ASSERT_EQ(chmod(source.c_str(), c.source_mode), 0);
    std::string ini = WriteIni(dir, source);
    ASSERT_EQ(mkdir(dir.File("bak").c_str(), 0755), 0);

    RunResult result;
    {
      testing::ScopedUmask scoped_umask(c.umask);
      result = testing::Run({"-i", ini, "-b", dir.File("bak/run")});
    }
    char label[64];
    std::snprintf(label, sizeof(label), "%s, umask %03o: ",
                  c.journal_mode ? c.journal_mode : "no database", static_cast<unsigned>(c.umask));
    EXPECT_EQ(result.exit_code, 0) << label << result.out;
    struct stat backup;
    ASSERT_EQ(stat(dir.File("bak/run.sq3").c_str(), &backup), 0) << label;
    EXPECT_EQ(backup.st_mode & 07777, 0600u) << label;
  }
}

TEST(SqliteBackupTest, FailedCopyLeavesTheEarlierBackupAlone) {
  const struct {
    const char* title;
    bool lock_source;     // another process holds an exclusive flock
    bool source_missing;
    bool source_is_target;  // -b names the database itself
  } cases[] = {
      {"locked source", true, false, false},
      {"missing source", false, true, false},
      {"backup onto the database itself", false, false, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string source = dir.File("db/Brixa.sq3");
    ASSERT_EQ(mkdir(dir.File("db").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("bak").c_str(), 0755), 0);
    if (!c.source_missing) {
      ExecSql(OpenSqliteFile(source).get(), "CREATE TABLE t (x); INSERT INTO t VALUES (42)");
    }
    std::string earlier = "earlier backup\n" + std::string(200000, 'e');
    WriteFile(dir.File("bak/b.sq3"), earlier);
    std::string source_before = ReadFile(source);

    int holder = -1;
    if (c.lock_source) {
      holder = open(source.c_str(), O_RDONLY);
      ASSERT_EQ(flock(holder, LOCK_EX), 0);
    }
    std::string target = c.source_is_target ? source : dir.File("bak/b.sq3");
    RunResult result = testing::Run({"-i", WriteIni(dir, source), "-b", target});
    if (holder >= 0) close(holder);

    EXPECT_EQ(result.exit_code, 1) << c.title << "\n" << result.out;
    std::vector<std::string> lines = Lines(result.out);
    auto error = std::find(lines.begin(), lines.end(), "Error: cannot copy database file!");
    ASSERT_NE(error, lines.end()) << c.title << "\n" << result.out;
    ASSERT_NE(error + 1, lines.end()) << c.title;
    EXPECT_EQ(*(error + 1), " Source: " + source) << c.title;
    EXPECT_TRUE(ReadFile(dir.File("bak/b.sq3")) == earlier) << c.title << ": earlier backup changed";
    EXPECT_EQ(ListFolder(dir.File("bak")), std::vector<std::string>{"b.sq3"}) << c.title;
    EXPECT_TRUE(ReadFile(source) == source_before) << c.title << ": the database changed";
    if (!c.source_missing) {
      EXPECT_EQ(ListFolder(dir.File("db")), std::vector<std::string>{"Brixa.sq3"}) << c.title;
    }
  }
}

// Starts the program without waiting for it; its output goes nowhere.
pid_t Start(const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {testing::BrixaBinary()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The path of an unfinished backup in `dir` that has content, or "".
std::string UnfinishedBackup(const std::string& dir) {
  for (const std::string& name : ListFolder(dir)) {
    if (name.find(".partial-") == std::string::npos) continue;
    struct stat st;
    if (stat((dir + "/" + name).c_str(), &st) == 0 && st.st_size > 0) return name;
  }
  return std::string();
}

TEST(SqliteBackupTest, InterruptedCopyLeavesNoBackupBehind) {
  TempDir source_dir;
  std::string source = source_dir.File("Brixa.sq3");
  {
    SqliteFile db = OpenSqliteFile(source);
    // About 160 MB, so that the copy takes a while.
    ExecSql(db.get(),
            "CREATE TABLE doku (ID INTEGER PRIMARY KEY, Daten BLOB);"
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 40000)"
            " INSERT INTO doku (Daten) SELECT randomblob(4000) FROM n");
  }
  std::string ini = WriteIni(source_dir, source);

  for (int signal_number : {SIGKILL, SIGTERM, SIGINT}) {
    TempDir dir;
    WriteFile(dir.File("older.sq3"), "an older backup");
    std::string earlier = "the earlier backup of this name";
    WriteFile(dir.File("b.sq3"), earlier);

    pid_t pid = Start({"-i", ini, "-b", dir.File("b.sq3")});
    ASSERT_GT(pid, 0);
    int status = 0;
    bool seen = false;
    while (!seen) {
      seen = !UnfinishedBackup(dir.path()).empty();
      if (!seen && waitpid(pid, &status, WNOHANG) == pid) break;
      if (!seen) usleep(500);
    }
    ASSERT_TRUE(seen) << "the run ended before its copy was seen";
    kill(pid, signal_number);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number << ": the run was not stopped";
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(Backups(dir.path()), (std::vector<std::string>{"b.sq3", "older.sq3"}))
        << "signal " << signal_number;
    EXPECT_EQ(ReadFile(dir.File("b.sq3")), earlier) << "signal " << signal_number;
    if (signal_number != SIGKILL) {
      // A signal that can be caught also removes the unfinished file.
      EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"b.sq3", "older.sq3"}))
          << "signal " << signal_number;
      continue;
    }
    // SIGKILL leaves the unfinished file; the next run into the folder,
    // under another name as the next night's run has, removes it.
    std::string unfinished = UnfinishedBackup(dir.path());
    ASSERT_NE(unfinished, "");
    RunResult next = testing::Run({"-i", ini, "-b", dir.File("next.sq3"), "-v"});
    EXPECT_EQ(next.exit_code, 0) << next.out;
    EXPECT_TRUE(Contains(Lines(next.out), "Delete unfinished file: " + dir.File(unfinished)))
        << next.out;
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"b.sq3", "next.sq3", "older.sq3"}));
  }
}

// Two runs onto one name, the second started while the first writes: the
// second must leave the first one's file alone, and both must finish, the
// later rename winning. The first waits for a writer's lock with its file
// made, so the second surely starts in the middle of it; a file a killed
// run left goes, one that another process holds locked stays.
TEST(SqliteBackupTest, OverlappingRunsOntoOneNameBothFinish) {
  TempDir dir;
  std::string source = dir.File("Brixa.sq3");
  SqliteFile writer = OpenSqliteFile(source);
  ExecSql(writer.get(), "CREATE TABLE kiste (ID INTEGER PRIMARY KEY, Bezeichnung TEXT);"
                        "INSERT INTO kiste VALUES (1, 'Regal A'), (2, 'Regal B')");
  std::string ini = WriteIni(dir, source);
  std::string backups = dir.File("bak");
  ASSERT_EQ(mkdir(backups.c_str(), 0755), 0);
  WriteFile(backups + "/.b.sq3.partial-Killed", "left by a killed run");
  WriteFile(backups + "/.b.sq3.partial-InUse0", "held by another process");
  int holder = open((backups + "/.b.sq3.partial-InUse0").c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  ExecSql(writer.get(), "BEGIN EXCLUSIVE; UPDATE kiste SET Bezeichnung = 'uncommitted'");

  TempDir first_log, second_log;
  testing::BackgroundRun first({"-i", ini, "-b", backups + "/b.sq3"}, first_log.path());
  // The killed run's file gone, the first run's own beside the held one.
  ASSERT_TRUE(testing::WaitUntil([&] {
    std::vector<std::string> files = UnfinishedFiles(backups);
    return files.size() == 2 && !Contains(files, ".b.sq3.partial-Killed");
  })) << "the first run made no file of its own";
  testing::BackgroundRun second({"-i", ini, "-b", backups + "/b.sq3"}, second_log.path());
  // The second run's file beside the first one's and the held one.
  ASSERT_TRUE(testing::WaitUntil([&] { return UnfinishedFiles(backups).size() == 3; }))
      << "the second run made no file, or removed another run's";
  ExecSql(writer.get(), "ROLLBACK");
  writer.reset();

  for (testing::BackgroundRun* run : {&first, &second}) {
    RunResult result = run->Wait();
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(Lines(result.out), "VezaDaduda finish.")) << result.out;
  }
  close(holder);
  EXPECT_EQ(ListFolder(backups), (std::vector<std::string>{".b.sq3.partial-InUse0", "b.sq3"}));
  EXPECT_TRUE(ReadFile(backups + "/b.sq3") == ReadFile(source)) << "the backup is not complete";
}

}  // namespace
}  // namespace brixa
