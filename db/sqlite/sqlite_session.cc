#include "db/sqlite/sqlite_session.h"

// Longer than the driver's other units: besides the session it holds the
// consistent copy of a database file, whose steps (lock, header, read
// transaction, byte copy or online backup, check) read best in one place.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite/sqlite_error.h"
#include "db/sqlite/sqlite_statement.h"
#include "util/error.h"
#include "util/file_helpers.h"
#include "util/message_lines.h"
#include "util/temporary_file.h"

namespace brixa {

namespace {

// How long a statement waits for another connection's lock before it fails
// with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// How long the file copy waits for a writer of the source to finish.
constexpr int kCopyBusyTimeoutMs = 30000;

// The catalogue question; "Like1" is the table name as given.
constexpr const char* kTableExistsSql =
    "SELECT tbl_name FROM\n"
    "(SELECT * FROM sqlite_master UNION ALL\n"
    "SELECT * FROM sqlite_temp_master)\n"
    "WHERE tbl_name LIKE :Like1 AND type!='meta'\n"
    "ORDER BY type DESC, name";

bool OnlyBlanksAndSeparators(const char* text) {
  for (; text != nullptr && *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) > ' ' && *text != ';') return false;
  }
  return true;
}

// --- The file copy ----------------------------------------------------------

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
  SqliteHandle handle(db, {&api});
  if (rc != SQLITE_OK) {
    throw DatabaseError("cannot open \"" + path + "\": " + SqliteErrorText(api, db, rc));
  }
  return handle;
}

// How the source is to be copied.
enum class SourceForm {
  kNotADatabase,  // not a SQLite file at all: copied byte for byte
  kDamaged,       // a SQLite file that SQLite cannot read: kept, never a backup
  kHotJournal,    // a hot journal that a read-only connection cannot roll back
  kRollback,      // a database with a rollback journal: byte copy under a read lock
  kWal,           // a database in WAL mode: online backup
};

// Runs `sql` on the source `db`; throws DatabaseError with SQLite's message.
void ExecuteOnSource(const SqliteApi& api, sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = api.exec(db, sql, nullptr, nullptr, &message);
  std::string text = message != nullptr ? message : api.errstr(rc);
  api.free(message);
  if (rc != SQLITE_OK) throw DatabaseError(std::string("cannot read the database: ") + text);
}

// Prepares `sql` on `db`; the handle is empty when it fails (`*rc` says why).
SqliteStatementHandle PrepareOn(const SqliteApi& api, sqlite3* db, const char* sql, int* rc) {
  sqlite3_stmt* raw = nullptr;
  *rc = api.prepare_v2(db, sql, -1, &raw, nullptr);
  return SqliteStatementHandle(raw, {&api});
}

// The first 100 bytes of a SQLite database file: the magic text, and the
// file format numbers that tell a WAL database (2 at offsets 18 and 19).
struct FileHeader {
  bool sqlite = false;  // begins with "SQLite format 3\0"
  bool wal = false;
};

FileHeader ReadHeader(int fd) {
  static constexpr char kMagic[] = "SQLite format 3";  // with its final NUL: 16 bytes
  unsigned char bytes[100];
  FileHeader header;
  if (pread(fd, bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) return header;
  header.sqlite = std::memcmp(bytes, kMagic, sizeof(kMagic)) == 0;
  header.wal = header.sqlite && bytes[18] == 2 && bytes[19] == 2;
  return header;
}

// Opens a read transaction on the source and tells its form. For a
// database the transaction stays open (and with it SQLite's shared lock,
// which keeps writers from changing the file); otherwise nothing stays
// open, and *reason holds SQLite's message for a damaged file. Other
// failures, such as a lock held too long, are errors.
SourceForm OpenReadTransaction(const SqliteApi& api, sqlite3* source, const FileHeader& header,
                               std::string* reason) {
  ExecuteOnSource(api, source, "BEGIN");
  int rc = SQLITE_OK;
  SqliteStatementHandle statement =
      PrepareOn(api, source, "SELECT count(*) FROM sqlite_schema", &rc);
  if (rc == SQLITE_OK) rc = api.step(statement.get());
  int extended = api.extended_errcode(source);
  std::string message = api.errmsg(source);
  statement.reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    api.exec(source, "ROLLBACK", nullptr, nullptr, nullptr);
    if (extended == SQLITE_READONLY_ROLLBACK) return SourceForm::kHotJournal;
    int primary = extended & 0xff;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
      *reason = message;
      return header.sqlite ? SourceForm::kDamaged : SourceForm::kNotADatabase;
    }
    throw DatabaseError("cannot read the database: " + message);
  }

  statement = PrepareOn(api, source, "PRAGMA journal_mode", &rc);
  std::string mode;
  if (rc == SQLITE_OK && api.step(statement.get()) == SQLITE_ROW) {
    const unsigned char* text = api.column_text(statement.get(), 0);
    if (text != nullptr) mode = reinterpret_cast<const char*>(text);
  }
  return mode == "wal" ? SourceForm::kWal : SourceForm::kRollback;
}

