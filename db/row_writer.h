// Writing rows into the table that a query object has opened: the INSERT
// of an appended row and the UPDATE of an edited one, and rows inserted in
// bulk from batches (the copy of a table). Each session makes the writer
// for its database (Session::MakeRowWriter); the one here, for server
// databases, sends INSERT and UPDATE statements of the set columns only,
// with bound parameters, and the server applies its own defaults. The
// SQLite driver writes a backup file's rows with its own writer, which
// binds the values of a batch where they lie.
#ifndef BRIXA_DB_ROW_WRITER_H_
#define BRIXA_DB_ROW_WRITER_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/owned_value.h"

namespace brixa {

// The table a "SELECT ... FROM <table> ..." statement reads: as spelled in
// the statement (quotes kept) and without its quotes, backquotes or
// brackets. Throws DatabaseError when the text names no table after FROM.
struct SelectedTable {
  std::string spelled;
  std::string bare;
};
SelectedTable ParseSelectedTable(const std::string& sql);

// One value per result column; unset columns are nullopt.
using RowValues = std::vector<std::optional<OwnedValue>>;

class RowBatch;

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  // Inserts a row; `values` is indexed like the result's columns.
  virtual void Insert(const RowValues& values) = 0;
  // Updates the set columns of the row whose "ID" is `key`.
  virtual void Update(const RowValues& values, const Value& key) = 0;

  // Rows inserted in bulk, from batches read ahead (a table copied). Slot i
  // of each batch row holds the value of result column `columns[i]` in the
  // form ToStoredForm gives it, or nothing (the column's default, as for a
  // column that Insert is not given).
  virtual void SetBatchLayout(const std::vector<int>& columns) { layout_ = columns; }
  // Turns `*value`, given for slot `slot` of the layout, into the form in
  // which this writer stores it; a text made here lives in `*storage` or in
  // the value's memory. Reads only what SetBatchLayout fixed, so the thread
  // that fills the batches may call it while another thread inserts.
  virtual void ToStoredForm(size_t slot, Value* value, std::string* storage) const;
  // Inserts row `row` of `batch`, laid out as SetBatchLayout said.
  virtual void InsertRow(const RowBatch& batch, size_t row);

 protected:
  const std::vector<int>& layout() const { return layout_; }

 private:
  std::vector<int> layout_;
};

}  // namespace brixa

#endif  // BRIXA_DB_ROW_WRITER_H_
