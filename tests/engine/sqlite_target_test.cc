/*
 * Drives SqliteTargetReplacement against real SQLite files in temporary folders. An object made
 * for a target path offers a new file with the old schema and settings but no rows; a test may
 * fill it through new_file_path(), and Commit() then puts it at the target and returns the name
 * under which the old file was kept. Without Commit() the folder has to end up as it began, which
 * the tests check by comparing the names and bytes of its files before and after. Child processes
 * stand in for other programs that hold the target, crash while writing it or get a stop signal.
 */
#include "engine/sqlite_target.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "schema/create_schema.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"
#include "util/temporary_file.h"

namespace brixa {
namespace {

using testing::ExecSql;
using testing::FileExists;
using testing::ListFolder;
using testing::OpenSqliteFile;
using testing::QueryText;
using testing::ReadFile;
using testing::SqliteFile;
using testing::TempDir;
using testing::WriteFile;

// A schema with every kind of entry, an AUTOINCREMENT table (and with it
// sqlite_sequence) and constraint indexes without SQL.
constexpr char kSchemaSql[] =
    "CREATE TABLE kiste (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(40) NOT NULL UNIQUE,"
    " Menge INTEGER DEFAULT 0);"
    "CREATE TABLE adr (ID INTEGER PRIMARY KEY, KisteID INTEGER REFERENCES kiste(ID), Notiz BLOB);"
    "CREATE INDEX adr_kiste ON adr (KisteID DESC);"
    "CREATE VIEW volle_kisten AS SELECT * FROM kiste WHERE Menge > 0;"
    "CREATE TRIGGER kiste_weg AFTER DELETE ON kiste BEGIN DELETE FROM adr WHERE KisteID = old.ID;"
    " END;"
    "INSERT INTO kiste (Name, Menge) VALUES ('A', 1), ('B', 0);"
    "INSERT INTO adr (KisteID, Notiz) VALUES (1, x'00ff');";

// Makes the database at `path`: `pragmas` first, then the schema and rows.
void MakeDatabase(const std::string& path, const std::string& pragmas = "") {
  SqliteFile db = OpenSqliteFile(path);
  ExecSql(db.get(), pragmas + kSchemaSql);
}

// The first column of every row of `sql` on the file at `path`.
std::vector<std::string> Column(const std::string& path, const std::string& sql) {
  SqliteFile db = OpenSqliteFile(path);
  std::vector<std::string> values;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sql << ": " << sqlite3_errmsg(db.get());
  // A failed prepare leaves the statement null. The EXPECT above does not end the function, so the
  // loop has to be skipped here; finalizing null does nothing.
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    // An SQL NULL gets a marker of its own, so that it does not compare equal to an empty text.
    values.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "<null>");
  }
  sqlite3_finalize(statement);
  return values;
}

// What the new file must take over: sqlite_schema and the header settings.
std::vector<std::string> SchemaAndSettings(const std::string& path) {
  // In SQL, joining with NULL gives NULL, so without ifnull the whole line of a constraint index
  // would be lost. Root pages are left out because they may differ between two files of the same
  // schema.
  std::vector<std::string> shape = Column(
      path, "SELECT type||'|'||name||'|'||tbl_name||'|'||ifnull(sql,'<null>') FROM sqlite_schema"
            " ORDER BY type, name");
  for (const char* pragma :
       {"page_size", "encoding", "auto_vacuum", "user_version", "application_id", "journal_mode"}) {
    shape.push_back(std::string(pragma) + "=" + QueryText(path, std::string("PRAGMA ") + pragma));
  }
  return shape;
}

// Every file of `dir` with its content.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListFolder(dir)) files[name] = ReadFile(dir + "/" + name);
  return files;
}