// What of `path` and its folder this user may not write, for a message;
// "" when it may write both.
std::string MissingWritePermission(const std::string& path) {
  if (access(path.c_str(), W_OK) != 0) return "the database file";
  std::string folder = ContainingFolder(path);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return "its folder \"" + folder + "\"";
  return std::string();
}

// A WAL database that no program has open has no shared-memory file, and
// SQLite must create one (and a WAL file) to read it. A user who may not
// write the database file and its folder cannot; a user who may write the
// folder only would leave files there that the main application's user may
// not write, which keeps the application from saving. Either is refused.
void RequireReadableWal(const std::string& source) {
  struct stat st;
  if (stat((source + "-shm").c_str(), &st) == 0) return;
  std::string missing = MissingWritePermission(source);
  if (missing.empty()) return;
  throw FileError("the database is in WAL mode and no program has it open: to read it, SQLite "
                  "must create \"" + source + "-shm\" beside it, and this user may not write " +
                  missing + ".\nRun the backup as a user who may write the database and its "
                  "folder, or while the main application has the database open.");
}

// A hot journal is rolled back the way every SQLite program does when it
// opens the database, which needs write permission on the database and
// its folder (the journal is deleted afterwards).
void RequireRightToRollBack(const std::string& source) {
  std::string missing = MissingWritePermission(source);
  if (missing.empty()) return;
  throw FileError("the database has a hot journal \"" + source + "-journal\": a program ended "
                  "in the middle of a transaction, and this user may not write " + missing +
                  " to roll it back.\nOpen the database once with the main application (it rolls "
                  "the transaction back), or run the backup as a user who may write the database "
                  "and its folder.");
}

// Copies the open source database into the (empty) file at `target` with
// the online backup, and returns the first answer of the copy's
// "PRAGMA quick_check" ("ok" when sound).
std::string CopyWithOnlineBackup(const SqliteApi& api, sqlite3* source, const std::string& target) {
  SqliteHandle copy = OpenDatabase(api, target, SQLITE_OPEN_READWRITE);
  // The file is thrown away on any failure and synced before it is renamed:
  // no journal and no syncs of its own are needed.
  api.exec(copy.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr,
           nullptr);

  SqliteBackupHandle backup(api.backup_init(copy.get(), "main", source, "main"), {&api});
  if (backup == nullptr) {
    throw DatabaseError(std::string("cannot start the copy: ") + api.errmsg(copy.get()));
  }
  // One step copies every page under one read transaction: a consistent
  // snapshot, including what is committed in a WAL file.
  int step = api.backup_step(backup.get(), -1);
  int finish = api.backup_finish(backup.release());
  if (step != SQLITE_DONE) {
    throw DatabaseError(std::string("the copy failed: ") + SqliteErrorText(api, nullptr, step) +
                        (step == SQLITE_BUSY || step == SQLITE_LOCKED
                             ? std::string(" (the database stayed locked)")
                             : std::string()));
  }
  if (finish != SQLITE_OK) {
    throw DatabaseError(std::string("the copy failed: ") +
                        SqliteErrorText(api, copy.get(), finish));
  }

  std::string check = SqliteQuickCheck(api, copy.get());

  if (api.close_v2(copy.release()) != SQLITE_OK) {
    throw DatabaseError("cannot close the copy \"" + target + "\"");
  }
  return check;
}

// The first answer of "PRAGMA quick_check" on the finished copy at `path`.
std::string CheckCopy(const SqliteApi& api, const std::string& path) {
  SqliteHandle copy = OpenDatabase(api, path, SQLITE_OPEN_READONLY);
  return SqliteQuickCheck(api, copy.get());
}

