// Rows written into one table of a database, taken from row batches
// (db/row_batch.h): the write direction of the row path. A session makes
// the writer for its database (Session::WriteTable) and tells it the
// table's name and the column of each slot; nothing is read back out of a
// statement's text.
//
// Slot i of each batch row holds the value for the table column named
// columns[i] (ASCII case ignored), or nothing: the column then keeps its
// default. A value enters the batch in the form in which the writer stores
// it (StoredForms), converted where it enters, once; Insert and Update bind
// the slots as they lie.
//
// The writer here, for server databases, sends INSERT and UPDATE
// statements of the present slots only, with bound parameters, and the
// server applies its own defaults. The SQLite driver has its own writer,
// which binds every column of its table from the batch in one prepared
// INSERT; PostgreSQL's sends rows through COPY FROM STDIN
// (db/postgresql/postgresql_copy_writer.h), MariaDB's through bulk
// executions of one INSERT (db/mysql/mysql_bulk_writer.h). In the session's write
// transaction (Session::BeginWriteTransaction) the rows of every writer
// are committed or rolled back together.
#ifndef BRIXA_DB_TABLE_WRITER_H_
#define BRIXA_DB_TABLE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/value.h"
#include "util/error.h"

namespace brixa {

struct ColumnInfo;
class RowBatch;
class Session;
class ValueReader;

// The forms in which a writer stores the values of its slots. Immutable
// once made, so the thread that fills batches may use it while another
// thread writes them.
class StoredForms {
 public:
  virtual ~StoredForms() = default;
  // Turns `*value`, meant for slot `slot`, into its stored form; a text
  // made here lives in `*storage` or in the value's own memory. By default
  // every value is stored as it is.
  virtual void Apply(size_t /*slot*/, Value* /*value*/, std::string* /*storage*/) const {}
};

class TableWriter {
 public:
  // A writer that sends rows in bulk holds at most this many rows given to
  // Insert and not yet sent.
  static constexpr size_t kMaxHeldRows = 2048;

  virtual ~TableWriter() = default;

  // The forms of this writer's slots; the same object for the writer's
  // whole life.
  virtual std::shared_ptr<const StoredForms> Forms() const;

  // The table's columns as Session::TableColumns describes them, given
  // before the first Insert by a caller that has read them already: a
  // writer that would ask the database for its columns' types takes them
  // from here instead. By default not needed.
  virtual void TakeTableColumns(const std::vector<ColumnInfo>& /*columns*/) {}

  // Gets ready to take rows while the caller waits for the first ones: a
  // writer that opens a bulk statement on the server for them opens it now
  // (PostgreSQL's copy), so that the server's answer does not hold up the
  // first rows. Called at most once, before the first Insert. Throws as
  // Insert does. By default nothing.
  virtual void Open() {}

  // Inserts row `row` of `batch` (its slots in their stored forms). Throws
  // DatabaseError.
  virtual void Insert(const RowBatch& batch, size_t row) = 0;
  // Sets the columns of the present slots of row `row` of `batch` in the
  // table row whose "ID" is `key`. Throws DatabaseError.
  virtual void Update(const RowBatch& batch, size_t row, const Value& key) = 0;
  // Ends the writing: a writer that sends rows in bulk sends what it still
  // holds and reports the server's verdict on them (DatabaseError). Rows
  // are complete in the table only after Finish; a writer let go without it
  // abandons what it holds. Insert may follow Finish (the query object
  // finishes each row it posts). By default nothing is held.
  virtual void Finish() {}

  // The row that the last failure of Insert or Finish concerns, counted
  // from 0 in the order the rows were given to Insert; -1 when it is not
  // known. A writer that sends rows in bulk may learn of a bad row only
  // after later rows were given.
  virtual int64_t FailedRow() const { return -1; }

  // How many rows the database reports it stored through this writer, as
  // of the last Finish; -1 when it does not tell. A restore compares it
  // with the rows it gave, and counts the table's rows where it is -1.
  virtual int64_t RowsStored() const { return -1; }

  // Fills the value of slot `slot` in the table row whose "ID" is `id`: a
  // value held back (RowBatch::AddHeldBack) whose room Insert reserved,
  // with the pieces of `reader`, read to its end. Throws DatabaseError,
  // also when the pieces do not make up the length reserved. By default
  // throws: the writer reserves no room.
  virtual void FillHeldBack(const Value& id, size_t slot, ValueReader& reader);

 protected:
  explicit TableWriter(size_t slots) : slots_(slots) {}
  size_t slots() const { return slots_; }
  // Whether row `row` of `batch` gives a value to every slot: a writer
  // that names every column in one statement sends other rows through
  // statements of their own, whose columns left out keep their defaults.
  bool EverySlotPresent(const RowBatch& batch, size_t row) const;

 private:
  size_t slots_;
};

// `name` when it is a column name that a server statement may hold bare:
// letters, digits and "_$#" only, so that nothing read from a result can
// change the statement. Throws DatabaseError otherwise.
const std::string& CheckedServerName(const std::string& name);

// The writer of rows into `table` (the application's name, spelled by
// `session`'s QuoteTableName) through INSERT and UPDATE statements with
// bound parameters. `columns` name the slots; a name with other characters
// than letters, digits and "_$#" is refused (DatabaseError) when a
// statement would hold it.
std::unique_ptr<TableWriter> MakeStatementTableWriter(Session& session, const std::string& table,
                                                      const std::vector<std::string>& columns);

}  // namespace brixa

#endif  // BRIXA_DB_TABLE_WRITER_H_
