// The SQLite driver's session: one sqlite3 connection opened read-write
// (the file created when missing), with SQLite's dialect: the catalogue of
// sqlite_master and sqlite_temp_master, table names in backquotes, a plain
// BEGIN ... COMMIT as the read snapshot, BEGIN IMMEDIATE as the write
// transaction, and rows written through the driver's own table writer.
//
// Also the consistent copy of a SQLite database file. A database with a
// rollback journal is copied byte for byte while a read transaction holds
// SQLite's shared lock, so that no writer can change it half-way; a
// database in WAL mode goes through SQLite's online backup, which puts
// together the committed content of the database and its WAL file. A hot
// journal (left by a program that ended in the middle of a transaction) is
// rolled back first, as every SQLite program does on opening the database,
// with a warning; a user who may not write the database is refused
// instead, and so is one who would have to create the shared-memory file of
// a WAL database that no program has open.
//
// Either copy must pass the integrity check. A copy that fails it, or a
// SQLite file that SQLite cannot read at all, is a damaged database: the
// copy is kept as the target's name + ".damaged" (or with "-2", "-3", ...
// when that name is taken), which the rotation does not count, and the
// copy fails. A file that is no SQLite file at all (an encrypted one, for
// example) is copied byte for byte as it is. The source is read under a
// shared advisory lock (flock): a file another process holds locked
// exclusively is not copied.
#ifndef BRIXA_DB_SQLITE_SQLITE_SESSION_H_
#define BRIXA_DB_SQLITE_SQLITE_SESSION_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/sqlite/sqlite_api.h"

namespace brixa {

class SqliteStatement;

class SqliteSession final : public Session {
 public:
  // Opens (or creates) the database file that `settings` names as its
  // database. Throws DatabaseError when it cannot be opened, e.g. in a
  // folder that is missing or read-only.
  static std::unique_ptr<SqliteSession> Open(std::shared_ptr<const SqliteApi> api,
                                             const ConnectionSettings& settings);
  SqliteSession(std::shared_ptr<const SqliteApi> api, const std::string& path);
  ~SqliteSession() override;
  SqliteSession(const SqliteSession&) = delete;
  SqliteSession& operator=(const SqliteSession&) = delete;

  // ":name".
  std::string Placeholder(int index, const std::string& name) const override;
  // Prepares one statement; text after it other than blanks and ";" is an
  // error.
  std::unique_ptr<Statement> Prepare(const std::string& sql,
                                     const std::vector<std::string>& names) override;
  // Runs one or more statements separated by ";".
  void ExecuteDirect(const std::string& sql) override;
  std::string CurrentCatalog() const override { return path_; }

  bool SpeaksKind(DatabaseKind kind) const override;
  // sqlite_master and sqlite_temp_master by LIKE: indexes and triggers of
  // the table count, "_" and "%" in the name are wildcards.
  bool TableExists(const std::string& table) override;
  // In backquotes.
  std::string QuoteTableName(const std::string& table) const override;
  void BeginReadSnapshot() override;
  void EndReadSnapshot() override;
  // The driver's own writer (sqlite_statement.h).
  std::unique_ptr<TableWriter> WriteTable(const std::string& table,
                                          const std::vector<std::string>& columns) override;
  // Nothing to do: a new row's INTEGER PRIMARY KEY (the rowid) is numbered
  // past the largest one in the table, and an AUTOINCREMENT table's counter
  // follows explicit IDs as they are written.
  void ContinueNumbering(const std::string&, const std::string&) override {}
  // Reads no row of the table.
  bool HasColumn(const std::string& table, const std::string& column) override;
  // "PRAGMA quick_check".
  std::string CheckIntegrity() override;

  // For the driver's statements and writers: the library and the open
  // connection.
  const SqliteApi& api() const { return *api_; }
  sqlite3* handle() const { return db_.get(); }

  // Prepare, as the driver's own statement.
  std::unique_ptr<SqliteStatement> PrepareStatement(const std::string& sql,
                                                    const std::vector<std::string>& names);

 protected:
  // BEGIN IMMEDIATE (the file's write lock taken at once, so that no other
  // writer can make the transaction fail half-way), COMMIT, ROLLBACK.
  void StartWriteTransaction() override { ExecuteDirect("BEGIN IMMEDIATE"); }
  void CommitWrite() override { ExecuteDirect("COMMIT"); }
  void RollbackWrite() override { ExecuteDirect("ROLLBACK"); }

 private:
  std::shared_ptr<const SqliteApi> api_;
  SqliteHandle db_;
  std::string path_;
};

// The first answer of SQLite's integrity check ("PRAGMA quick_check") on
// `db`: "ok" when the database is sound, else the first problem found, or
// SQLite's message when the check cannot run.
std::string SqliteQuickCheck(const SqliteApi& api, sqlite3* db);

// Copies the SQLite database file `source` consistently (see above) to a
// temporary file beside `target` and, once it is complete and checked,
// renames it to `target`; `warn` receives warning lines ("W: ...") as they
// arise. Throws FileError or DatabaseError with the reason; no temporary
// file stays (only the kept copy of a damaged database) and an earlier
// `target` stays untouched.
void CopySqliteDatabaseFile(std::shared_ptr<const SqliteApi> api, const std::string& source,
                            const std::string& target,
                            const std::function<void(const std::string&)>& warn);

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_SESSION_H_
