#include "engine/restore.h"

#include <chrono>
#include <memory>
#include <utility>

#include "db/backend.h"
#include "db/date_time.h"
#include "db/row_batch.h"
#include "db/table_writer.h"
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

  // Throws DatabaseError when a value of the row is finer than its column;
  // `id` is the column of the row's ID.
  void Check(Cursor& row, const std::string& table, int id) const {
    for (const Limit& limit : limited_) {
      const Value value = row.Get(static_cast<int>(limit.slot));
      DateTime date_time;
      if (!ValueAsDateTime(value, &date_time)) continue;  // the server judges it
      int unit = 1;
      for (int d = limit.digits; d < kBackupDigits; ++d) unit *= 10;
      if (date_time.millisecond % unit == 0) continue;
      throw DatabaseError("cannot restore table \"" + table + "\", row ID " +
                          (id >= 0 ? ValueAsText(row.Get(id)) : "?") + ": column \"" +
                          row.Columns()[limit.slot].name + "\" keeps " +
                          std::to_string(limit.digits) + " digits of a second, the value \"" +
                          ValueAsText(value) + "\" more");
    }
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
// `id` holds it; "" when it cannot be told.
std::string IdOfRow(Session& backup, const std::string& table, int64_t position, int id) {
  if (id < 0 || position < 0) return std::string();
  std::unique_ptr<Cursor> rows = backup.ReadTable(table);
  for (int64_t row = 0; rows->Fetch(); ++row) {
    if (row == position) return ValueAsText(rows->Get(id));
  }
  return std::string();
}

// Writes every row of `table` and returns how many.
int64_t WriteTable(Session& backup, Session& target, const std::string& table) {
  std::unique_ptr<Cursor> rows = backup.ReadTable(table);
  const std::vector<ColumnInfo>& columns = rows->Columns();
  std::vector<std::string> slots;
  for (const ColumnInfo& column : columns) slots.push_back(column.name);
  const int id = FindColumn(columns, "ID");
  const FractionLimits fraction_limits(target, table, columns);
  std::unique_ptr<TableWriter> writer = target.WriteTable(table, slots);
  const std::shared_ptr<const StoredForms> forms = writer->Forms();

  RowBatch batch;
  std::string storage;
  int64_t written = 0;
  while (rows->Fetch()) {
    fraction_limits.Check(*rows, table, id);
    batch.Clear();
    for (size_t slot = 0; slot < columns.size(); ++slot) {
      // A NULL stays NULL: the row is put back as the backup holds it.
      Value value = rows->Get(static_cast<int>(slot));
      forms->Apply(slot, &value, &storage);
      batch.Add(value);
    }
    batch.EndRow();
    try {
      writer->Insert(batch, 0);
    } catch (const DatabaseError&) {
      const int64_t failed = writer->FailedRow();
      RethrowFor(table, failed == written && id >= 0 ? ValueAsText(rows->Get(id))
                                                     : IdOfRow(backup, table, failed, id));
    }
    ++written;
  }
  try {
    writer->Finish();
  } catch (const DatabaseError&) {
    RethrowFor(table, IdOfRow(backup, table, writer->FailedRow(), id));
  }
  return written;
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
  for (const std::string& table : tables) {
    const auto start = std::chrono::steady_clock::now();
    RestoredTable done{table, WriteTable(backup, target, table), 0};
    done.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (progress) progress(done);
    restored.push_back(done);
  }
  // Every row is there before anything is committed.
  for (const RestoredTable& table : restored) {
    const int64_t counted = CountRows(target, table.table);
    if (counted != table.rows) {
      throw DatabaseError("table \"" + table.table + "\" holds " + std::to_string(counted) +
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
