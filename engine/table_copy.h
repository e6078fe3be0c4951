// The copy of one application table from the source database into the
// backup file: every row, every column that the backup table has (matched
// by name without regard to case), each value transferred by the type the
// database layer reports for its source column.
#ifndef BRIXA_ENGINE_TABLE_COPY_H_
#define BRIXA_ENGINE_TABLE_COPY_H_

#include <cstdint>
#include <functional>
#include <string>

#include "db/database_kind.h"

namespace brixa {

class TQuery;

// Called every few thousand rows and at the end of a table with the rows
// copied so far.
using CopyProgress = std::function<void(const std::string& table, int64_t rows, bool done)>;

// Copies `table`: opens the SELECT of every row in the dialect of the
// source's driver (`kind` is the source's kind) on `source` and the same in
// SQLite's on `backup` (after deleting its rows when the table is "param"),
// appends one backup row per source row and posts it (engine/
// column_transfer.h says how the columns travel).
// A NULL source value leaves the new row's default, except that a NULL
// "IDGUID" gets a new GUID; "AendDatum" travels as a date and time whatever
// its type. Returns the number of rows read from the source. Errors of the
// database layer reach the caller.
int64_t CopyTable(TQuery& source, TQuery& backup, DatabaseKind kind, const std::string& table,
                  const CopyProgress& progress);

}  // namespace brixa

#endif  // BRIXA_ENGINE_TABLE_COPY_H_
