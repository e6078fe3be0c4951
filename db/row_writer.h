// Writing rows into the table that a query object has opened: the INSERT
// of an appended row and the UPDATE of an edited one. A SQLite table gets
// one prepared INSERT of every column, reused row after row, in which an
// unset column takes its declared default (evaluated once) or NULL, and
// values take the file's forms (db/sqlite_value_form.h). A server table
// gets INSERT and UPDATE statements of the set columns only, with bound
// parameters, and applies its own defaults.
#ifndef BRIXA_DB_ROW_WRITER_H_
#define BRIXA_DB_ROW_WRITER_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/owned_value.h"

namespace brixa {

class TConnection;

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

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  // Inserts a row; `values` is indexed like the result's columns.
  virtual void Insert(const RowValues& values) = 0;
  // Updates the set columns of the row whose "ID" is `key`.
  virtual void Update(const RowValues& values, const Value& key) = 0;
};

// The writer for `table` on `connection` (connected), for a result with
// `columns`. Throws DatabaseError when the table cannot be read.
std::unique_ptr<RowWriter> MakeRowWriter(TConnection& connection, const SelectedTable& table,
                                         const std::vector<ColumnInfo>& columns);

}  // namespace brixa

#endif  // BRIXA_DB_ROW_WRITER_H_
