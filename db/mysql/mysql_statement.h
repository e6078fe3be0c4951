// The MySQL/MariaDB driver's statements and cursors. Parameters ("?") are
// bound through the prepared-statement API, never pasted into the text: a
// statement with parameters is a server-side prepared statement (binary
// protocol). One without is sent as text when it is executed; when it is
// opened for rows it is prepared as well, since the text protocol shows
// FLOAT values with six digits only (a statement the server cannot prepare
// is still read through the text protocol).
//
// Cursors fetch row by row without storing the result: one row is held at
// a time, unless another command needs the connection while rows remain
// (mysql_session.h); then the cursor reads the rest into memory and goes
// on from there. Values are decoded by mysql_types.
#ifndef BRIXA_DB_MYSQL_MYSQL_STATEMENT_H_
#define BRIXA_DB_MYSQL_MYSQL_STATEMENT_H_

#include <mysql.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"
#include "db/mysql/mysql_session.h"
#include "db/mysql/mysql_types.h"

namespace brixa {

class MysqlPreparedStatement;

class MysqlStatement final : public Statement {
 public:
  // Prepares `sql` with `parameter_count` parameters on `link` (on the
  // server when it has parameters). Throws DatabaseError.
  MysqlStatement(std::shared_ptr<MysqlLink> link, std::string sql, int parameter_count);
  ~MysqlStatement() override;

  int ParameterCount() const override { return static_cast<int>(parameters_.size()); }
  void Bind(int index, const Value& value) override;
  int64_t Execute() override;
  std::unique_ptr<Cursor> Open() override;

 private:
  // Binds the parameters and runs the prepared statement.
  void ExecutePrepared();

  std::shared_ptr<MysqlLink> link_;
  std::string sql_;
  std::shared_ptr<MysqlPreparedStatement> prepared_;  // null without parameters until opened
  std::vector<MysqlParameter> parameters_;
};

// The cells of a row: views of its values, nullopt for NULL.
using MysqlCells = std::vector<std::optional<std::string_view>>;

// The current row's cells and the rows read ahead into memory.
class MysqlRows {
 public:
  using Row = std::vector<std::optional<std::string>>;

  // The cell of the current row (nullopt for NULL).
  std::optional<std::string_view> Cell(int index) const { return current_.at(index); }
  // Points the current row at memory that the cursor owns until it moves.
  void SetCurrent(MysqlCells cells) { current_ = std::move(cells); }
  // Copies the current row into memory of its own.
  void OwnCurrent();
  // Appends a copy of `cells` to the rows read ahead.
  void Keep(const MysqlCells& cells);
  // Makes the oldest row read ahead the current one; false when none.
  bool NextKept();

 private:
  static Row Copy(const MysqlCells& cells);
  // Points the current row at `owned_`.
  void ViewOwned();

  MysqlCells current_;
  Row owned_;
  std::deque<Row> kept_;
};

// What the text and the binary cursor share: the result's columns, and its
// rows read one at a time from the server while the result streams, then,
// once the connection was needed for another command, from memory.
class MysqlStreamingCursor : public Cursor, protected MysqlStream {
 public:
  const std::vector<ColumnInfo>& Columns() const final { return infos_; }
  bool Fetch() final;

 protected:
  MysqlStreamingCursor() = default;
  ~MysqlStreamingCursor() override = default;

  // Adds a column of the result, in its order.
  void AddColumn(const ColumnInfo& info);
  // Reads the next row from the server into `cells`; false at the end,
  // where the result has ended (EndStreaming). Throws DatabaseError.
  virtual bool ReadRow(MysqlCells* cells) = 0;
  bool streaming() const { return streaming_; }
  // No row comes from the server any more.
  void EndStreaming() { streaming_ = false; }
  // The cell `index` of the current row (nullopt for NULL). Throws
  // DatabaseError without a current row or for an index out of range.
  std::optional<std::string_view> CurrentCell(int index) const;
  // Memory for the decoded value of column `index` (see DecodeMysqlText).
  std::string* Scratch(int index) { return &scratch_[index]; }

 private:
  void ReadRestIntoMemory() final;

  std::vector<ColumnInfo> infos_;
  std::vector<std::string> scratch_;
  MysqlRows rows_;
  bool streaming_ = true;
  bool on_row_ = false;
};

// A result of the text protocol.
class MysqlTextCursor final : public MysqlStreamingCursor {
 public:
  // Takes `result` (from mysql_use_result on `link`) and registers as the
  // link's streaming result.
  MysqlTextCursor(std::shared_ptr<MysqlLink> link, MysqlResult result);
  ~MysqlTextCursor() override;

  Value Get(int index) override;

 private:
  bool ReadRow(MysqlCells* cells) override;
  void EndResult();

  std::shared_ptr<MysqlLink> link_;
  MysqlResult result_;  // null once every row is read or in memory
  std::vector<MysqlColumn> columns_;
};

// A result of a prepared statement.
class MysqlBinaryCursor final : public MysqlStreamingCursor {
 public:
  // `statement` has been executed; `metadata` (taken) describes its result.
  MysqlBinaryCursor(std::shared_ptr<MysqlPreparedStatement> statement, MysqlResult metadata);
  ~MysqlBinaryCursor() override;

  Value Get(int index) override;

 private:
  // A column's buffers, in which each row's value arrives in the column's
  // fetch form (mysql_types.h).
  struct Slot {
    MysqlColumn column;
    MysqlFetchForm form = MysqlFetchForm::kText;
    std::vector<char> buffer;
    double real = 0;
    float single = 0;
    long long integer = 0;
    MYSQL_TIME time{};
    // MySQL's own client library has a longer MYSQL_TIME (a zone field at
    // its end, after the fields read here): room for it to write.
    char time_spare[16] = {};
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
  };

  bool ReadRow(MysqlCells* cells) override;
  // Fetches once more, whole, each text value longer than its buffer,
  // which grows to the value's length.
  void FetchLongTexts();
  // The cell of column `index` of the row fetched: a view of its slot.
  std::optional<std::string_view> CellOf(size_t index);
  // Fetches the date of column `index`, which names no date, as its text.
  std::string_view FetchDateAsText(size_t index);
  void BindSlots();
  void EndResult();
  // Ends the result and throws the reason of a failed fetch.
  [[noreturn]] void FailFetch();

  std::shared_ptr<MysqlPreparedStatement> statement_;
  std::vector<Slot> slots_;
  std::vector<MYSQL_BIND> binds_;
};

// The result of a statement that returned no result set: no columns, no
// rows.
class MysqlEmptyCursor final : public Cursor {
 public:
  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  bool Fetch() override { return false; }
  Value Get(int index) override;

 private:
  std::vector<ColumnInfo> columns_;
};

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_STATEMENT_H_
