// The FreeTDS driver's table writer for SQL Server (TDS 7.x): rows in
// batches, each batch one INSERT with a VALUES list of several rows,
// "INSERT INTO <table> (<every slot's column>) VALUES (@p0, @p1, ...),
// (...)", sent as one sp_executesql call with every value a typed
// parameter (db/freetds/freetds_statement.h): one round trip for many rows,
// each value converted by the server to its column's type as a single
// row's would be.
//
// A batch holds at most kMaxRows rows (a VALUES list may hold 1,000; the
// client's work per row grew with far longer statements against the test
// peer), kMaxValues values (SQL Server takes at most 2,100 parameters in a
// request) and about kSendBytes bytes of values. SQL Server gives each
// column of a VALUES list one type, the highest of its rows' types, so the
// rows of a batch send each column in one kind of value (numbers, floats,
// texts, bytes, date-times), a NULL typed as the column's other values are
// (FreeTdsStatement::BindNullAs); a row with a value of another kind starts
// a new batch. A row with absent
// slots (the columns' defaults) or with a value too long for nvarchar(4000)
// or varbinary(8000) goes in an INSERT of its own, after the rows held. An
// empty text or byte value is written as a literal (N'', 0x), never as a
// parameter: DB-Library sends an empty parameter as NULL. Update goes
// through the statement writer (MakeStatementTableWriter), which does.
//
// A date-time for a datetime or smalldatetime column that the column would
// round (TdsDateTimeKeeps) is refused, naming the column and the value:
// the server would round it without a word. A date-time for a
// datetimeoffset column, local time as the backup reads one, travels as
// the text with the machine's offset (FreeTdsDateTimeOffsetText), since
// the server would take a date-time parameter as UTC.
//
// When the table has an identity column among the slots, its explicit
// values need SET IDENTITY_INSERT <table> ON, which the writer sets while
// it writes rows that give one and sets OFF for rows that do not, at Finish
// and when it goes: SQL Server allows it for one table of a session at a
// time (error 8107).
//
// A batch is one statement: when the server refuses it, none of its rows
// stay. The writer then runs its rows again one at a time, in the write
// transaction when the server kept it open, else in one of its own that it
// rolls back, to find the row the server refuses; that error is thrown
// and FailedRow names the row. From then on every Insert and Finish throws
// that error again.
#ifndef BRIXA_DB_FREETDS_FREETDS_TABLE_WRITER_H_
#define BRIXA_DB_FREETDS_FREETDS_TABLE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/bulk_writer_state.h"
#include "db/owned_value.h"
#include "db/table_writer.h"

namespace brixa {

class FreeTdsSession;

class FreeTdsTableWriter final : public TableWriter {
 public:
  static constexpr size_t kMaxRows = 100;
  static constexpr size_t kMaxValues = 2000;
  static constexpr size_t kSendBytes = 1024 * 1024;

  // The writer of `table` (as the application spells it) on `session`,
  // slot i of each row being the column columns[i], whose dbcoltype is
  // client_types[i]; `identity_column` is the table's identity column
  // (empty: none). Throws DatabaseError for an unusual column name.
  FreeTdsTableWriter(FreeTdsSession& session, const std::string& table,
                     const std::vector<std::string>& columns, std::vector<int> client_types,
                     const std::string& identity_column);
  // Abandons the rows held and sets IDENTITY_INSERT OFF (errors swallowed).
  ~FreeTdsTableWriter() override;
  FreeTdsTableWriter(const FreeTdsTableWriter&) = delete;
  FreeTdsTableWriter& operator=(const FreeTdsTableWriter&) = delete;

  void Insert(const RowBatch& batch, size_t row) override;
  void Update(const RowBatch& batch, size_t row, const Value& key) override;
  void Finish() override;
  int64_t FailedRow() const override { return state_.failed_row(); }

 private:
  // Throws DatabaseError when a column would round a date-time of row
  // `row` of `batch`.
  void CheckDateTimes(const RowBatch& batch, size_t row) const;
  // Whether row `row` of `batch` goes through a statement of its own.
  bool Alone(const RowBatch& batch, size_t row) const;
  // The kind in which a value of `kind` in slot `slot` travels: a decimal,
  // and a date-time for a datetimeoffset column, as a text.
  Value::Kind SlotKind(size_t slot, Value::Kind kind) const;
  // The value of slot `slot` as it is sent: a date-time for a
  // datetimeoffset column as its text, made in `*text`; `value` otherwise.
  Value Sent(size_t slot, const Value& value, std::string* text) const;
  // Whether a value of the row is of another kind than its column's values
  // held.
  bool KindsDiffer(const RowBatch& batch, size_t row) const;
  void Hold(const RowBatch& batch, size_t row);
  // Sends the rows held. Throws DatabaseError.
  void Send();
  // Runs the INSERT of `count` held rows from row `first` on.
  void Execute(size_t first, size_t count);
  // Runs the INSERT of the present slots of row `row` of `batch` alone.
  void InsertAlone(const RowBatch& batch, size_t row);
  // After the refusal `error` of the rows held: the error to throw, with
  // `*refused` set to the place of the row it concerns where one is found.
  DatabaseError Refusal(const DatabaseError& error, int64_t* refused);
  void SetIdentityInsert(bool on);

  FreeTdsSession& session_;
  BulkWriterState state_;
  std::string quoted_table_;
  std::vector<std::string> columns_;
  std::vector<int> client_types_;
  std::string column_list_;  // "[a], [b], ..."
  int identity_slot_ = -1;
  bool identity_insert_ = false;
  size_t batch_rows_;  // the most rows of one INSERT for this many slots
  std::vector<OwnedValue> held_;  // row by row, slots() values each
  std::vector<Value::Kind> held_kinds_;  // per slot: the kind of its values, kNull: none yet
  size_t held_rows_ = 0;
  size_t held_bytes_ = 0;
};

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_TABLE_WRITER_H_