// A child process that opens `path`, runs `sql` and then waits, holding
// what it holds, until the object goes (it is killed).
class Holder {
 public:
  // Returns once the child has run its SQL, so the lock or open file exists before the test goes
  // on. The child reports with one byte through the pipe. It leaves by _exit on failure, so that
  // no destructors or exit handlers copied from the test process run in it.
  Holder(const std::string& path, const std::string& sql) {
    int ready[2];
    if (pipe(ready) != 0) ADD_FAILURE() << "no pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      sqlite3* db = nullptr;
      if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(2);
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
      if (write(ready[1], "r", 1) != 1) _exit(4);
      for (;;) pause();
    }
    // The parent has to close its own writing end. Otherwise a child that fails early would leave
    // the read below waiting forever instead of returning 0 at the end of the pipe.
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the holder did not start";
    close(ready[0]);
  }
  ~Holder() {
    kill(pid_, SIGKILL);
    // Waiting makes sure the process is gone, and its locks and descriptors with it, before the
    // next case starts.
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// Kills a writer of `path` in the middle of a transaction, after its small
// cache has spilled changed pages into the file: a hot journal.
void KillWriterMidTransaction(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(2);
    // 2000 rows of 300 random bytes are about 600000 bytes, far more than two cached pages, so
    // SQLite has to write to the database file before any commit. The UPDATE also changes the rows
    // that were there before.
    sqlite3_exec(db,
                 "PRAGMA cache_size=2; BEGIN; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1"
                 " FROM n WHERE x < 2000) INSERT INTO adr (Notiz) SELECT randomblob(300) FROM n;"
                 "UPDATE adr SET KisteID = 2",
                 nullptr, nullptr, nullptr);
    // SIGKILL gives SQLite no chance to roll back or delete its journal, which is what leaves the
    // journal hot.
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Tells the intended death from an early _exit, for example 2 when the database could not be
  // opened.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// SetUp puts schema state held outside the fixture back to a fixed start, so that a test does not
// depend on those run before it. dir_ has to stay declared before target_, which is initialised
// from it.
class SqliteTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMp3TablePresent(false);
    ResetSchemaTableNames();
  }
  TempDir dir_;
  std::string target_ = dir_.File("Brixa.sq3");
};

TEST_F(SqliteTargetTest, TheNewFileGetsTheOldSchemaAndSettingsAndTheOldFileIsKeptAsItWas) {
  struct Shape {
    const char* name;
    const char* pragmas;
  };
  const Shape kShapes[] = {
      {"defaults", ""},
      {"settings", "PRAGMA page_size=8192; PRAGMA auto_vacuum=FULL; PRAGMA user_version=7;"
                   " PRAGMA application_id=1234567;"},
      {"utf-16", "PRAGMA encoding='UTF-16le'; PRAGMA auto_vacuum=INCREMENTAL;"},
      {"wal", "PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA user_version=3;"},
  };
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const std::string target = dir.File("Brixa.sq3");
    MakeDatabase(target, shape.pragmas);
    // The expected values are taken before the replacement exists, since the target's path leads
    // to another file after Commit().
    const std::vector<std::string> expected = SchemaAndSettings(target);
    const std::string old_bytes = ReadFile(target);

    SqliteTargetReplacement replacement(target);
    EXPECT_TRUE(replacement.has_old_file());
    // The old table has two rows, so a count of 0 shows that the schema was taken over without its
    // data.
    EXPECT_EQ(Column(replacement.new_file_path(), "SELECT count(*) FROM kiste"),
              std::vector<std::string>{"0"});
    const std::string kept = replacement.Commit();

    EXPECT_EQ(kept, target + ".before-restore");
    EXPECT_EQ(SchemaAndSettings(target), expected);
    EXPECT_EQ(Column(target, "SELECT count(*) FROM kiste"), std::vector<std::string>{"0"});
    // The bytes are compared before the next line opens the kept file with SQLite.
    EXPECT_EQ(ReadFile(kept), old_bytes);
    EXPECT_EQ(SchemaAndSettings(kept), expected);
  }
}

// With "-3" taken beforehand, run 1 keeps the old file under the plain suffix, run 2 under "-2",
// and run 3 skips to "-4". The bytes of the target are noted before each run, so kept[i] has to
// match replaced[i].
TEST_F(SqliteTargetTest, EachCommitKeepsTheOldFileUnderTheFirstFreeNameNeverOverwriting) {
  MakeDatabase(target_);
  const std::string original = ReadFile(target_);
  const std::string taken = target_ + ".before-restore-3";
  WriteFile(taken, "someone else's");

  std::vector<std::string> kept;
  std::vector<std::string> replaced;
  for (int run = 1; run <= 3; ++run) {
    replaced.push_back(ReadFile(target_));
    SqliteTargetReplacement replacement(target_);
    SqliteFile db = OpenSqliteFile(replacement.new_file_path());
    ExecSql(db.get(), "INSERT INTO kiste (Name) VALUES ('run " + std::to_string(run) + "')");
    db.reset();
    kept.push_back(replacement.Commit());
  }

  const std::string base = target_ + ".before-restore";
  EXPECT_EQ(kept, (std::vector<std::string>{base, base + "-2", base + "-4"}));
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(ReadFile(kept[i]), replaced[i]) << kept[i];
  EXPECT_EQ(ReadFile(kept[0]), original);
  EXPECT_EQ(ReadFile(taken), "someone else's");
  // Each new file starts without rows, so the names of runs 1 and 2 are found in the kept files
  // and not here.
  EXPECT_EQ(Column(target_, "SELECT Name FROM kiste"), std::vector<std::string>{"run 3"});
}

