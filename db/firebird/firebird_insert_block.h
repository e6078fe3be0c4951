// Several rows inserted into one table in one round trip: a prepared
//   EXECUTE BLOCK (A0 TYPE OF COLUMN "T"."C" = ?, ...) AS BEGIN
//     INSERT INTO "T" ("C", ...) VALUES (:A0, ...); ... END
// for a fixed number of rows of one set of columns, parameter r * k + i
// being column i of row r (k columns). Each parameter has its column's own
// type, the type the single-row INSERT's parameter has, so that a value
// reaches the column as it would alone; BLOB values are written segment by
// segment before the block runs, as for any statement.
//
// Where the columns hold the ID, each INSERT returns the ID its row got,
// and the block answers with the first row whose given ID a trigger
// replaced (one output row: BAD, the row's place in the block, and GOT,
// the ID it got; BAD is NULL when none was).
//
// How many rows a block holds keeps it within Firebird 3's limits: the
// statement text (64 KB), the message of its parameters (bounded here by
// the declared sizes of the columns) and the contexts of one request (one
// per INSERT, at most 255).
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_INSERT_BLOCK_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_INSERT_BLOCK_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "db/firebird/firebird_types.h"

namespace brixa {

class FirebirdAttachment;
class FirebirdStatement;

class FirebirdInsertBlock {
 public:
  // The most rows of one block.
  static constexpr size_t kMaxRows = 100;

  // The block for rows of `columns` (as a statement names them, quoted)
  // of `quoted_table`, the i-th declared as `declared[i]` (the single-row
  // INSERT's parameters); `id_column` is the place of the ID among them,
  // or -1. Prepares it on `attachment`; nullptr when fewer than two rows
  // fit. Throws DatabaseError (the server's refusal).
  static std::unique_ptr<FirebirdInsertBlock> Make(
      std::shared_ptr<FirebirdAttachment> attachment, const std::string& quoted_table,
      const std::vector<std::string>& columns, const std::vector<FirebirdParameterType>& declared,
      int id_column);
  ~FirebirdInsertBlock();

  size_t rows() const { return rows_; }
  size_t columns() const { return columns_; }
  // Where values are bound (parameter r * columns() + i).
  FirebirdStatement& statement() { return *statement_; }

  // Runs the block with the values bound; returns the place of the first
  // row whose ID a trigger replaced and sets `*got` to the ID it got, or
  // returns -1. Throws DatabaseError: none of the block's rows stay then.
  int Run(std::string* got);

 private:
  FirebirdInsertBlock(std::unique_ptr<FirebirdStatement> statement, size_t rows, size_t columns,
                      bool returns_id);

  std::unique_ptr<FirebirdStatement> statement_;
  size_t rows_;
  size_t columns_;
  bool returns_id_;
};

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_INSERT_BLOCK_H_
