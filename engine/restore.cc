#include "engine/restore.h"

#include <chrono>
#include <memory>
#include <utility>

#include "db/backend.h"
#include "db/date_time.h"
#include "db/row_batch.h"
#include "db/table_writer.h"
#include "engine/backup_page_check.h"
#include "engine/column_transfer.h"
#include "engine/read_ahead.h"
#include "engine/version_check.h"
#include "schema/create_schema.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

const char kCreateHint[] =
    " Create the database with the application first, then restore into it.";

// The first value of the first row of `sql` (no parameters) as text; ""
// when there is no row.
std::string FirstValue(Session& session, const std::string& sql) {
  std::unique_ptr<Statement> statement = session.Prepare(sql, {});
  std::unique_ptr<Cursor> cursor = statement->Open();
  if (!cursor->Fetch()) return std::string();
  return ValueAsText(cursor->Get(0));
}

int64_t CountRows(Session& session, const std::string& table, const std::string& where = "") {
  const std::string count =
      FirstValue(session, "SELECT count(*) FROM " + session.QuoteTableName(table) + where);
  return count.empty() ? 0 : std::stoll(count);
}

// Rows of the target that count as data: in "param" all but the version
// and status records, which every application database holds.
constexpr const char kParamData[] = " WHERE ParNr IS NULL OR ParNr NOT IN (1, 8)";

std::string VersionOf(Session& session) {
  return FirstValue(session, "SELECT ValText FROM " + session.QuoteTableName("param") +
                                 " WHERE ParNr = 1");
}

// The version rule: the first two parts of both versions equal.
Refusal CheckVersions(const std::string& backup_version, const std::string& target_version) {
  const std::vector<std::string> backup = SplitVersion(backup_version);
  const std::vector<std::string> target = SplitVersion(target_version);
  if (target.size() != 3) {
    return {"Error: cannot read the version of the target database!", kCreateHint};
  }
  if (backup.size() == 3 && backup[0] == target[0] && backup[1] == target[1]) return {};
  return {
      "Error: this backup cannot be restored into this database!",
      " backup version: " + (backup.size() == 3 ? backup[0] + "." + backup[1] : backup_version) +
          " <> database version " + target[0] + "." + target[1],
  };
}

// Tables and columns of the backup that the target lacks.
Refusal CheckShape(Session& backup, Session& target, const std::vector<std::string>& tables) {
  Refusal missing;
  for (const std::string& table : tables) {
    if (!target.TableExists(table)) {
      missing.push_back(" table \"" + table + "\"");
      continue;
    }
    const std::vector<ColumnInfo> target_columns = target.TableColumns(table);
    for (const ColumnInfo& column : backup.TableColumns(table)) {
      if (FindColumn(target_columns, column.name) < 0) {
        missing.push_back(" column \"" + table + "." + column.name + "\"");
      }
    }
  }
  if (missing.empty()) return {};
  missing.insert(missing.begin(),
                 "Error: the target database is not an application database of this version; "
                 "it lacks:");
  missing.push_back(kCreateHint);
  return missing;
}

Refusal CheckEmpty(Session& target, const std::vector<std::string>& tables) {
  Refusal held;
  for (const std::string& table : tables) {
    const int64_t rows =
        CountRows(target, table, AsciiEqualIgnoreCase(table, "param") ? kParamData : "");
    if (rows > 0) held.push_back(" " + table + ": " + std::to_string(rows) + " rows");
  }
  if (held.empty()) return {};
  held.insert(held.begin(),
              "Error: the target database holds rows; give --replace to delete them with the "
              "restore:");
  return held;
}

// Deletes the rows the restore replaces, inside the write transaction.
void ClearTarget(Session& target, const std::vector<std::string>& tables, bool replace) {
  for (const std::string& table : tables) {
    const bool param = AsciiEqualIgnoreCase(table, "param");
    if (!replace && !param) continue;
    target.ExecuteDirect("DELETE FROM " + target.QuoteTableName(table) +
                         (replace ? "" : " WHERE ParNr IN (1, 8)"));
  }
}

// A failure of the target on `table` (and the row with `id`, when known),
// with the server's reason.
[[noreturn]] void RethrowFor(const std::string& table, const std::string& id) {
  try {
    throw;
  } catch (const DatabaseError& error) {
    throw DatabaseError("cannot restore table \"" + table + "\"" +
                        (id.empty() ? "" : ", row ID " + id) + ": " + error.what());
  }
}

