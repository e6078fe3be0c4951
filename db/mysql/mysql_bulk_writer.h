// The MySQL/MariaDB driver's table writer for servers that take bulk
// executions (MariaDB 10.2 and later, through MariaDB Connector/C): one
// prepared "INSERT INTO <table> (<every slot's column>) VALUES (?, ...)",
// executed once for many rows with the parameters bound as arrays, one
// array per column (mysql_stmt_attr_set with STMT_ATTR_ARRAY_SIZE); a NULL
// is STMT_INDICATOR_NULL.
//
// Insert copies the row into the writer's arrays; the rows held go to the
// server once they are kMaxHeldRows, or once the next row would take them
// past the send limit (kSendBytes, or less when the server's
// max_allowed_packet is smaller), or when a row's value has another type
// than the values of its column held so far (every row of an execution
// sends a column in one type); Finish sends the rest. A row too large for
// the limit goes alone, in an execution of its own whose long values are
// sent as long data a piece at a time from the batch; a row with absent
// slots (the column's default) goes through the statement writer
// (MakeStatementTableWriter), as does Update, after the rows held. Memory
// stays bounded by the limit and the largest row's short values.
//
// A bulk execution is one statement: when the server refuses it, none of
// its rows stay. The writer then runs its rows again one at a time, to find
// the row the server refuses, and throws the server's error for it, which
// FailedRow then names; without a server's refusal (a lost connection) it
// names none. From then
// on the writer is failed: every Insert and Finish throws that error again
// (rows before the refused one may be in the table; inside the write
// transaction it is rolled back).
#ifndef BRIXA_DB_MYSQL_MYSQL_BULK_WRITER_H_
#define BRIXA_DB_MYSQL_MYSQL_BULK_WRITER_H_

#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/bulk_writer_state.h"
#include "db/mysql/mysql_api.h"
#include "db/mysql/mysql_session.h"
#include "db/table_writer.h"

namespace brixa {

class MysqlBulkWriter final : public TableWriter {
 public:
  // The most bytes of values the writer sends in one execution.
  static constexpr size_t kSendBytes = 1024 * 1024;
  // A row too large for one execution goes alone; its values longer than
  // this go as long data in pieces of this size.
  static constexpr size_t kLongPiece = 256 * 1024;

  // Whether the server on `link` takes bulk executions.
  static bool ServerTakesBulk(const MysqlLink& link);

  // The writer of `table` on `link` (the session's), slot i of each row
  // being the column columns[i]; `session` writes what goes row by row.
  // `max_packet` is the server's max_allowed_packet. Prepares the INSERT;
  // throws DatabaseError (an unusual column name, the server's refusal).
  MysqlBulkWriter(Session& session, std::shared_ptr<MysqlLink> link, const std::string& table,
                  const std::vector<std::string>& columns, size_t max_packet);
  // Abandons the rows held. Closing the statement sends a command: a
  // result streaming on the connection is read out of the way first.
  ~MysqlBulkWriter() override;
  MysqlBulkWriter(const MysqlBulkWriter&) = delete;
  MysqlBulkWriter& operator=(const MysqlBulkWriter&) = delete;

  void Insert(const RowBatch& batch, size_t row) override;
  void Update(const RowBatch& batch, size_t row, const Value& key) override;
  void Finish() override;
  int64_t FailedRow() const override { return state_.failed_row(); }

 private:
  // The held values of one slot, in the arrays the library reads: one
  // indicator per row, and per row one element of the array of the
  // column's type.
  struct Column {
    enum_field_types type = MYSQL_TYPE_NULL;  // none held yet
    std::vector<char> indicators;
    std::vector<long long> integers;
    std::vector<double> reals;
    std::vector<MYSQL_TIME> times;
    std::vector<size_t> offsets;  // texts: in bytes_
    std::vector<unsigned long> lengths;
    std::vector<const void*> pointers;  // to texts or dates, made when sending
  };

  // The bytes a row takes in an execution.
  size_t RowBytes(const RowBatch& batch, size_t row) const;
  // Throws DatabaseError, naming the column, for a value of the row that
  // no statement can carry: the server refuses a packet larger than its
  // max_allowed_packet by closing the connection, which says nothing of
  // the value.
  void CheckFitsPacket(const RowBatch& batch, size_t row) const;
  // Whether a value of the row has another type than its column's values.
  bool TypesDiffer(const RowBatch& batch, size_t row) const;
  // Copies the row's values into the arrays; with `long_values`, a text
  // or bytes value longer than kLongPiece is not copied but noted there
  // (its slot, its bytes in the batch), its place in the arrays empty.
  void Hold(const RowBatch& batch, size_t row,
            std::vector<std::pair<size_t, std::string_view>>* long_values = nullptr);
  // Sends the row alone, in an execution of its own (not a bulk one):
  // its long values go as long data, a piece at a time straight from the
  // batch, so that neither the writer nor the library holds one whole.
  // Throws DatabaseError.
  void SendAlone(const RowBatch& batch, size_t row);
  // Sends the rows held. Throws DatabaseError.
  void Send();
  // Binds `count` rows from row `first` on and executes; false on failure.
  bool Execute(size_t first, size_t count);
  // After a failed execution of the rows held: the error to throw, with
  // `*refused` set to the place of the row it concerns where one is found.
  DatabaseError Refusal(int64_t* refused);
  void Clear();

  Session& session_;
  BulkWriterState state_;
  std::shared_ptr<MysqlLink> link_;
  std::string table_;
  std::vector<std::string> columns_;
  MysqlStatementHandle statement_;
  size_t max_packet_;  // the server's max_allowed_packet
  size_t send_limit_;
  std::vector<Column> held_;
  std::vector<MYSQL_BIND> binds_;
  std::string bytes_;
  size_t held_rows_ = 0;
  size_t held_bytes_ = 0;
};

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_BULK_WRITER_H_
