#include "engine/table_copy.h"

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "engine/column_transfer.h"
#include "schema/guid.h"
#include "util/ascii.h"

namespace brixa {

std::string UnreadDatesWarning(const std::string& table, const UnreadDates& unread) {
  const int64_t count = unread.kept_as_text + unread.set_to_null;
  return "W: " + table + "." + unread.column + ": " + std::to_string(count) +
         (count == 1 ? " value" : " values") + " not readable as a date: " +
         std::to_string(unread.kept_as_text) + " kept as text, " +
         std::to_string(unread.set_to_null) + " set to NULL";
}

CopiedTable CopyTable(TQuery& source, TQuery& backup, DatabaseKind kind, const std::string& table,
                      const CopyProgress& progress) {
  source.Close();
  source.SetSQL(source.connection().SessionSpeaking(kind).SelectAllFrom(table));
  backup.Close();
  const Session& backup_session = backup.connection().SessionSpeaking(dkSQLite);
  if (AsciiEqualIgnoreCase(table, "param")) {
    backup.SetSQL("DELETE FROM " + backup_session.QuoteTableName(table));
    backup.ExecSQL();
  }
  backup.SetSQL(backup_session.SelectAllFrom(table));
  source.Open();
  backup.Open();

  std::vector<ColumnPlan> plan = PlanColumns(source.Columns(), backup.Columns());
  // The values go to the backup without being copied: each is the source's
  // current row (valid until its Next, after the Post) or a text of its own
  // column here (valid until the next row).
  std::vector<std::string> scratch(plan.size());
  int64_t rows = 0;
  if (progress) progress(table, 0, false);
  while (!source.Eof()) {
    backup.Append();
    for (size_t i = 0; i < plan.size(); ++i) {
      ColumnPlan& column = plan[i];
      if (column.transfer == Transfer::kSkip) continue;
      const Value value = source.GetValue(column.source);
      if (value.is_null()) {
        if (TransfersNull(column)) {
          scratch[i] = NewGuidText();
          backup.SetValueInPlace(column.target, Value::Text(scratch[i]));
        }
        continue;
      }
      if (!TransfersValue(column)) continue;
      backup.SetValueInPlace(column.target, TransferValue(&column, value, &scratch[i]));
    }
    backup.Post();
    ++rows;
    if (progress && rows % 4096 == 0) progress(table, rows, false);
    source.Next();
  }
  if (progress) progress(table, rows, true);
  CopiedTable copied;
  copied.rows = rows;
  for (const ColumnPlan& column : plan) {
    if (column.kept_as_text == 0 && column.set_to_null == 0) continue;
    copied.unread_dates.push_back(
        {backup.Column(column.target).name, column.kept_as_text, column.set_to_null});
  }
  return copied;
}

}  // namespace brixa
