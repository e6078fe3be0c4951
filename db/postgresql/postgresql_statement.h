// The PostgreSQL driver's statements and cursors. A statement goes with its
// parameters through PQexecParams / PQsendQueryParams, so a parameter value
// never becomes SQL text; one without parameters runs through the simple
// protocol and may be a script of several statements.
//
// A cursor reads its result row by row in libpq's single-row mode: each row
// arrives as a result of its own, and only the current one is held. Inside
// the read snapshot, a single SELECT without parameters (a table read whole)
// runs as "COPY (SELECT ...) TO STDOUT" instead: the rows arrive as lines of
// COPY's text format, one at a time, without a result object per row, and
// hold the same texts as the SELECT's (COPY writes each value with its
// type's output function, as a result does); the columns come from the
// same SELECT with LIMIT 0. When the session needs the connection for
// another command before the result is read to its end, Detach reads the
// remaining rows into memory and the cursor goes on from there.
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
  // The COPY form (see above): starts it, reads the next row, ends it.
  void StartCopy(const std::string& sql);
  bool FetchCopyRow();
  // Reads the result that ends the COPY; throws the server's error.
  void EndCopy();
  // Splits one line of COPY output into the current row's fields.
  void ParseCopyLine(const char* line, size_t length);
  Value GetCopyValue(int index);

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

  // The COPY form: the current line (from the library, or read ahead by
  // Detach), its fields (views into the line, or into unescaped_), and
  // which of them are NULL.
  bool copy_ = false;
  PostgresqlCopyRow copy_line_;
  std::string ahead_line_;
  std::deque<std::string> ahead_lines_;
  std::vector<std::string_view> fields_;
  std::vector<bool> field_null_;
  std::vector<std::string> unescaped_;
  bool copy_on_row_ = false;
};

}  // namespace brixa

#endif  // BRIXA_DB_POSTGRESQL_POSTGRESQL_STATEMENT_H_
