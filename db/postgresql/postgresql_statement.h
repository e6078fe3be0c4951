// The PostgreSQL driver's statements and cursors. A statement goes with its
// parameters through PQexecParams / PQsendQueryParams, so a parameter value
// never becomes SQL text; one without parameters runs through the simple
// protocol and may be a script of several statements.
//
// Two cursors, one mode each:
// - PostgresqlCursor reads a statement's result in libpq's single-row
//   mode: each row arrives as a result of its own, and only the current one
//   is held.
// - PostgresqlCopyCursor reads a whole table (the session's ReadTable)
//   through "COPY (SELECT ...) TO STDOUT": the rows arrive as lines of
//   COPY's text format, one at a time, without a result object per row,
//   and hold the same texts as the SELECT's (COPY writes each value with
//   its type's output function, as a result does); the columns come from
//   the same SELECT with LIMIT 0.
// Both stream on the session's connection. When the session needs the
// connection for another command before a result is read to its end, the
// cursor reads its remaining rows into memory (FreeConnection) and goes on
// from there.
#ifndef BRIXA_DB_POSTGRESQL_POSTGRESQL_STATEMENT_H_
#define BRIXA_DB_POSTGRESQL_POSTGRESQL_STATEMENT_H_

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"
#include "db/postgresql/postgresql_session.h"
#include "db/postgresql/postgresql_types.h"
#include "util/error.h"

namespace brixa {

// The columns of `result` as a cursor over it reports them.
std::vector<ColumnInfo> PostgresqlColumnsOf(const PostgresqlApi& api, const PGresult* result);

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

class PostgresqlCursor final : public Cursor, public PostgresqlStream {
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

  // PostgresqlStream: reads the remaining rows into memory. An error met on
  // the way is thrown by the Fetch that reaches it.
  void FreeConnection() override;

 private:
  // The next result from the connection, or nullptr at the end (the
  // connection is then free). Throws the server's error.
  PostgresqlResult NextFromConnection();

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

class PostgresqlCopyCursor final : public Cursor, public PostgresqlStream {
 public:
  // Describes and starts the copy of the rows of `select`. Throws
  // DatabaseError when the server rejects it (a missing table, say). The
  // session must outlive the cursor.
  PostgresqlCopyCursor(PostgresqlSession& session, const std::string& select);
  // A copy not read to its end is read away (or, outside a transaction and
  // when long, cancelled) so that the connection is free again.
  ~PostgresqlCopyCursor() override;
  PostgresqlCopyCursor(const PostgresqlCopyCursor&) = delete;
  PostgresqlCopyCursor& operator=(const PostgresqlCopyCursor&) = delete;

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  bool Fetch() override;
  Value Get(int index) override;
  // A cancel request to the server (PQcancel may be called from any
  // thread); the copy then ends with the server's error.
  void Interrupt() override;

  // PostgresqlStream: reads the remaining rows into memory. An error met on
  // the way is thrown by the Fetch that reaches it.
  void FreeConnection() override;

 private:
  // Reads the result that ends the copy; throws the server's error.
  void EndCopy();
  // Splits one line of COPY output into the current row's fields.
  void ParseLine(const char* line, size_t length);

  PostgresqlSession& session_;
  PostgresqlCancel cancel_;  // made while the connection is this thread's
  bool streaming_ = false;
  std::vector<ColumnInfo> columns_;
  std::vector<Oid> types_;
  std::optional<DatabaseError> deferred_error_;
  std::vector<std::string> buffers_;  // decoded values, one per column
  // The current line (from the library, or read ahead into memory), its
  // fields (views into the line, or into unescaped_), and which of them
  // are NULL.
  PostgresqlCopyRow line_;
  std::string ahead_line_;
  std::deque<std::string> ahead_lines_;
  std::vector<std::string_view> fields_;
  std::vector<bool> field_null_;
  std::vector<std::string> unescaped_;
  bool on_row_ = false;
};

}  // namespace brixa

#endif  // BRIXA_DB_POSTGRESQL_POSTGRESQL_STATEMENT_H_
