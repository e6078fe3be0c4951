// The copy of one application table from the source database into the
// backup file: every row, every column that the backup table has (matched
// by name without regard to case), each value transferred by the type the
// database layer reports for its source column.
#ifndef BRIXA_ENGINE_TABLE_COPY_H_
#define BRIXA_ENGINE_TABLE_COPY_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brixa {

class Session;

// Called every few thousand rows and at the end of a table with the rows
// copied so far.
using CopyProgress = std::function<void(const std::string& table, int64_t rows, bool done)>;

// The values of one column that were bound for a date (a date or time
// source column, "AendDatum", a date or time column of the backup) and
// named none: kept as the source's text (a negative TIME, an interval, a
// date before year 1 or after 9999, any other text), or set to NULL (NaN,
// infinities, numbers that are no day number of years 1 to 9999).
struct UnreadDates {
  std::string column;  // as the backup table names it
  int64_t kept_as_text = 0;
  int64_t set_to_null = 0;
};

struct CopiedTable {
  int64_t rows = 0;                       // read from the source
  std::vector<UnreadDates> unread_dates;  // only columns that had such values
};

// The warning line about `unread` in `table`, such as
// "W: adr.AendDatum: 3 values not readable as a date: 2 kept as text, 1 set to NULL".
std::string UnreadDatesWarning(const std::string& table, const UnreadDates& unread);

// Copies `table` from `source` (a session speaking the source's dialect)
// into the same table of the backup file on `backup` (after deleting its
// rows when the table is "param"): the source reads the whole table
// (Session::ReadTable) on a thread of its own, a few batches of rows ahead
// (engine/read_ahead.h), while this thread inserts one backup row per
// source row through the backup table's writer (Session::WriteTable);
// engine/column_transfer.h says how the columns travel. A NULL source
// value leaves the new row's default, except that a NULL "IDGUID" gets a
// new GUID; "AendDatum" travels as a date and time whatever its type, as
// do the values of date and time columns; a value that names no date is
// never made one (UnreadDates). `progress` is called on this thread as
// rows are written. Errors of the database layer reach the caller: a
// reading error after the rows read before it are written, a writing error
// once the reading has stopped.
CopiedTable CopyTable(Session& source, Session& backup, const std::string& table,
                      const CopyProgress& progress);

}  // namespace brixa

#endif  // BRIXA_ENGINE_TABLE_COPY_H_
