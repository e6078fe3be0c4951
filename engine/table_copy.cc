#include "engine/table_copy.h"

#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/row_batch.h"
#include "db/table_writer.h"
#include "engine/column_transfer.h"
#include "engine/read_ahead.h"
#include "util/ascii.h"

namespace brixa {

std::string UnreadDatesWarning(const std::string& table, const UnreadDates& unread) {
  const int64_t count = unread.kept_as_text + unread.set_to_null;
  return "W: " + table + "." + unread.column + ": " + std::to_string(count) +
         (count == 1 ? " value" : " values") + " not readable as a date: " +
         std::to_string(unread.kept_as_text) + " kept as text, " +
         std::to_string(unread.set_to_null) + " set to NULL";
}

namespace {

// The backup table's columns, as its SELECT gives them.
std::vector<ColumnInfo> BackupColumns(Session& backup, const std::string& table) {
  return backup.ReadTable(table)->Columns();
}

}  // namespace

CopiedTable CopyTable(Session& source, Session& backup, const std::string& table,
                      const CopyProgress& progress) {
  if (AsciiEqualIgnoreCase(table, "param")) {
    backup.ExecuteDirect("DELETE FROM " + backup.QuoteTableName(table));
  }
  std::unique_ptr<Cursor> rows = source.ReadTable(table);
  const std::vector<ColumnInfo> target = BackupColumns(backup, table);
  std::vector<ColumnPlan> plan = PlanColumns(rows->Columns(), target);
  // Slot i of each row is the backup column of plan entry i.
  std::vector<std::string> slot_columns;
  for (const ColumnPlan& column : plan) {
    slot_columns.push_back(target[static_cast<size_t>(column.target)].name);
  }
  std::unique_ptr<TableWriter> writer = backup.WriteTable(table, slot_columns);

  int64_t written = 0;
  if (progress) progress(table, 0, false);
  ReadAhead reading(std::move(rows), plan, writer->Forms());
  RowBatch batch;
  while (reading.Next(&batch)) {
    for (size_t row = 0; row < batch.rows(); ++row) {
      writer->Insert(batch, row);
      ++written;
      if (progress && written % 4096 == 0) progress(table, written, false);
    }
    reading.GiveBack(std::move(batch));
  }
  const ReadCounts counts = reading.Finish();
  writer->Finish();
  if (progress) progress(table, written, true);

  CopiedTable copied;
  copied.rows = written;
  for (size_t slot = 0; slot < plan.size(); ++slot) {
    const DateMisses& misses = counts.misses[slot];
    if (misses.kept_as_text == 0 && misses.set_to_null == 0) continue;
    copied.unread_dates.push_back({slot_columns[slot], misses.kept_as_text, misses.set_to_null});
  }
  return copied;
}

}  // namespace brixa
