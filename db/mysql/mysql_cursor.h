// Cursors over MySQL/MariaDB results. Rows come through the binary protocol
// of a prepared statement, fetched row by row without storing the result; a
// statement the server cannot prepare is read through the text protocol
// (mysql_use_result). Either way one row is held at a time, unless
// another command needs the connection while rows remain (see
// mysql_link.h); then the remaining rows wait in memory.
#ifndef BRIXA_DB_MYSQL_MYSQL_CURSOR_H_
#define BRIXA_DB_MYSQL_MYSQL_CURSOR_H_

#include <mysql.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"
#include "db/mysql/mysql_link.h"
#include "db/mysql/mysql_types.h"

namespace brixa {

// A prepared statement handle, shared by the statement and its cursor.
class MysqlStmtHandle {
 public:
  // Creates a statement handle on `link`. Throws DatabaseError.
  explicit MysqlStmtHandle(std::shared_ptr<MysqlLink> link);
  ~MysqlStmtHandle();
  MysqlStmtHandle(const MysqlStmtHandle&) = delete;
  MysqlStmtHandle& operator=(const MysqlStmtHandle&) = delete;

  MysqlLink& link() const { return *link_; }
  const MysqlApi& api() const { return link_->api(); }
  MYSQL_STMT* get() const { return stmt_; }

 private:
  std::shared_ptr<MysqlLink> link_;
  MYSQL_STMT* stmt_;
};

// The current row's cells and the rows read ahead into memory.
class MysqlRows {
 public:
  using Row = std::vector<std::optional<std::string>>;

  // The cell of the current row (nullopt for NULL).
  std::optional<std::string_view> Cell(int index) const { return current_.at(index); }
  // Points the current row at memory that the cursor owns until it moves.
  void SetCurrent(std::vector<std::optional<std::string_view>> cells) { current_ = std::move(cells); }
  // Copies the current row into memory of its own.
  void OwnCurrent();
  // Appends a copy of `cells` to the rows read ahead.
  void Keep(const std::vector<std::optional<std::string_view>>& cells);
  // Makes the oldest row read ahead the current one; false when none.
  bool NextKept();

 private:
  std::vector<std::optional<std::string_view>> current_;
  Row owned_;
  std::deque<Row> kept_;
};

// A result of the text protocol.
class MysqlTextCursor final : public Cursor, private MysqlStream {
 public:
  // Takes `result` (from mysql_use_result on `link`) and registers as the
  // link's streaming result.
  MysqlTextCursor(std::shared_ptr<MysqlLink> link, MYSQL_RES* result);
  ~MysqlTextCursor() override;

  const std::vector<ColumnInfo>& Columns() const override { return infos_; }
  bool Fetch() override;
  Value Get(int index) override;

 private:
  void BufferRemainingRows() override;
  // Reads the next row from the server into `cells`; false at the end.
  bool ReadRow(std::vector<std::optional<std::string_view>>* cells);
  void EndResult();

  std::shared_ptr<MysqlLink> link_;
  MYSQL_RES* result_;  // null once every row is read or buffered
  std::vector<MysqlColumn> columns_;
  std::vector<ColumnInfo> infos_;
  std::vector<std::string> scratch_;
  MysqlRows rows_;
  bool on_row_ = false;
};

// A result of a prepared statement.
class MysqlBinaryCursor final : public Cursor, private MysqlStream {
 public:
  // `statement` has been executed; `metadata` (taken) describes its result.
  MysqlBinaryCursor(std::shared_ptr<MysqlStmtHandle> statement, MYSQL_RES* metadata);
  ~MysqlBinaryCursor() override;

  const std::vector<ColumnInfo>& Columns() const override { return infos_; }
  bool Fetch() override;
  Value Get(int index) override;

 private:
  // How a column is fetched: DOUBLE and FLOAT in their binary form (the
  // library's text form of them is rounded), everything else as text.
  enum class Bound { kText, kDouble, kFloat };
  struct Slot {
    MysqlColumn column;
    Bound bound = Bound::kText;
    std::vector<char> buffer;
    double real = 0;
    float single = 0;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
  };

  void BufferRemainingRows() override;
  bool ReadRow(std::vector<std::optional<std::string_view>>* cells);
  void BindSlots();
  void EndResult();

  std::shared_ptr<MysqlStmtHandle> statement_;
  std::vector<Slot> slots_;
  std::vector<MYSQL_BIND> binds_;
  std::vector<ColumnInfo> infos_;
  std::vector<std::string> scratch_;
  MysqlRows rows_;
  bool streaming_ = true;
  bool on_row_ = false;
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

#endif  // BRIXA_DB_MYSQL_MYSQL_CURSOR_H_
