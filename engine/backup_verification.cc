/*
 * Checks a finished backup by SQLite's integrity check first and then by counting each listed
 * table, stopping with an exception at the first mismatch.
 */
#include "engine/backup_verification.h"

#include "db/connection.h"
#include "db/query.h"
#include "util/error.h"

namespace brixa {

void VerifyBackup(TQuery& query, const std::vector<TableCount>& counts) {
  query.Close();
  Session& backup = query.connection().SessionSpeaking(dkSQLite);
  const std::string answer = backup.CheckIntegrity();
  if (answer != "ok") {
    throw DatabaseError("backup file failed its check: " + answer);
  }
  for (const TableCount& count : counts) {
    query.SetSQL("SELECT count(*) FROM " + backup.QuoteTableName(count.table));
    query.Open();
    int64_t rows = query.AsInteger(0);
    query.Close();
    // More rows fail as well as fewer. A count of -1 could never match, so `counts` needs real
    // counts.
    if (rows != count.rows) {
      throw DatabaseError("backup table " + count.table + " holds " + std::to_string(rows) +
                          " rows, the source gave " + std::to_string(count.rows));
    }
  }
}

}  // namespace brixa
