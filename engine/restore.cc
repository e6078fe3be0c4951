#include "engine/restore.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "db/backend.h"
#include "engine/backup_page_check.h"
#include "engine/refused_values.h"
#include "engine/table_restore.h"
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

// Rows of the target that count as data: in "param" all but the version
// and status records, which every application database holds.
constexpr const char kParamData[] = "ParNr IS NULL OR ParNr NOT IN (1, 8)";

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

// Tables and columns of the backup that the target lacks; the columns of
// the tables it has go into `*columns`.
Refusal CheckShape(Session& backup, Session& target, const std::vector<std::string>& tables,
                   TargetColumns* columns) {
  Refusal missing;
  std::vector<std::optional<std::vector<ColumnInfo>>> found = target.ColumnsOfTables(tables);
  for (size_t i = 0; i < tables.size(); ++i) {
    const std::string& table = tables[i];
    if (!found[i]) {
      missing.push_back(" table \"" + table + "\"");
      continue;
    }
    const std::vector<ColumnInfo>& target_columns = (*columns)[table] = std::move(*found[i]);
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
  std::vector<Session::RowsAsked> asked;
  for (const std::string& table : tables) {
    asked.push_back({table, AsciiEqualIgnoreCase(table, "param") ? kParamData : ""});
  }
  const std::vector<int64_t> counts = target.CountRows(asked);
  Refusal held;
  for (size_t i = 0; i < tables.size(); ++i) {
    if (counts[i] > 0) held.push_back(" " + tables[i] + ": " + std::to_string(counts[i]) + " rows");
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

// Every row is there before anything is committed: as the target reported
// storing them (`stored`, per table), or else as counted in the table.
void CheckRowCounts(Session& target, const std::vector<RestoredTable>& tables,
                    std::vector<int64_t> stored) {
  std::vector<Session::RowsAsked> asked;
  for (size_t i = 0; i < tables.size(); ++i) {
    if (stored[i] < 0) asked.push_back({tables[i].table, ""});
  }
  const std::vector<int64_t> counted = target.CountRows(asked);
  for (size_t i = 0, next = 0; i < tables.size(); ++i) {
    if (stored[i] < 0) stored[i] = counted[next++];
  }
  for (size_t i = 0; i < tables.size(); ++i) {
    const RestoredTable& table = tables[i];
    const int64_t held = stored[i];
    if (held != table.rows) {
      throw DatabaseError("table \"" + table.table + "\" holds " + std::to_string(held) +
                          " rows after the restore of " + std::to_string(table.rows));
    }
  }
}

// Writes `tables` in the write transaction open on `target`, each put in
// `*written` once complete and the rows the target reports it stored in
// `*stored`; `report` is told of each beyond the first `*told`, which a dry
// run that begins again told already. A dry run (`refused` not null) ends
// early once its record is full. Returns false when the database ended the
// transaction at a value it refused.
bool WriteEveryTable(Session& backup, Session& target, const std::vector<std::string>& tables,
                     const TargetColumns& columns, RefusedValues* refused,
                     const RestoreReport& report, size_t* told,
                     std::vector<RestoredTable>* written, std::vector<int64_t>* stored) {
  for (const std::string& table : tables) {
    const auto start = std::chrono::steady_clock::now();
    const auto known = columns.find(table);
    const TableRows rows = RestoreTableRows(
        backup, target, table, known == columns.end() ? nullptr : &known->second, refused);
    if (rows.transaction_ended) return false;
    if (refused != nullptr && refused->full()) return true;
    RestoredTable done{table, rows.written, 0};
    done.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (report.table && written->size() == *told) {
      report.table(done);
      ++*told;
    }
    written->push_back(done);
    stored->push_back(rows.stored);
  }
  return true;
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
                    const std::vector<std::string>& tables, bool replace,
                    TargetColumns* columns) {
  TargetColumns read;
  Refusal refusal = CheckShape(backup, target, tables, columns != nullptr ? columns : &read);
  if (refusal.empty()) refusal = CheckVersions(backup_version, VersionOf(target));
  if (refusal.empty() && !replace) refusal = CheckEmpty(target, tables);
  return refusal;
}

RestoreResult WriteTables(Session& backup, Session& target, const std::vector<std::string>& tables,
                          const RestoreRequest& request, const RestoreReport& report,
                          const TargetColumns& columns) {
  RefusedValues refused(report.refused);
  size_t told = 0;
  for (;;) {
    RestoreResult result;
    // Rolled back when anything on the way fails, and at the end of a dry
    // run.
    WriteTransaction transaction(target);
    ClearTarget(target, tables, request.replace);
    std::vector<int64_t> stored;
    const bool ended =
        !WriteEveryTable(backup, target, tables, columns, request.dry_run ? &refused : nullptr,
                         report, &told, &result.tables, &stored);
    // The database ended the transaction at a value it refused: everything
    // again in a new one, without the rows of the values recorded.
    if (ended && !refused.full()) continue;
    if (request.pages != nullptr && !request.pages->Problem().empty()) {
      throw DatabaseError("the backup file is damaged");
    }
    if (!ended) CheckRowCounts(target, result.tables, stored);
    result.refused = refused.count();
    result.listing_stopped = refused.full();
    if (request.dry_run) return result;  // rolled back as the transaction goes
    // Last before the commit: a database may move its numbering outside the
    // transaction (PostgreSQL's sequences), which a failure before would
    // have left moved.
    std::vector<std::string> numbered;
    for (const RestoredTable& table : result.tables) numbered.push_back(table.table);
    try {
      target.ContinueNumberingOfTables(numbered, "ID");
    } catch (const DatabaseError& error) {
      throw DatabaseError(std::string("cannot continue the numbering of IDs: ") + error.what());
    }
    transaction.Commit();
    return result;
  }
}

}  // namespace brixa
