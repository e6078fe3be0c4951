// The PostgreSQL driver's statements and cursors. A statement goes with its
// parameters through PQexecParams / PQsendQueryParams, so a parameter value
// never becomes SQL text; one without parameters runs through the simple
// protocol and may be a script of several statements.
//
// A cursor reads its result row by row in libpq's single-row mode: each row
// arrives as a result of its own, and only the current one is held. When the
// session needs the connection for another command before the result is
// read to its end, Detach reads the remaining rows into memory and the
// cursor goes on from there.
#ifndef BRIXA_DB_POSTGRESQL_POSTGRESQL_STATEMENT_H_
#define BRIXA_DB_POSTGRESQL_POSTGRESQL_STATEMENT_H_

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/postgresql/postgresql_session.h"
#include "db/postgresql/postgresql_types.h"
#include "util/error.h"

namespace brixa {

class PostgresqlStatement final : public Statement {
 public:
  // `sql` with `parameter_count` parameters "$1"...; the session must
  // outlive the statement.
  PostgresqlStatement(PostgresqlSession& session, std::string sql, size_t parameter_count);

  int ParameterCount() const override { return static_cast<int>(parameters_.size()); }
  void Bind(int index, const Value& value) override;
  int64_t Execute() override;
  std::unique_ptr<Cursor> Open() override;

 private:
  PostgresqlSession& session_;
  std::string sql_;
  std::vector<PostgresqlParameter> parameters_;
};

class PostgresqlCursor final : public Cursor {
 public:
  // Sends `sql` with `parameters` and reads the column descriptions (and the
  // first row, if any). Throws DatabaseError when the server rejects it. The
  // session must outlive the cursor.
  PostgresqlCursor(PostgresqlSession& session, const std::string& sql,
                   const std::vector<PostgresqlParameter>& parameters);
  // A result not read to its end is read away (or, outside a transaction and
  // when long, cancelled) so that the connection is free again.
  ~PostgresqlCursor() override;
  PostgresqlCursor(const PostgresqlCursor&) = delete;
  PostgresqlCursor& operator=(const PostgresqlCursor&) = delete;

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  bool Fetch() override;
  Value Get(int index) override;

  // Reads every remaining row into memory and leaves the connection free.
  // An error met on the way is thrown by the Fetch that reaches it.
  void Detach();

 private:
  // The next result from the connection, or nullptr at the end (the
  // connection is then free). Throws the server's error.
  PostgresqlResult NextFromConnection();
  void Describe(const PGresult* result);
  void Abandon();

  PostgresqlSession& session_;
  bool streaming_ = false;
  std::vector<ColumnInfo> columns_;
  std::vector<Oid> types_;
  std::deque<PostgresqlResult> ahead_;  // results read but not yet reached
  std::optional<DatabaseError> deferred_error_;
  PostgresqlResult current_;
  int row_ = 0;  // row of current_
  std::vector<std::string> buffers_;  // decoded values, one per column
};

}  // namespace brixa

#endif  // BRIXA_DB_POSTGRESQL_POSTGRESQL_STATEMENT_H_