// A copy that SQLite finds damaged is the best copy of the data there is:
// it is kept beside the backups (`target` + ".damaged", a name that the
// rotation does not count and that no later run overwrites), and the run
// fails with `reason`.
[[noreturn]] void KeepDamagedCopy(TemporaryFile& temporary, const std::string& target,
                                  const std::string& reason) {
  std::string kept;
  try {
    kept = "The copy as read is kept as \"" + temporary.Keep(target + ".damaged") +
           "\"; it does not count as a backup.";
  } catch (const Error& error) {
    kept = std::string("Its copy could not be kept: ") + error.what();
  }
  throw DatabaseError(reason + "\nThe database may be damaged. " + kept);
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

// What a rolled-back hot journal means, as warning lines.
std::string HotJournalWarning(const std::string& source) {
  return "W: The database had a hot journal: " + IndentContinuationLines(source + "-journal") +
         "\n A program ended in the middle of a transaction; its unfinished changes were rolled "
         "back, as every SQLite program does on opening the database, and the backup holds the "
         "last committed state.";
}

// Fails with the kept copy (KeepDamagedCopy) unless the check of the copy
// said "ok".
void RequireSoundCopy(const std::string& check, TemporaryFile& temporary,
                      const std::string& target) {
  if (check != "ok") {
    KeepDamagedCopy(temporary, target, "the copy fails its integrity check: " + check);
  }
}

// The source open in a read transaction, and its form.
struct OpenedSource {
  SqliteHandle database;
  SourceForm form;
  std::string reason;  // SQLite's message for a damaged file
};

// Opens `source` read-only in a read transaction (OpenReadTransaction). A
// hot journal is never copied as it is, as the file holds part of an
// unfinished transaction: read through a connection that may write,
// SQLite rolls it back first, and `warn` is told.
OpenedSource OpenSource(const SqliteApi& api, const std::string& source, const FileHeader& header,
                        const std::function<void(const std::string&)>& warn) {
  OpenedSource opened{OpenDatabase(api, source, SQLITE_OPEN_READONLY), SourceForm::kRollback, ""};
  api.busy_timeout(opened.database.get(), kCopyBusyTimeoutMs);
  opened.form = OpenReadTransaction(api, opened.database.get(), header, &opened.reason);
  if (opened.form != SourceForm::kHotJournal) return opened;
  opened.database.reset();
  RequireRightToRollBack(source);
  opened.database = OpenDatabase(api, source, SQLITE_OPEN_READWRITE);
  api.busy_timeout(opened.database.get(), kCopyBusyTimeoutMs);
  opened.form = OpenReadTransaction(api, opened.database.get(), header, &opened.reason);
  if (opened.form == SourceForm::kHotJournal) {
    throw DatabaseError("cannot roll back the hot journal \"" + source + "-journal\"");
  }
  warn(HotJournalWarning(source));
  return opened;
}

// A database with a rollback journal: its bytes, which writers cannot
// change while the read transaction lasts, then the check of the copy,
// which reads it while its pages are written to the disk.
void CopyUnderReadTransaction(const SqliteApi& api, SqliteHandle database,
                              const LockedSource& locked, TemporaryFile& temporary,
                              const std::string& target) {
  CopyBytes(locked.fd(), temporary.path());
  ExecuteOnSource(api, database.get(), "COMMIT");
  database.reset();
  std::string check;
  temporary.SyncWhile([&] { check = CheckCopy(api, temporary.path()); });
  RequireSoundCopy(check, temporary, target);
}

// A database in WAL mode: part of the content may live in the WAL file, and
// only SQLite can put the committed state together.
void CopyWalDatabase(const SqliteApi& api, SqliteHandle database, TemporaryFile& temporary,
                     const std::string& target) {
  ExecuteOnSource(api, database.get(), "COMMIT");
  std::string check = CopyWithOnlineBackup(api, database.get(), temporary.path());
  database.reset();
  RequireSoundCopy(check, temporary, target);
}

}  // namespace

// --- The session ------------------------------------------------------------

SqliteSession::SqliteSession(std::shared_ptr<const SqliteApi> api, const std::string& path)
    : api_(std::move(api)), db_(nullptr, {api_.get()}), path_(path) {
  sqlite3* db = nullptr;
  // A session is used by one thread at a time, so SQLite need not take the
  // connection's mutex around every call (bind, step, reset: per value).
  const int rc = api_->open_v2(path.c_str(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                               nullptr);
  db_.reset(db);
  if (rc != SQLITE_OK) ThrowSqliteError(*api_, db, rc, "cannot open " + path);
  api_->busy_timeout(db, kBusyTimeoutMs);
#ifdef BRIXA_TEST_HOOKS
  // Test builds only: a lower length limit, so that the refusal of a value
  // longer than SQLite stores is tried without a value of a gigabyte.
  if (const char* limit = std::getenv("BRIXA_TEST_SQLITE_LENGTH_LIMIT")) {
    api_->limit(db, SQLITE_LIMIT_LENGTH, std::atoi(limit));
  }
#endif
}

SqliteSession::~SqliteSession() = default;

std::unique_ptr<SqliteSession> SqliteSession::Open(std::shared_ptr<const SqliteApi> api,
                                                   const ConnectionSettings& settings) {
  return std::make_unique<SqliteSession>(std::move(api), settings.database);
}

std::string SqliteSession::Placeholder(int, const std::string& name) const { return ":" + name; }

std::unique_ptr<Statement> SqliteSession::Prepare(const std::string& sql,
                                                  const std::vector<std::string>& names) {
  return PrepareStatement(sql, names);
}

std::unique_ptr<SqliteStatement> SqliteSession::PrepareStatement(
    const std::string& sql, const std::vector<std::string>& names) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc =
      api_->prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size() + 1), &raw, &tail);
  SqliteStatementHandle handle(raw, {api_.get()});
  if (rc != SQLITE_OK) ThrowSqliteError(*api_, db_.get(), rc, "");
  if (handle == nullptr) throw DatabaseError("SQLite: empty statement");
  if (!OnlyBlanksAndSeparators(tail)) {
    throw DatabaseError("SQLite: more than one statement in: " + sql);
  }
  return std::make_unique<SqliteStatement>(*api_, db_.get(), std::move(handle), names);
}

