#include "engine/table_copy.h"

#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/owned_value.h"
#include "db/value_reader.h"
#include "db/row_batch.h"
#include "db/table_writer.h"
#include "engine/column_transfer.h"
#include "engine/read_ahead.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

std::string UnreadDatesWarning(const std::string& table, const UnreadDates& unread) {
  const int64_t count = unread.kept_as_text + unread.set_to_null;
  return "W: " + table + "." + unread.column + ": " + std::to_string(count) +
         (count == 1 ? " value" : " values") + " not readable as a date: " +
         std::to_string(unread.kept_as_text) + " kept as text, " +
         std::to_string(unread.set_to_null) + " set to NULL";
}

namespace {

// Text and byte values longer than this are held back from their rows
// (Session::ReadTableHoldingBack) and read afterwards in slices of
// kSliceLength characters or bytes, straight into the backup file: no
// value of a few hundred MB is ever whole in our memory. A slice costs a
// statement, and some servers read the whole value for each (InnoDB):
// slices of a few MB keep both the round trips and the memory small.
constexpr size_t kHoldBackAbove = 4 * 1024 * 1024;
constexpr int64_t kSliceLength = 8 * 1024 * 1024;

// A value held back: its row's ID and its slot.
struct HeldBackValue {
  OwnedValue id;
  size_t slot;
};

// The backup table's columns, as its SELECT gives them.
std::vector<ColumnInfo> BackupColumns(Session& backup, const std::string& table) {
  return backup.ReadTable(table)->Columns();
}

// The ID of the row of a value held back at `place`: slot `id_slot` of
// that row. Throws DatabaseError when the row has none to read it by.
OwnedValue HeldBackId(const RowBatch& batch, const RowBatch::HeldBackPlace& place, size_t slots,
                      int id_slot, const std::string& table, const std::string& column) {
  if (id_slot >= 0) {
    const RowBatch::Slot& id = batch.At(place.row, slots, static_cast<size_t>(id_slot));
    if (id.present && !id.held_back && id.kind != Value::Kind::kNull) {
      return OwnedValue(batch.ValueOf(id));
    }
  }
  throw DatabaseError("the value of " + table + "." + column +
                      " is too long to read with its row, and the row has no ID to read it by");
}

// The slot of the column `name` (ASCII case ignored), or -1.
int SlotOf(const std::vector<std::string>& slot_columns, std::string_view name) {
  for (size_t slot = 0; slot < slot_columns.size(); ++slot) {
    if (AsciiEqualIgnoreCase(slot_columns[slot], name)) return static_cast<int>(slot);
  }
  return -1;
}

}  // namespace

CopiedTable CopyTable(Session& source, Session& backup, const std::string& table,
                      const CopyProgress& progress) {
  if (AsciiEqualIgnoreCase(table, "param")) {
    backup.ExecuteDirect("DELETE FROM " + backup.QuoteTableName(table));
  }
  std::unique_ptr<Cursor> rows = source.ReadTableHoldingBack(table, kHoldBackAbove);
  const std::vector<ColumnInfo> target = BackupColumns(backup, table);
  std::vector<ColumnPlan> plan = PlanColumns(rows->Columns(), target);
  // Slot i of each row is the backup column of plan entry i.
  std::vector<std::string> slot_columns;
  for (const ColumnPlan& column : plan) {
    slot_columns.push_back(target[static_cast<size_t>(column.target)].name);
  }
  std::unique_ptr<TableWriter> writer = backup.WriteTable(table, slot_columns);
  const int id_slot = SlotOf(slot_columns, "ID");

  int64_t written = 0;
  if (progress) progress(table, 0, false);
  ReadAhead reading(std::move(rows), plan, writer->Forms());
  RowBatch batch;
  std::vector<HeldBackValue> held_back;
  while (reading.Next(&batch)) {
    for (size_t row = 0; row < batch.rows(); ++row) {
      writer->Insert(batch, row);
      ++written;
      if (progress && written % 4096 == 0) progress(table, written, false);
    }
    for (const RowBatch::HeldBackPlace& place : batch.held_back()) {
      held_back.push_back({HeldBackId(batch, place, plan.size(), id_slot, table,
                                      slot_columns[place.slot]),
                           place.slot});
    }
    reading.GiveBack(std::move(batch));
  }
  const ReadCounts counts = reading.Finish();
  // The source's cursor has ended: its session reads the values held back.
  for (const HeldBackValue& value : held_back) {
    std::unique_ptr<ValueReader> pieces =
        source.ReadHeldBack(table, slot_columns[value.slot], value.id.value(), kSliceLength);
    writer->FillHeldBack(value.id.value(), value.slot, *pieces);
  }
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
