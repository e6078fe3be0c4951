// The Firebird driver's table writer. Firebird 3 has no batch interface;
// rows go to the server several at a time through EXECUTE BLOCK
// statements (db/firebird/firebird_insert_block.h), one round trip each,
// inside the write transaction, where nothing is committed until it is.
//
// Insert holds a row's values (copied) in the block of the row's set of
// present slots; a full block is sent. A row with other present slots than
// the rows held, a row with no slot present and a row with a value longer
// than kMaxHeldValue (so that a large value is held once, where it lies in
// the row batch) go alone, after the rows held, through one prepared
// "INSERT INTO <table> (<present slots' columns>) VALUES (?, ...)" per set
// of present slots; so do the rows held at Finish or Update, fewer than a
// block. A text or byte value for a BLOB column goes into a new BLOB
// segment by segment (WriteFirebirdBlob).
//
// A block is one statement: when the server refuses it, none of its rows
// stay, and the writer runs them again alone, to find the row the server
// refuses and throw its error, which FailedRow then names. From then on
// the writer is failed: every Insert and Finish throws that error again.
//
// Where a slot holds the "ID", each INSERT returns the ID the row got (in
// the same round trip), and a row whose ID a trigger replaced (one that
// numbers every row, not only those without an ID) is refused with
// DatabaseError naming both IDs: a restored row must keep its ID, which
// other tables refer to. Update goes through the statement writer
// (MakeStatementTableWriter).
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_TABLE_WRITER_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_TABLE_WRITER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/bulk_writer_state.h"
#include "db/firebird/firebird_session.h"
#include "db/table_writer.h"

namespace brixa {

class FirebirdInsertBlock;
class FirebirdStatement;

class FirebirdTableWriter final : public TableWriter {
 public:
  // The longest text or byte value that a row held for a block may have.
  static constexpr size_t kMaxHeldValue = 16 * 1024;

  // The writer of `table` (as the application spells it) on `session`,
  // whose attachment is `attachment`, slot i of each row being the column
  // columns[i]. Throws DatabaseError for an unusual column name.
  FirebirdTableWriter(Session& session, std::shared_ptr<FirebirdAttachment> attachment,
                      const std::string& table, const std::vector<std::string>& columns);
  ~FirebirdTableWriter() override;

  void Insert(const RowBatch& batch, size_t row) override;
  void Update(const RowBatch& batch, size_t row, const Value& key) override;
  void Finish() override;
  int64_t FailedRow() const override { return state_.failed_row(); }

 private:
  // The statements of one set of present slots: the single-row INSERT and
  // the block (nullptr when no two rows fit in one).
  struct Insertion;
  Insertion& InsertionFor(const std::vector<size_t>& present);
  bool Holdable(const RowBatch& batch, size_t row, const std::vector<size_t>& present) const;
  // Runs the single-row INSERT of `insertion`, its parameters bound; a row
  // whose ID `given` a trigger replaced is refused. Throws DatabaseError.
  void RunAlone(Insertion& insertion, const Value& given);
  // Sends the full block of the rows held.
  void SendBlock();
  // Sends the rows held one at a time.
  void SendHeldAlone();

  std::shared_ptr<FirebirdAttachment> attachment_;
  std::string quoted_table_;
  std::vector<std::string> columns_;
  int id_slot_ = -1;
  BulkWriterState state_;
  // By the present slots, as "0,1,2,".
  std::map<std::string, std::unique_ptr<Insertion>> insertions_;
  // The rows held: in the block of `held_in_`, at their places.
  Insertion* held_in_ = nullptr;
  std::vector<int64_t> held_places_;
};

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_TABLE_WRITER_H_
