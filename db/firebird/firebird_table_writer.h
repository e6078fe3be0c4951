// The Firebird driver's table writer: one prepared "INSERT INTO <table>
// (<present slots' columns>) VALUES (?, ...)" per set of present slots
// (one per table in a restore), executed for every row; inside the write
// transaction nothing is committed until it is. Firebird 3 has no batch
// interface, so each row is one execution on the server.
//
// Values are bound where they lie in the row batch, not copied: a text or
// byte value for a BLOB column goes from there into a new BLOB segment by
// segment (WriteFirebirdBlob), so that a large value is held once.
//
// Where a slot holds the "ID", the INSERT returns the ID the row got
// ("RETURNING ID", in the same round trip), and a row whose ID a trigger
// replaced (one that numbers every row, not only those without an ID) is
// refused with DatabaseError naming both IDs: a restored row must keep its
// ID, which other tables refer to. Update goes through the statement
// writer (MakeStatementTableWriter).
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_TABLE_WRITER_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_TABLE_WRITER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/firebird/firebird_session.h"
#include "db/table_writer.h"

namespace brixa {

class FirebirdStatement;

class FirebirdTableWriter final : public TableWriter {
 public:
  // The writer of `table` (as the application spells it) on `session`,
  // whose attachment is `attachment`, slot i of each row being the column
  // columns[i]. Throws DatabaseError for an unusual column name.
  FirebirdTableWriter(Session& session, std::shared_ptr<FirebirdAttachment> attachment,
                      const std::string& table, const std::vector<std::string>& columns);
  ~FirebirdTableWriter() override;

  void Insert(const RowBatch& batch, size_t row) override;
  void Update(const RowBatch& batch, size_t row, const Value& key) override;
  int64_t FailedRow() const override { return failed_row_; }

 private:
  struct Insertion;
  Insertion& InsertionFor(const std::vector<size_t>& present);

  Session& session_;
  std::shared_ptr<FirebirdAttachment> attachment_;
  std::string table_;
  std::string quoted_table_;
  std::vector<std::string> columns_;
  int id_slot_ = -1;
  // By the present slots, as "0,1,2,".
  std::map<std::string, std::unique_ptr<Insertion>> insertions_;
  std::unique_ptr<TableWriter> updates_;
  int64_t rows_given_ = 0;
  int64_t failed_row_ = -1;
};

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_TABLE_WRITER_H_
