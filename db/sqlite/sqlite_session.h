// The SQLite driver's session, statements and cursors: one sqlite3
// connection opened read-write (created when missing), prepared statements
// with ":name" parameters, and cursors that step through a result one row
// at a time.
#ifndef BRIXA_DB_SQLITE_SQLITE_SESSION_H_
#define BRIXA_DB_SQLITE_SQLITE_SESSION_H_

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/sqlite/sqlite_api.h"

namespace brixa {

class SqliteSession : public Session {
 public:
  // Opens (or creates) the database file `path`. Throws DatabaseError when
  // it cannot be opened, e.g. in a folder that is missing or read-only.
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
  void BeginReadSnapshot() override;
  void EndReadSnapshot() override;
  std::string CurrentCatalog() const override { return path_; }

  const SqliteApi& api() const { return *api_; }
  sqlite3* handle() const { return db_; }

 private:
  std::shared_ptr<const SqliteApi> api_;
  sqlite3* db_ = nullptr;
  std::string path_;
};

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_SESSION_H_