TEST_F(SqliteTargetTest, TheNewFileTakesTheOwnerAndModeOfTheOldOne) {
  MakeDatabase(target_);
  ASSERT_EQ(chmod(target_.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  // Giving a file to another user takes root. Run as root, the test uses ids unlike its own, so
  // the new file has to be given away as well; otherwise it sets the ids the process already has.
  const uid_t uid = root ? 1234 : geteuid();
  const gid_t gid = root ? 5678 : getegid();
  ASSERT_EQ(chown(target_.c_str(), uid, gid), 0);

  // The temporary object is made, committed and destroyed within this statement, so the checks
  // below see the final state.
  SqliteTargetReplacement(target_).Commit();

  struct stat st;
  ASSERT_EQ(stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
}

TEST_F(SqliteTargetTest, WithoutASchemaTheNewFileGetsTheApplicationsEmpty) {
  struct Case {
    const char* name;
    bool empty_file;  // else no file at all
  };
  for (const Case& c : {Case{"no file", false}, Case{"an empty file", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir.File("Brixa.sq3");
    if (c.empty_file) WriteFile(target, "");

    SqliteTargetReplacement replacement(target);
    EXPECT_EQ(replacement.has_old_file(), c.empty_file);
    const std::string kept = replacement.Commit();

    EXPECT_EQ(kept, c.empty_file ? target + ".before-restore" : "");
    // The full listing also shows that no journal or temporary file stays behind.
    EXPECT_EQ(ListFolder(dir.path()),
              c.empty_file ? (std::vector<std::string>{"Brixa.sq3", "Brixa.sq3.before-restore"})
                           : std::vector<std::string>{"Brixa.sq3"});
    EXPECT_EQ(Column(target, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"),
              std::vector<std::string>{"31"});
    EXPECT_EQ(Column(target, "SELECT count(*) FROM param"), std::vector<std::string>{"0"});
    if (!c.empty_file) {
      struct stat st;
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      // The umask can be read only by setting it, so it is set to 0 and put back at once. A mask
      // of 027, for example, makes the expected mode 0640.
      mode_t mask = umask(0);
      umask(mask);
      EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask);
    }
  }
}

// Each case prepares the target, notes the folder, and expects the constructor to throw an Error
// naming both the reason and the path. The shared_ptr<void> can carry a connection, a process or a
// descriptor alike, since it remembers how to destroy what it holds; it is empty where the state
// lies in files alone.
TEST_F(SqliteTargetTest, ATargetInUseOrUnfinishedIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* name;
    // Sets the case up; what it returns holds it until the check is done.
    std::function<std::shared_ptr<void>(const std::string& target)> set_up;
    const char* reason;
  };
  const Case kCases[] = {
      {"a connection of this process in a write transaction",
       [](const std::string& target) {
         auto db = std::make_shared<SqliteFile>(OpenSqliteFile(target));
         ExecSql(db->get(), "BEGIN IMMEDIATE; INSERT INTO kiste (Name) VALUES ('C')");
         return db;
       },
       "is in use by another program"},
      {"a connection of this process in a read transaction",
       [](const std::string& target) {
         auto db = std::make_shared<SqliteFile>(OpenSqliteFile(target));
         // A plain BEGIN takes no lock; the SELECT takes the shared lock, and the open transaction
         // keeps it.
         ExecSql(db->get(), "BEGIN; SELECT count(*) FROM kiste");
         return db;
       },
       "is in use by another program"},
      {"another process in a read transaction",
       [](const std::string& target) {
         return std::make_shared<Holder>(target, "BEGIN; SELECT count(*) FROM kiste");
       },
       "is open in another program (process "},
      {"another process with the database open, idle",
       [](const std::string& target) {
         // Outside a transaction the shared lock ends with the SELECT, so the file being open in
         // the other process is all that is left to notice.
         return std::make_shared<Holder>(target, "SELECT count(*) FROM kiste");
       },
       "is open in another program (process "},
      {"a backup reading the file",
       [](const std::string& target) {
         auto fd = std::shared_ptr<int>(new int(open(target.c_str(), O_RDONLY)), [](int* fd) {
           close(*fd);
           delete fd;
         });
         // On Linux, flock locks are separate from the record locks SQLite takes, so SQLite itself
         // would not notice this one.
         EXPECT_EQ(flock(*fd, LOCK_SH | LOCK_NB), 0);
         return fd;
       },
       "is locked by another process"},
      {"a hot journal",
       [](const std::string& target) {
         // An ordinary read through SQLite would roll this journal back and change the files,
         // which the snapshot comparison would catch.
         KillWriterMidTransaction(target);
         EXPECT_GT(ReadFile(target + "-journal").size(), 0u);
         return std::shared_ptr<void>();
       },
       "has a hot journal"},
      {"committed changes in the WAL file",
       [](const std::string& target) {
         SqliteFile db = OpenSqliteFile(target);
         ExecSql(db.get(), "PRAGMA journal_mode=WAL; INSERT INTO kiste (Name) VALUES ('C')");
         // Closing the last connection normally moves the WAL content into the database and
         // deletes the WAL file. This setting leaves the committed row in the WAL.
         sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
         db.reset();
         EXPECT_GT(ReadFile(target + "-wal").size(), 0u);
         return std::shared_ptr<void>();
       },
       "has changes in its WAL file"},
      {"a file that is no database",
       [](const std::string& target) {
         WriteFile(target, std::string(4096, 'x'));
         return std::shared_ptr<void>();
       },
       "file is not a database"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir.File("Brixa.sq3");
    MakeDatabase(target);
    std::shared_ptr<void> hold = c.set_up(target);
    // Taken after the set-up, so a journal or WAL file made by the case belongs to what must stay
    // unchanged.
    const std::map<std::string, std::string> before = Snapshot(dir.path());

    try {
      SqliteTargetReplacement replacement(target);
      ADD_FAILURE() << "not refused";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(target), std::string::npos) << error.what();
    }
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST_F(SqliteTargetTest, WithoutCommitNothingChangesAndTheTargetIsLetGo) {
  MakeDatabase(target_);
  const std::map<std::string, std::string> before = Snapshot(dir_.path());
  {
    SqliteTargetReplacement replacement(target_);
    EXPECT_TRUE(FileExists(replacement.new_file_path()));
    SqliteFile db = OpenSqliteFile(replacement.new_file_path());
    ExecSql(db.get(), "INSERT INTO kiste (Name) VALUES ('dry run')");
    db.reset();
    replacement.Check();  // the dry run
  }
  EXPECT_EQ(Snapshot(dir_.path()), before);
  SqliteFile db = OpenSqliteFile(target_);
  // An exclusive transaction cannot start while another connection holds a lock, so this shows
  // that the target was released.
  ExecSql(db.get(), "BEGIN EXCLUSIVE; ROLLBACK");
}

TEST_F(SqliteTargetTest, CommitRefusesANewFileThatIsNotAsItWasMadeOrStillInATransaction) {
  struct Case {
    const char* name;
    const char* sql;
    bool keep_open;  // the connection stays in its transaction
    const char* reason;
  };
  const Case kCases[] = {
      {"a table dropped", "DROP TABLE adr", false, "schema of the new file"},
      {"an index added", "CREATE INDEX extra ON kiste (Menge)", false, "schema of the new file"},
      {"user_version changed", "PRAGMA user_version = 99", false, "settings of the new file"},
      {"a transaction open", "BEGIN; INSERT INTO kiste (Name) VALUES ('C')", true,
       "still open in a transaction"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir.File("Brixa.sq3");
    MakeDatabase(target);
    const std::map<std::string, std::string> before = Snapshot(dir.path());
    {
      SqliteTargetReplacement replacement(target);
      SqliteFile db = OpenSqliteFile(replacement.new_file_path());
      // user_version lies in the file header and not in sqlite_schema, so that case has to be
      // caught by the settings comparison and not by the schema one.
      ExecSql(db.get(), "PRAGMA cache_size=1; " + std::string(c.sql));
      if (c.keep_open) ExecSql(db.get(), "UPDATE kiste SET Menge = 1");
      // Closing here leaves the altered file itself as the reason for refusal. In the other case
      // the connection has to stay open with its transaction.
      if (!c.keep_open) db.reset();
      try {
        replacement.Commit();
        ADD_FAILURE() << "not refused";
      } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
      }
    }
    // Both objects are gone by now. db was declared last and so closed first, dropping its open
    // transaction before the replacement cleaned up.
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST_F(SqliteTargetTest, AStopSignalLeavesTheTargetAsItWasWithoutATemporaryFile) {
  MakeDatabase(target_);
  const std::map<std::string, std::string> before = Snapshot(dir_.path());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Set before the replacement exists, and the ready byte is sent after it is made, so the
    // signal meets both handler and new file. _exit runs no destructors, which leaves the removal
    // to the handler.
    signal(SIGTERM, [](int) {
      RemoveTemporaryFilesForSignal();
      _exit(143);
    });
    SqliteTargetReplacement replacement(target_);
    if (write(ready[1], "r", 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // Shows that there is a temporary file to remove; without this the final comparison could pass
  // for no reason.
  EXPECT_EQ(ListFolder(dir_.path()).size(), before.size() + 1);  // the new file
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // 143 is 128 plus 15, the number of SIGTERM. A process killed by the signal itself would fail
  // WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143);
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

}  // namespace
}  // namespace brixa
