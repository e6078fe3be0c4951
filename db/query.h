// The query object: a statement held as a list of lines (sent joined by line
// feeds) with named text parameters (":Name", always bound, never pasted),
// run on one connection. A row-returning statement is read forward row by
// row; the query never holds more than the current row.
//
// Rows can be appended to or edited in the table named by SetTable, which
// the opened statement reads: Append / Edit, SetValue for some columns,
// Post. Post hands the row to the session's writer of that table
// (Session::WriteTable) as a batch of one row, its slots the result's
// columns: on a SQLite connection one prepared INSERT per opened query,
// reused row after row, where a column that is not set takes the column's
// declared default and every value takes the form of its column; on a
// server connection an INSERT or UPDATE of only the columns that were set,
// the server applying its defaults (PostgreSQL: a row with every column
// set travels as a COPY of one row). Edit identifies the row by its "ID"
// column. Post first reads the rest of the result and ends it (a server
// cannot run a second statement while one streams); the columns stay
// known, and the query stays active at its end.
#ifndef BRIXA_DB_QUERY_H_
#define BRIXA_DB_QUERY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/connection.h"

namespace brixa {

class OwnedValue;
class RowBatch;
class TableWriter;

class TQuery final : private SessionUser {
 public:
  explicit TQuery(TConnection& connection);
  ~TQuery();
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  TConnection& connection() const { return *connection_; }

  // The statement. Changing it closes the query.
  void SetSQL(const std::string& text);  // one line
  void ClearSQL();
  void AddSQL(const std::string& line);
  const std::vector<std::string>& SQL() const { return lines_; }
  std::string StatementText() const;  // the lines joined by "\n"

  // The table that Append and Edit write rows into, as the application
  // spells it; kept when the statement changes.
  void SetTable(const std::string& table);

  // Sets the named parameter `name` (without the ":") to a text value.
  void SetParam(const std::string& name, const std::string& text);

  // Runs the statement as a row-returning one and moves to its first row.
  // Throws DatabaseError.
  void Open();
  // Runs the statement as one that returns no rows. Throws DatabaseError.
  void ExecSQL();
  // Ends the result (and any row being edited); keeps statement and params.
  void Close();
  bool Active() const { return cursor_ != nullptr || columns_open_; }

  // Row navigation over an open result.
  bool IsEmpty() const { return empty_; }
  bool Eof() const { return eof_; }
  void Next();

  // Columns of the open result.
  int FieldCount() const { return static_cast<int>(columns_.size()); }
  const std::vector<ColumnInfo>& Columns() const { return columns_; }
  const ColumnInfo& Column(int index) const { return columns_.at(static_cast<size_t>(index)); }
  // Index of the column named `name` (ASCII case ignored), or -1.
  int FindField(std::string_view name) const;
  // Index of the column named `name`; throws DatabaseError when missing.
  int FieldIndex(std::string_view name) const;

  // Values of the current row (Eof: throws DatabaseError).
  Value GetValue(int index) const;
  bool IsNull(int index) const { return GetValue(index).is_null(); }
  std::string AsText(int index) const;
  int64_t AsInteger(int index) const;
  double AsFloat(int index) const;

  // Row editing (see above). Append and Edit need an open result and a
  // table (Edit a current row with an "ID" column); SetValue and Post need
  // Append or Edit before them. Each throws DatabaseError otherwise.
  void Append();
  void Edit();
  void SetValue(int index, const Value& value);
  void SetValue(std::string_view name, const Value& value) { SetValue(FieldIndex(name), value); }
  void Post();
  void Cancel();

 private:
  class RowEditor;

  // Prepares the statement when needed and binds the parameters.
  void Prepare();
  // The slot of column `index` in the row being edited; throws when no row
  // is or the column does not exist.
  std::optional<OwnedValue>& EditedValue(int index);
  // Reads the rest of the result and ends it, keeping the columns.
  void FinishResult();
  // Ends the result and drops the prepared statement.
  void ReleaseStatement();
  // SessionUser: the connection disconnects, or goes.
  void ReleaseSession() override { ReleaseStatement(); }
  void ForgetConnection() override { connection_ = nullptr; }

  TConnection* connection_;
  std::vector<std::string> lines_;
  std::string table_;
  std::vector<std::pair<std::string, std::string>> params_;

  std::unique_ptr<Statement> statement_;
  std::vector<std::string> statement_names_;  // parameter names in order
  std::unique_ptr<Cursor> cursor_;
  std::vector<ColumnInfo> columns_;
  bool columns_open_ = false;  // columns known, rows drained (after Post)
  bool empty_ = true;
  bool eof_ = true;

  std::unique_ptr<RowEditor> editor_;
  // The editor of the last row appended and posted, kept for the next one:
  // a table is copied row after row through Append and Post.
  std::unique_ptr<RowEditor> spare_editor_;
  // The writer of table_ for the opened result's columns, and the batch
  // that carries the posted row to it.
  std::unique_ptr<TableWriter> writer_;
  std::unique_ptr<RowBatch> posted_;
};

}  // namespace brixa

#endif  // BRIXA_DB_QUERY_H_
