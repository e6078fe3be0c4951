#include "engine/table_restore.h"

#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/date_time.h"
#include "db/row_batch.h"
#include "db/table_writer.h"
#include "engine/column_transfer.h"
#include "engine/read_ahead.h"
#include "engine/refused_values.h"
#include "util/error.h"

namespace brixa {

namespace {

// The savepoint of the table being written in a dry run.
constexpr char kSavepoint[] = "brixa_restore_table";

constexpr int64_t kToTheEnd = std::numeric_limits<int64_t>::max();

// What a restore says of a value of `table` (in the row with the ID `id`,
// when known) that the target cannot hold, and why.
std::string RefusalMessage(const std::string& table, const std::string& id,
                           const std::string& reason) {
  return "cannot restore table \"" + table + "\"" + (id.empty() ? "" : ", row ID " + id) + ": " +
         reason;
}

// The date-time columns of the target that keep fewer digits of a second
// than a backup holds (milliseconds): a server would round or cut a finer
// value without a word, so such a value is refused instead.
class FractionLimits {
 public:
  FractionLimits(const std::vector<ColumnInfo>& columns, const std::vector<ColumnInfo>& slots) {
    for (size_t slot = 0; slot < slots.size(); ++slot) {
      const int column = FindColumn(columns, slots[slot].name);
      const int digits = column < 0 ? -1 : columns[static_cast<size_t>(column)].fraction_digits;
      if (digits >= 0 && digits < kBackupDigits) limited_.push_back({slot, digits});
    }
  }

  // Whether every value of row `row` of `batch` fits its column; else
  // `*refusal` says which does not.
  bool Fit(const RowBatch& batch, size_t row, const std::vector<ColumnInfo>& slots,
           std::string* refusal) const {
    for (const Limit& limit : limited_) {
      const Value value = batch.ValueOf(batch.At(row, slots.size(), limit.slot));
      DateTime date_time;
      if (!ValueAsDateTime(value, &date_time)) continue;  // the server judges it
      int unit = 1;
      for (int d = limit.digits; d < kBackupDigits; ++d) unit *= 10;
      if (date_time.millisecond % unit == 0) continue;
      *refusal = "column \"" + slots[limit.slot].name + "\" keeps " +
                 std::to_string(limit.digits) + " digits of a second, the value \"" +
                 ValueAsText(value) + "\" more";
      return false;
    }
    return true;
  }

 private:
  static constexpr int kBackupDigits = 3;
  struct Limit {
    size_t slot;
    int digits;
  };
  std::vector<Limit> limited_;
};

// The ID of row `place` (from 0) of the backup's `table`, whose column `id`
// holds it; "" when it cannot be told. Read again from the backup: a
// writer that sends rows in bulk names a row given earlier.
std::string IdOfRow(Session& backup, const std::string& table, int64_t place, int id) {
  if (id < 0 || place < 0) return std::string();
  std::unique_ptr<Cursor> rows = backup.ReadTable(table);
  for (int64_t row = 0; rows->Fetch(); ++row) {
    if (row == place) return ValueAsText(rows->Get(id));
  }
  return std::string();
}

// The ID of row `row` of `batch`, whose slot `id` holds it.
std::string IdInBatch(const RowBatch& batch, size_t row, size_t slots, int id) {
  if (id < 0) return std::string();
  const RowBatch::Slot& slot = batch.At(row, slots, static_cast<size_t>(id));
  return slot.present ? ValueAsText(batch.ValueOf(slot)) : std::string();
}

// A row that the target refused while a range of rows was written.
struct RefusedRow {
  int64_t place = -1;  // in the backup's table; -1: not known
  std::string id;      // "" when not known
  std::string reason;
};

class TableRestore {
 public:
  TableRestore(Session& backup, Session& target, const std::string& table,
               const std::vector<ColumnInfo>* target_columns, RefusedValues* refused)
      : backup_(backup),
        target_(target),
        table_(table),
        target_columns_(target_columns),
        refused_(refused),
        skipped_(refused != nullptr ? &refused->Places(table) : nullptr) {}

  TableRows Run();

 private:
  TableRows RunDry();
  // Writes the rows at the places [from, to) of the backup's table, but
  // those recorded as refused, and finishes the writer; returns how many,
  // and in `*stored` how many the database reports it stored (-1: it does
  // not tell). A row the target refuses ends the writing: it is put in
  // `*refused_row` (what was written of the range is then no longer whole).
  int64_t WriteRange(int64_t from, int64_t to, std::optional<RefusedRow>* refused_row,
                     int64_t* stored);
  // The place of the row that a range from `from` gave to its writer as the
  // `given`-th (from 0), the rows recorded as refused left out.
  int64_t PlaceOfGiven(int64_t from, int64_t given) const;
  // Fixes the slots, their plan and the limits by the columns of the
  // backup's table, the first time.
  void Plan(const std::vector<ColumnInfo>& columns);

