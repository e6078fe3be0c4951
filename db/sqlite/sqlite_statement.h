// The SQLite driver's statements and cursors, and the writer of rows into a
// table of a SQLite file.
//
// A statement is one prepared sqlite3_stmt with ":name" parameters; a
// cursor steps through its result one row at a time. The table writer
// keeps one prepared INSERT of every column of its table, reused row after
// row: a column whose slot is empty (or that no slot names) takes its
// declared default (evaluated once) or NULL. Its stored forms are those of
// the columns' declared types (sqlite_types.h), and it binds each value
// where it lies in the batch, without a copy.
//
// A value held back (RowBatch::AddHeldBack) is inserted as zero bytes of
// its length and of its kind (TEXT or BLOB), bound from memory that reads
// as zeros without taking any (util/zero_pages.h); FillHeldBack then writes
// its pieces into the file through SQLite's incremental BLOB I/O, which
// writes a TEXT as it does a BLOB. SQLite builds each row's record whole in
// memory: the zeros in it are the one copy of a held-back value's length
// that the writer costs, while the insert runs. (A zeroblob would not
// spare it: SQLite expands one that is not in the record's last columns.)
// A value longer than SQLite's length limit (SQLITE_LIMIT_LENGTH,
// 1,000,000,000 bytes by default) is refused before anything of it is
// written, naming the table, the row's ID, the column and the length.
#ifndef BRIXA_DB_SQLITE_SQLITE_STATEMENT_H_
#define BRIXA_DB_SQLITE_SQLITE_STATEMENT_H_

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/table_writer.h"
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
  int64_t Execute() override;
  std::unique_ptr<Cursor> Open() override;

  // Like Bind, without a copy of a text or bytes (SQLITE_STATIC): they
  // must stay valid and unchanged until the next Execute has returned. For
  // a statement whose every parameter is bound anew before each Execute
  // (the table writer's INSERT), since SQLite keeps pointing at them.
  void BindWithoutCopy(int index, const Value& value) { BindValue(index, value, SQLITE_STATIC); }

 private:
  // The SQLite parameter position of `index`, the statement reset if it ran.
  int PositionToBind(int index);
  // Binds `value`; `lifetime` tells SQLite whether to copy text and bytes.
  void BindValue(int index, const Value& value, sqlite3_destructor_type lifetime);

  const SqliteApi& api_;
  sqlite3* db_;
  SqliteStatementHandle statement_;
  std::vector<int> indexes_;
  // False while the statement may have been stepped and not reset since.
  bool reset_ = true;
};

// Writes rows into the table `table` of `session`'s file, slot i of each
// row being the table's column named columns[i] (ASCII case ignored; a name
// the table lacks is not written). Throws DatabaseError when the table does
// not exist.
std::unique_ptr<TableWriter> MakeSqliteTableWriter(SqliteSession& session, const std::string& table,
                                                   const std::vector<std::string>& columns);

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_STATEMENT_H_
