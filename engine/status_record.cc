/*
 * Looks up the row with ParNr 8 in `param`, appends it when absent or edits it in place, then
 * posts the new values together.
 */
#include "engine/status_record.h"

#include <cstdio>

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/date_time.h"
#include "db/query.h"

namespace brixa {

void WriteBackupStatus(TConnection& source, DatabaseKind source_kind, int32_t code,
                       const std::vector<std::string>* lines) {
  TQuery query(source);
  if (!TableExists(query, "param", source_kind)) {
    std::printf("Error: cannot find table \"param\" (SQL-Server)!\n");
    return;
  }
  query.SetSQL("SELECT * FROM param WHERE ParNr=8");
  query.SetTable("param");
  query.Open();
  // A new row needs its key and name; an existing one keeps both.
  if (query.IsEmpty()) {
    query.Append();
    query.SetValue("ParNr", Value::Integer(8));
    query.SetValue("ParName", Value::Text("BrixaBackup"));
  } else {
    query.Edit();
  }
  query.SetValue("ValInt", Value::Integer(code));
  std::string memo;
  if (lines != nullptr) {
    for (const std::string& line : *lines) memo += line + "\n";
    query.SetValue("ValMemo", Value::Text(memo));
  } else {
    // Clears messages that an earlier failure left in the row; an empty `lines` passes empty text
    // instead.
    query.SetValue("ValMemo", Value::Null());
  }
  query.SetValue("ValFloat", Value::Float(NowDayNumber()));
  query.Post();
  query.Close();
}

}  // namespace brixa
