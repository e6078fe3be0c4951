// The check of a finished backup file before it takes the backup's name:
// SQLite's own structural check, and every table holding as many rows as
// were read from the source for it.
#ifndef BRIXA_ENGINE_BACKUP_VERIFICATION_H_
#define BRIXA_ENGINE_BACKUP_VERIFICATION_H_

#include <cstdint>
#include <string>
#include <vector>

namespace brixa {

class TQuery;

struct TableCount {
  std::string table;
  int64_t rows = 0;
};

// Runs SQLite's integrity check on the file behind `query` (bound to the
// backup file) and counts the rows of each table in `counts` through it.
// Throws DatabaseError naming the first difference.
void VerifyBackup(TQuery& query, const std::vector<TableCount>& counts);

}  // namespace brixa

#endif  // BRIXA_ENGINE_BACKUP_VERIFICATION_H_