  Session& backup_;
  Session& target_;
  const std::string table_;
  const std::vector<ColumnInfo>* const target_columns_;  // or null: read here
  RefusedValues* const refused_;
  const std::set<int64_t>* const skipped_;
  std::vector<ColumnInfo> columns_;
  std::vector<std::string> slots_;
  std::vector<ColumnPlan> plan_;
  std::optional<FractionLimits> fraction_limits_;
  int id_ = -1;
};

void TableRestore::Plan(const std::vector<ColumnInfo>& columns) {
  if (fraction_limits_) return;
  columns_ = columns;
  for (size_t i = 0; i < columns.size(); ++i) {
    slots_.push_back(columns[i].name);
    const int index = static_cast<int>(i);
    plan_.push_back({index, index, columns[i].type, Transfer::kAsStored});
  }
  id_ = FindColumn(columns, "ID");
  fraction_limits_.emplace(
      target_columns_ != nullptr ? *target_columns_ : target_.TableColumns(table_), columns);
}

int64_t TableRestore::PlaceOfGiven(int64_t from, int64_t given) const {
  int64_t place = from + given;
  if (skipped_ == nullptr) return place;
  for (auto it = skipped_->lower_bound(from); it != skipped_->end() && *it <= place; ++it) {
    ++place;
  }
  return place;
}

int64_t TableRestore::WriteRange(int64_t from, int64_t to,
                                 std::optional<RefusedRow>* refused_row, int64_t* stored) {
  std::unique_ptr<Cursor> rows = backup_.ReadTable(table_);
  Plan(rows->Columns());
  std::unique_ptr<TableWriter> writer = target_.WriteTable(table_, slots_);
  if (target_columns_ != nullptr) writer->TakeTableColumns(*target_columns_);
  auto reading = std::make_unique<ReadAhead>(std::move(rows), plan_, writer->Forms());
  // While the first rows are read.
  try {
    writer->Open();
  } catch (const DatabaseError& error) {
    throw DatabaseError(RefusalMessage(table_, "", error.what()));
  }
  // The row that the writer's failure concerns, once `given` rows were
  // given to it (the failed one too).
  const auto refused_at = [&](int64_t given, const DatabaseError& error) {
    const int64_t failed = writer->FailedRow();
    refused_row->emplace(RefusedRow{
        failed >= 0 && failed < given ? PlaceOfGiven(from, failed) : -1, "", error.what()});
  };
  RowBatch batch;
  int64_t place = 0;
  int64_t given = 0;
  bool past_range = false;  // the rows from `to` on are not read
  std::string refusal;
  while (!past_range && !*refused_row && reading->Next(&batch)) {
    for (size_t row = 0; row < batch.rows() && !*refused_row; ++row, ++place) {
      past_range = place >= to || (refused_ != nullptr && refused_->full());
      if (past_range) break;
      if (place < from || (skipped_ != nullptr && skipped_->count(place) > 0)) continue;
      if (!fraction_limits_->Fit(batch, row, columns_, &refusal)) {
        const std::string message =
            RefusalMessage(table_, IdInBatch(batch, row, slots_.size(), id_), refusal);
        if (refused_ == nullptr) throw DatabaseError(message);
        refused_->Add(table_, place, message);
        continue;
      }
      try {
        writer->Insert(batch, row);
        ++given;
      } catch (const DatabaseError& error) {
        refused_at(given + 1, error);
        if ((*refused_row)->place == place) {
          (*refused_row)->id = IdInBatch(batch, row, slots_.size(), id_);
        }
      }
    }
    reading->GiveBack(std::move(batch));
  }
  if (*refused_row || past_range) {
    reading.reset();  // stops the reading thread
  } else {
    reading->Finish();
  }
  if (!*refused_row && (refused_ == nullptr || !refused_->full())) {
    try {
      writer->Finish();
      *stored = writer->RowsStored();
    } catch (const DatabaseError& error) {
      refused_at(given, error);
    }
  }
  writer.reset();
  // The backup is read again only now that no other thread reads it.
  if (*refused_row && (*refused_row)->id.empty()) {
    (*refused_row)->id = IdOfRow(backup_, table_, (*refused_row)->place, id_);
  }
  return given;
}

TableRows TableRestore::Run() {
  if (refused_ != nullptr) return RunDry();
  std::optional<RefusedRow> refused_row;
  int64_t stored = -1;
  const int64_t written = WriteRange(0, kToTheEnd, &refused_row, &stored);
  if (refused_row) {
    throw DatabaseError(RefusalMessage(table_, refused_row->id, refused_row->reason));
  }
  return {written, stored, false};
}

TableRows TableRestore::RunDry() {
  target_.SetSavepoint(kSavepoint);
  // The rows before `from` are in and kept; the range up to `to` is next.
  int64_t from = 0;
  int64_t to = kToTheEnd;
  TableRows kept{0, 0, false};
  while (!refused_->full()) {
    std::optional<RefusedRow> refused_row;
    int64_t stored = -1;
    const int64_t written = WriteRange(from, to, &refused_row, &stored);
    if (!refused_row) {
      kept.written += written;
      kept.stored = kept.stored < 0 || stored < 0 ? -1 : kept.stored + stored;
      if (to == kToTheEnd) break;
      // The rows before the refused one are in: the savepoint moves past
      // them.
      target_.ReleaseSavepoint(kSavepoint);
      target_.SetSavepoint(kSavepoint);
      from = to;
      to = kToTheEnd;
      continue;
    }
    const std::string message = RefusalMessage(table_, refused_row->id, refused_row->reason);
    // Which row the failure concerns is not known: what the rows after it
    // would meet cannot be told either.
    if (refused_row->place < from || refused_row->place >= to ||
        skipped_->count(refused_row->place) > 0) {
      throw DatabaseError(message);
    }
    refused_->Add(table_, refused_row->place, message);
    if (!target_.RollbackToSavepoint(kSavepoint)) return {0, -1, true};
    to = refused_row->place;
  }
  if (!refused_->full()) target_.ReleaseSavepoint(kSavepoint);
  return kept;
}

}  // namespace

TableRows RestoreTableRows(Session& backup, Session& target, const std::string& table,
                           const std::vector<ColumnInfo>* target_columns,
                           RefusedValues* refused) {
  return TableRestore(backup, target, table, target_columns, refused).Run();
}

}  // namespace brixa
