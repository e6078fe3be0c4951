// The rows of one table of a backup file written into the target, inside
// the target's write transaction (engine/restore.h): every row with its ID
// and every value as the backup holds it (a NULL stays NULL), the backup
// read a few batches ahead on a thread of its own (engine/read_ahead.h).
//
// A value the target cannot hold stops a restore; the error names the
// table, the row's ID where it is known and the reason. A dry run goes on
// instead, to judge every value: it records the value
// (engine/refused_values.h) and leaves its row out. A value refused by the
// restore itself (a date-time finer than its column keeps) is recorded
// before its row is sent. For a row the database refused, the table goes
// back to its savepoint (Session::RollbackToSavepoint), set before its
// first row, and the rows from there to the refused one are written again
// without it; once they are in, the savepoint moves on past them and the
// rest follows. So a refused value costs the table one more sending of its
// rows at most. Where the database ended the whole transaction instead
// (TableRows::transaction_ended), the caller begins again.
#ifndef BRIXA_ENGINE_TABLE_RESTORE_H_
#define BRIXA_ENGINE_TABLE_RESTORE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "db/backend.h"

namespace brixa {

class RefusedValues;
class Session;

struct TableRows {
  // The rows written and in the table, those left out not counted.
  int64_t written = 0;
  // Of those, the rows the database reports it stored
  // (TableWriter::RowsStored); -1 when it does not tell.
  int64_t stored = -1;
  // A dry run: the database ended the whole write transaction when it
  // refused a value (SQL Server, on a conversion error). The value is
  // recorded; nothing of the transaction stays, and no transaction is
  // open: the tables are to be written again in a new one.
  bool transaction_ended = false;
};

// Writes every row of the backup's `table` (`backup`: a session on the
// backup file) into the target on `target`, in its write transaction.
// `refused` is null for a restore; for a dry run it is the record of the
// values the target cannot hold (see above), and the writing ends early
// once it is full. Throws DatabaseError: for a restore, at the first value
// the target cannot hold, "cannot restore table \"T\", row ID N: reason";
// for a dry run, a failure whose row is not known (in the same words,
// without the ID), and any other failure of the target or of reading the
// backup as it comes.
// `target_columns` are the columns of the target's table where they were
// read already, or null.
TableRows RestoreTableRows(Session& backup, Session& target, const std::string& table,
                           const std::vector<ColumnInfo>* target_columns,
                           RefusedValues* refused);

}  // namespace brixa

#endif  // BRIXA_ENGINE_TABLE_RESTORE_H_
