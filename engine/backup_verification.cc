#include "engine/backup_verification.h"

#include "db/query.h"
#include "util/error.h"

namespace brixa {

void VerifyBackup(TQuery& query, const std::vector<TableCount>& counts) {
  query.Close();
  query.SetSQL("PRAGMA quick_check");
  query.Open();
  std::string answer = query.Eof() ? std::string() : query.AsText(0);
  query.Close();
  if (answer != "ok") {
    throw DatabaseError("backup file failed its check: " + answer);
  }
  for (const TableCount& count : counts) {
    query.SetSQL("SELECT count(*) FROM `" + count.table + "`");
    query.Open();
    int64_t rows = query.AsInteger(0);
    query.Close();
    if (rows != count.rows) {
      throw DatabaseError("backup table " + count.table + " holds " + std::to_string(rows) +
                          " rows, the source gave " + std::to_string(count.rows));
    }
  }
}

}  // namespace brixa
