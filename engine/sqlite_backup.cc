#include "engine/sqlite_backup.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "app/run_state.h"
#include "db/connection.h"
#include "db/database_objects.h"
#include "db/sqlite/sqlite_api.h"
#include "util/error.h"
#include "util/file_helpers.h"
#include "util/temporary_file.h"

namespace brixa {

namespace {

// How long the copy waits for a writer of the source to finish.
constexpr int kBusyTimeoutMs = 30000;

// Closes a SQLite connection through the loaded library.
struct SqliteCloser {
  const SqliteApi* api;
  void operator()(sqlite3* db) const { api->close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

struct StatementCloser {
  const SqliteApi* api;
  void operator()(sqlite3_stmt* statement) const { api->finalize(statement); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// The source file, open and holding a shared flock until it goes.
class LockedSource {
 public:
  explicit LockedSource(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw FileError(std::string("cannot open the file: ") + std::strerror(errno));
    if (flock(fd_, LOCK_SH | LOCK_NB) != 0) {
      int error = errno;
      close(fd_);
      throw FileError(error == EWOULDBLOCK ? "the file is locked by another process"
                                           : std::string("cannot lock the file: ") +
                                                 std::strerror(error));
    }
  }
  ~LockedSource() { close(fd_); }
  LockedSource(const LockedSource&) = delete;
  LockedSource& operator=(const LockedSource&) = delete;

  int fd() const { return fd_; }

  // True when `path` names this same file (links followed).
  bool SameFileAs(const std::string& path) const {
    struct stat mine, other;
    return fstat(fd_, &mine) == 0 && stat(path.c_str(), &other) == 0 &&
           mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
  }

 private:
  int fd_;
};

SqliteHandle OpenDatabase(const SqliteApi& api, const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = api.open_v2(path.c_str(), &db, flags, nullptr);
  SqliteHandle handle(db, SqliteCloser{&api});
  if (rc != SQLITE_OK) {
    throw DatabaseError("cannot open \"" + path + "\": " +
                        (db != nullptr ? api.errmsg(db) : api.errstr(rc)));
  }
  return handle;
}

// How the source is to be copied.
enum class SourceForm {
  kNotADatabase,  // SQLite does not read it: copied byte for byte
  kRollback,      // a database with a rollback journal: byte copy under a read lock
  kWal,           // a database in WAL mode: online backup
};

// Runs `sql` on `db`; throws DatabaseError with SQLite's message.
void Execute(const SqliteApi& api, sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = api.exec(db, sql, nullptr, nullptr, &message);
  std::string text = message != nullptr ? message : api.errstr(rc);
  api.free(message);
  if (rc != SQLITE_OK) throw DatabaseError(std::string("cannot read the database: ") + text);
}

// Opens a read transaction on the source and tells its form. For a
// database the transaction stays open (and with it SQLite's shared lock,
// which keeps writers from changing the file); for a file that is no
// database nothing stays open. Other failures, such as a lock held too
// long, are errors.
SourceForm OpenReadTransaction(const SqliteApi& api, sqlite3* source) {
  Execute(api, source, "BEGIN");
  sqlite3_stmt* raw = nullptr;
  int rc = api.prepare_v2(source, "SELECT count(*) FROM sqlite_schema", -1, &raw, nullptr);
  StatementHandle statement(raw, StatementCloser{&api});
  if (rc == SQLITE_OK) rc = api.step(raw);
  int primary = api.extended_errcode(source) & 0xff;
  statement.reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
      api.exec(source, "ROLLBACK", nullptr, nullptr, nullptr);
      return SourceForm::kNotADatabase;
    }
    throw DatabaseError(std::string("cannot read the database: ") + api.errmsg(source));
  }

  raw = nullptr;
  rc = api.prepare_v2(source, "PRAGMA journal_mode", -1, &raw, nullptr);
  statement.reset(raw);
  std::string mode;
  if (rc == SQLITE_OK && api.step(raw) == SQLITE_ROW) {
    const unsigned char* text = api.column_text(raw, 0);
    if (text != nullptr) mode = reinterpret_cast<const char*>(text);
  }
  return mode == "wal" ? SourceForm::kWal : SourceForm::kRollback;
}

// The first answer of "PRAGMA quick_check" on `db` ("ok" when sound).
std::string QuickCheck(const SqliteApi& api, sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = api.prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr);
  StatementHandle statement(raw, StatementCloser{&api});
  if (rc != SQLITE_OK || api.step(raw) != SQLITE_ROW) return api.errmsg(db);
  const unsigned char* text = api.column_text(raw, 0);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Copies the open source database into the (empty) file at `target` with
// the online backup, and checks the result.
void CopyWithOnlineBackup(const SqliteApi& api, sqlite3* source, const std::string& target) {
  SqliteHandle copy = OpenDatabase(api, target, SQLITE_OPEN_READWRITE);
  // The file is thrown away on any failure and synced before it is renamed:
  // no journal and no syncs of its own are needed.
  api.exec(copy.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr,
           nullptr);

  sqlite3_backup* backup = api.backup_init(copy.get(), "main", source, "main");
  if (backup == nullptr) {
    throw DatabaseError(std::string("cannot start the copy: ") + api.errmsg(copy.get()));
  }
  // One step copies every page under one read transaction: a consistent
  // snapshot, including what is committed in a WAL file.
  int step = api.backup_step(backup, -1);
  int finish = api.backup_finish(backup);
  if (step != SQLITE_DONE) {
    throw DatabaseError(std::string("the copy failed: ") + api.errstr(step) +
                        (step == SQLITE_BUSY || step == SQLITE_LOCKED
                             ? std::string(" (the database stayed locked)")
                             : std::string()));
  }
  if (finish != SQLITE_OK) {
    throw DatabaseError(std::string("the copy failed: ") + api.errmsg(copy.get()));
  }

  std::string check = QuickCheck(api, copy.get());
  if (check != "ok") throw DatabaseError("the copy fails its integrity check: " + check);

  sqlite3* raw = copy.release();
  if (api.close_v2(raw) != SQLITE_OK) {
    throw DatabaseError("cannot close the copy \"" + target + "\"");
  }
}

// Checks the finished copy at `path` with "PRAGMA quick_check".
void CheckCopy(const SqliteApi& api, const std::string& path) {
  SqliteHandle copy = OpenDatabase(api, path, SQLITE_OPEN_READONLY);
  std::string check = QuickCheck(api, copy.get());
  if (check != "ok") throw DatabaseError("the copy fails its integrity check: " + check);
}

// Checks the copy in `temporary` while its pages are written to the disk:
// the check reads them from memory, so the two hardly wait for each other.
// Throws the sync's failure first, else the check's.
void SyncWhileChecking(const SqliteApi& api, TemporaryFile& temporary) {
  std::future<void> check =
      std::async(std::launch::async, [&api, &temporary] { CheckCopy(api, temporary.path()); });
  try {
    temporary.Sync();
  } catch (...) {
    check.wait();
    throw;
  }
  check.get();
}

// Copies the whole file behind `fd` to `target`; throws FileError.
void CopyBytes(int fd, const std::string& target) {
  errno = 0;
  if (!CopyOpenFile(fd, target)) {
    std::string reason = "the file cannot be copied completely";
    if (errno != 0) reason += std::string(": ") + std::strerror(errno);
    throw FileError(reason);
  }
}

void CopySource(const std::string& source) {
  if (source.empty()) throw FileError("no database file is configured");
  LockedSource locked(source);
  if (locked.SameFileAs(BackupFileName)) {
    throw FileError("the backup file \"" + BackupFileName + "\" is the database file itself");
  }

  std::shared_ptr<const SqliteApi> api = SqliteApi::Load("");
  TemporaryFile temporary(BackupFileName);
  // The bytes are read through the descriptor opened above, never through
  // one opened and closed while SQLite holds the file: closing any
  // descriptor of a file drops the process's POSIX locks on it, SQLite's
  // included.
  SqliteHandle database = OpenDatabase(*api, source, SQLITE_OPEN_READONLY);
  api->busy_timeout(database.get(), kBusyTimeoutMs);
  switch (OpenReadTransaction(*api, database.get())) {
    case SourceForm::kRollback:
      // Writers cannot change the file while the read transaction lasts.
      CopyBytes(locked.fd(), temporary.path());
      Execute(*api, database.get(), "COMMIT");
      database.reset();
      SyncWhileChecking(*api, temporary);
      break;
    case SourceForm::kWal:
      // Part of the content may live in the WAL file: only SQLite can
      // put the committed state together.
      Execute(*api, database.get(), "COMMIT");
      CopyWithOnlineBackup(*api, database.get(), temporary.path());
      database.reset();
      break;
    case SourceForm::kNotADatabase:
      database.reset();
      CopyBytes(locked.fd(), temporary.path());
      break;
  }
  temporary.Commit();
}

}  // namespace

bool BackupSqliteDatabase() {
  const std::string source = SourceConnection().settings().database;
  std::string reason;
  try {
    CopySource(source);
    return true;
  } catch (const Error& error) {
    reason = error.what();
  } catch (const std::exception& error) {
    reason = error.what();
  }
  std::cout << "Error: cannot copy database file!\n"
            << " Source: " << source << "\n"
            << " Target: " << BackupFileName << "\n"
            << " Reason: " << reason << "\n";
  return false;
}

}  // namespace brixa
