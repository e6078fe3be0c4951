// A session of the MySQL/MariaDB driver: one client connection opened with
// the character set utf8mb4 (the whole of UTF-8; MySQL's "utf8" stops at
// three bytes and would lose characters outside the BMP), the session time
// zone "+00:00" so that TIMESTAMP values arrive in UTC, and autocommit on.
#ifndef BRIXA_DB_MYSQL_MYSQL_SESSION_H_
#define BRIXA_DB_MYSQL_MYSQL_SESSION_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/mysql/mysql_api.h"
#include "db/mysql/mysql_link.h"

namespace brixa {

class MysqlSession final : public Session {
 public:
  // Connects with `settings` (host, port, database, user, password; the
  // property "timeout" gives the connect timeout in seconds, 30 without
  // it). Throws DatabaseError with the library's message.
  static std::unique_ptr<MysqlSession> Open(std::shared_ptr<const MysqlApi> api,
                                            const ConnectionSettings& settings);

  std::string Placeholder(int index, const std::string& name) const override;
  // "SHOW TABLES LIKE ?" cannot be prepared by the server; it is answered
  // by the equivalent query of information_schema with the pattern still a
  // bound parameter (see RewriteForPrepare).
  std::unique_ptr<Statement> Prepare(const std::string& sql,
                                     const std::vector<std::string>& names) override;
  void ExecuteDirect(const std::string& sql) override;
  // A REPEATABLE READ, READ ONLY transaction WITH CONSISTENT SNAPSHOT.
  void BeginReadSnapshot() override;
  void EndReadSnapshot() override;
  // SELECT DATABASE().
  std::string CurrentCatalog() const override;

 private:
  explicit MysqlSession(std::shared_ptr<MysqlLink> link) : link_(std::move(link)) {}

  std::shared_ptr<MysqlLink> link_;
  std::optional<bool> table_names_ignore_case_;  // asked on first need
};

// The statement sent for `sql` when it cannot be prepared as written:
// "SHOW TABLES LIKE ?" (in any case and spacing) becomes a query of
// information_schema.TABLES in the current database whose name comparison
// respects case unless `table_names_ignore_case` (the server's
// lower_case_table_names is not 0), as SHOW TABLES does. Any other
// statement is given back unchanged.
std::string RewriteForPrepare(const std::string& sql, bool table_names_ignore_case);

// True when `sql` is one that RewriteForPrepare changes.
bool NeedsRewriteForPrepare(const std::string& sql);

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_SESSION_H_
