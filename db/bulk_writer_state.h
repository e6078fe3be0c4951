// What a table writer that holds rows and sends them in bulk keeps beside
// its rows (db/mysql/mysql_bulk_writer.h, db/freetds/freetds_table_writer.h):
// the place of each row given to Insert and of the first row held; the
// failure that ends its work, which every later Insert and Finish throws
// again, with the row it concerns (TableWriter::FailedRow); and the
// statement writer (MakeStatementTableWriter) for what goes row by row.
#ifndef BRIXA_DB_BULK_WRITER_STATE_H_
#define BRIXA_DB_BULK_WRITER_STATE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/table_writer.h"
#include "util/error.h"

namespace brixa {

class Session;

class BulkWriterState {
 public:
  // For the writer of `table` (as the application spells it) on `session`,
  // slot i of each row being the column columns[i].
  BulkWriterState(Session& session, std::string table, std::vector<std::string> columns);

  // Throws the writer's failure, if there is one.
  void ThrowIfFailed() const {
    if (failed_) throw *failed_;
  }
  // The place of the row given to Insert now, counted from 0.
  int64_t NextRow() { return given_++; }
  // The place of the first row held.
  int64_t first_held() const { return first_held_; }
  void set_first_held(int64_t row) { first_held_ = row; }

  // Makes `error` the writer's failure, concerning the row at `row` (-1:
  // none), and returns it to be thrown.
  const DatabaseError& Fail(const DatabaseError& error, int64_t row);
  // Runs `step`; a DatabaseError it throws becomes the writer's failure
  // (Fail) and goes on to the caller.
  template <typename Step>
  void Failing(int64_t row, Step&& step) {
    try {
      step();
    } catch (const DatabaseError& error) {
      Fail(error, row);
      throw;
    }
  }
  int64_t failed_row() const { return failed_row_; }

  // The statement writer of the table, made at its first use. Throws
  // DatabaseError.
  TableWriter& Statements();

 private:
  Session& session_;
  std::string table_;
  std::vector<std::string> columns_;
  int64_t given_ = 0;
  int64_t first_held_ = 0;
  std::optional<DatabaseError> failed_;
  int64_t failed_row_ = -1;
  std::unique_ptr<TableWriter> statements_;
};

}  // namespace brixa

#endif  // BRIXA_DB_BULK_WRITER_STATE_H_