void SqliteSession::ExecuteDirect(const std::string& sql) {
  char* error = nullptr;
  const int rc = api_->exec(db_.get(), sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) ThrowSqliteExecError(*api_, rc, error);
}

bool SqliteSession::SpeaksKind(DatabaseKind kind) const { return kind == dkSQLite; }

bool SqliteSession::TableExists(const std::string& table) {
  return ReturnsRow(kTableExistsSql, "Like1", table);
}

std::string SqliteSession::QuoteTableName(const std::string& table) const {
  return "`" + table + "`";
}

void SqliteSession::BeginReadSnapshot() { ExecuteDirect("BEGIN"); }

void SqliteSession::EndReadSnapshot() { ExecuteDirect("COMMIT"); }

std::unique_ptr<TableWriter> SqliteSession::WriteTable(const std::string& table,
                                                      const std::vector<std::string>& columns) {
  return MakeSqliteTableWriter(*this, table, columns);
}

bool SqliteSession::HasColumn(const std::string& table, const std::string& column) {
  // No row is read, only the statement's columns: an empty table answers
  // as well, and a row may hold a value of hundreds of MB.
  std::unique_ptr<SqliteStatement> statement =
      PrepareStatement("SELECT * FROM " + table + "\nLIMIT 0", {});
  std::unique_ptr<Cursor> cursor = statement->Open();
  return FindColumn(cursor->Columns(), column) >= 0;
}

std::string SqliteSession::CheckIntegrity() { return SqliteQuickCheck(*api_, db_.get()); }

std::string SqliteQuickCheck(const SqliteApi& api, sqlite3* db) {
  int rc = SQLITE_OK;
  SqliteStatementHandle statement = PrepareOn(api, db, "PRAGMA quick_check", &rc);
  if (rc == SQLITE_OK) rc = api.step(statement.get());
  if (rc == SQLITE_DONE) return std::string();
  if (rc != SQLITE_ROW) return SqliteErrorText(api, db, rc);
  const unsigned char* text = api.column_text(statement.get(), 0);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

void CopySqliteDatabaseFile(std::shared_ptr<const SqliteApi> api, const std::string& source,
                            const std::string& target,
                            const std::function<void(const std::string&)>& warn) {
  if (source.empty()) throw FileError("no database file is configured");
  LockedSource locked(source);
  if (locked.SameFileAs(target)) {
    throw FileError("the backup file \"" + target + "\" is the database file itself");
  }
  const FileHeader header = ReadHeader(locked.fd());
  if (header.wal) RequireReadableWal(source);

  TemporaryFile temporary(target);
  // The bytes are read through the descriptor opened above, never through
  // one opened and closed while SQLite holds the file: closing any
  // descriptor of a file drops the process's POSIX locks on it, SQLite's
  // included.
  OpenedSource opened = OpenSource(*api, source, header, warn);
  switch (opened.form) {
    case SourceForm::kRollback:
      CopyUnderReadTransaction(*api, std::move(opened.database), locked, temporary, target);
      break;
    case SourceForm::kWal:
      CopyWalDatabase(*api, std::move(opened.database), temporary, target);
      break;
    case SourceForm::kDamaged:
      // SQLite read nothing of it, so no read lock holds writers off: its
      // bytes are taken as they are (a program that cannot read the
      // database cannot write it either).
      opened.database.reset();
      CopyBytes(locked.fd(), temporary.path());
      KeepDamagedCopy(temporary, target, "SQLite cannot read the database: " + opened.reason);
    case SourceForm::kNotADatabase:
      opened.database.reset();
      CopyBytes(locked.fd(), temporary.path());
      break;
    case SourceForm::kHotJournal:
      break;  // rolled back by OpenSource
  }
  temporary.Commit();
}

}  // namespace brixa