// The date-time columns of the target that keep fewer digits of a second
// than a backup holds (milliseconds): a server would round or cut a finer
// value without a word, so such a value stops the restore instead.
class FractionLimits {
 public:
  FractionLimits(Session& target, const std::string& table,
                 const std::vector<ColumnInfo>& slots) {
    const std::vector<ColumnInfo> columns = target.TableColumns(table);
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

// The ID of row `position` (from 0) of the backup's `table`, whose column
// `id` holds it; "" when it cannot be told. Read again from the backup:
// a writer that sends rows in bulk names a row given earlier.
std::string IdOfRow(Session& backup, const std::string& table, int64_t position, int id) {
  if (id < 0 || position < 0) return std::string();
  std::unique_ptr<Cursor> rows = backup.ReadTable(table);
  for (int64_t row = 0; rows->Fetch(); ++row) {
    if (row == position) return ValueAsText(rows->Get(id));
  }
  return std::string();
}

// The ID of row `row` of `batch`, whose slot `id` holds it.
std::string IdInBatch(const RowBatch& batch, size_t row, size_t slots, int id) {
  if (id < 0) return std::string();
  const RowBatch::Slot& slot = batch.At(row, slots, static_cast<size_t>(id));
  return slot.present ? ValueAsText(batch.ValueOf(slot)) : std::string();
}

// The rows of one table: given to the target's writer, and stored as the
// target reports it (-1 when it does not tell).
struct WrittenRows {
  int64_t given = 0;
  int64_t stored = -1;
};

// Writes every row of `table`. The backup is read a few batches ahead on a
// thread of its own (engine/read_ahead.h), every value as the backup holds
// it: a NULL stays NULL.
WrittenRows WriteTable(Session& backup, Session& target, const std::string& table) {
  std::unique_ptr<Cursor> rows = backup.ReadTable(table);
  const std::vector<ColumnInfo> columns = rows->Columns();
  std::vector<std::string> slots;
  std::vector<ColumnPlan> plan;
  for (size_t i = 0; i < columns.size(); ++i) {
    slots.push_back(columns[i].name);
    const int index = static_cast<int>(i);
    plan.push_back({index, index, columns[i].type, Transfer::kAsStored});
  }
  const int id = FindColumn(columns, "ID");
  const FractionLimits fraction_limits(target, table, columns);
  std::unique_ptr<TableWriter> writer = target.WriteTable(table, slots);

  ReadAhead reading(std::move(rows), std::move(plan), writer->Forms());
  RowBatch batch;
  int64_t written = 0;
  std::string refusal;
  while (reading.Next(&batch)) {
    for (size_t row = 0; row < batch.rows(); ++row) {
      if (!fraction_limits.Fit(batch, row, columns, &refusal)) {
        throw DatabaseError("cannot restore table \"" + table + "\", row ID " +
                            IdInBatch(batch, row, slots.size(), id) + ": " + refusal);
      }
      try {
        writer->Insert(batch, row);
      } catch (const DatabaseError&) {
        const int64_t failed = writer->FailedRow();
        RethrowFor(table, failed == written ? IdInBatch(batch, row, slots.size(), id)
                                            : IdOfRow(backup, table, failed, id));
      }
      ++written;
    }
    reading.GiveBack(std::move(batch));
  }
  reading.Finish();
  try {
    writer->Finish();
  } catch (const DatabaseError&) {
    RethrowFor(table, IdOfRow(backup, table, writer->FailedRow(), id));
  }
  return {written, writer->RowsStored()};
}

}  // namespace

std::vector<std::string> RestoreOrder(Session& backup) {
  std::vector<std::string> tables;
  const std::vector<std::string>& names = SchemaTableNames();
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (backup.TableExists(*it)) tables.push_back(*it);
  }
  return tables;
}

Refusal CheckTarget(Session& backup, Session& target, const std::string& backup_version,
                    const std::vector<std::string>& tables, bool replace) {
  Refusal refusal = CheckShape(backup, target, tables);
  if (refusal.empty()) refusal = CheckVersions(backup_version, VersionOf(target));
  if (refusal.empty() && !replace) refusal = CheckEmpty(target, tables);
  return refusal;
}

std::vector<RestoredTable> WriteTables(Session& backup, Session& target,
                                       const std::vector<std::string>& tables,
                                       const RestoreRequest& request,
                                       const std::function<void(const RestoredTable&)>& progress) {
  std::vector<RestoredTable> restored;
  // Rolled back when anything on the way fails.
  WriteTransaction transaction(target);
  ClearTarget(target, tables, request.replace);
  std::vector<int64_t> stored;
  for (const std::string& table : tables) {
    const auto start = std::chrono::steady_clock::now();
    const WrittenRows rows = WriteTable(backup, target, table);
    RestoredTable done{table, rows.given, 0};
    done.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (progress) progress(done);
    restored.push_back(done);
    stored.push_back(rows.stored);
  }
  if (request.pages != nullptr && !request.pages->Problem().empty()) {
    throw DatabaseError("the backup file is damaged");
  }
  // Every row is there before anything is committed: as the target
  // reported storing them, or else as counted in the table.
  for (size_t i = 0; i < restored.size(); ++i) {
    const RestoredTable& table = restored[i];
    const int64_t held = stored[i] >= 0 ? stored[i] : CountRows(target, table.table);
    if (held != table.rows) {
      throw DatabaseError("table \"" + table.table + "\" holds " + std::to_string(held) +
                          " rows after the restore of " + std::to_string(table.rows));
    }
  }
  if (request.dry_run) return restored;  // rolled back as the transaction goes
  // Last before the commit: a database may move its numbering outside the
  // transaction (PostgreSQL's sequences), which a failure before would have
  // left moved.
  for (const RestoredTable& table : restored) {
    try {
      target.ContinueNumbering(table.table, "ID");
    } catch (const DatabaseError&) {
      RethrowFor(table.table, "");
    }
  }
  transaction.Commit();
  return restored;
}

}  // namespace brixa
