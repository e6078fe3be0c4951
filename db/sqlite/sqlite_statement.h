// The SQLite driver's statements and cursors, and the writer of rows into a
// table of a SQLite file.
//
// A statement is one prepared sqlite3_stmt with ":name" parameters; a
// cursor steps through its result one row at a time. The row writer keeps
// one prepared INSERT of every column of its table, reused row after row:
// a column that is not set takes its declared default (evaluated once) or
// NULL, and every value takes the form of its column's declared type
// (sqlite_types.h) before it is bound, in place where it can.
#ifndef BRIXA_DB_SQLITE_SQLITE_STATEMENT_H_
#define BRIXA_DB_SQLITE_SQLITE_STATEMENT_H_

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/row_writer.h"
#include "db/sqlite/sqlite_api.h"

namespace brixa {

class SqliteSession;

class SqliteStatement final : public Statement {
 public:
  // Takes `statement`, prepared on `db` with the parameters `names`.
  SqliteStatement(const SqliteApi& api, sqlite3* db, SqliteStatementHandle statement,
                  const std::vector<std::string>& names);

  int ParameterCount() const override { return static_cast<int>(indexes_.size()); }
  void Bind(int index, const Value& value) override;
  // Text and bytes are bound without a copy (SQLITE_STATIC); Execute sets
  // such parameters to NULL again before it returns.
  void BindInPlace(int index, const Value& value) override;
  int64_t Execute() override;
  std::unique_ptr<Cursor> Open() override;

  // For a statement whose every parameter is bound anew before each
  // Execute (the row writer's INSERT): like BindInPlace, but the value
  // stays bound after Execute instead of being set to NULL, as no later
  // run reads it before it is bound again.
  void BindEveryRun(int index, const Value& value) { BindValue(index, value, SQLITE_STATIC); }

 private:
  // The SQLite parameter position of `index`, the statement reset if it ran.
  int PositionToBind(int index);
  // Binds `value`; `lifetime` tells SQLite whether to copy text and bytes.
  void BindValue(int index, const Value& value, sqlite3_destructor_type lifetime);
  void ForgetInPlaceValues();

  const SqliteApi& api_;
  sqlite3* db_;
  SqliteStatementHandle statement_;
  std::vector<int> indexes_;
  // False while the statement may have been stepped and not reset since.
  bool reset_ = true;
  // Parameter positions bound in place since the last Execute.
  std::vector<int> in_place_;
};

// Writes rows into the table `table` of `session`'s file, for a result with
// `columns` (matched to the table's columns by name, ASCII case ignored).
// Throws DatabaseError when the table does not exist.
std::unique_ptr<RowWriter> MakeSqliteRowWriter(SqliteSession& session, const SelectedTable& table,
                                               const std::vector<ColumnInfo>& columns);

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_STATEMENT_H_
