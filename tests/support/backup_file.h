// A backup file (any SQLite file) opened read-only through the system's
// SQLite, for tests that look at what the program wrote. A file that does
// not open and a statement that SQLite rejects fail the test.
#ifndef BRIXA_TESTS_SUPPORT_BACKUP_FILE_H_
#define BRIXA_TESTS_SUPPORT_BACKUP_FILE_H_

#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/source_fixture.h"

namespace brixa::testing {

class BackupFile {
 public:
  explicit BackupFile(const std::string& path);
  ~BackupFile();
  BackupFile(const BackupFile&) = delete;
  BackupFile& operator=(const BackupFile&) = delete;

  // Calls `row` with the statement for each result row of `sql`.
  void Each(const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) const;

  // Every row of `sql`, each value as a cell of its storage class.
  std::vector<std::vector<Cell>> Rows(const std::string& sql) const;

  // The first value of `sql`'s (last) row as text; "<null>" for NULL,
  // "<no row>" without a row.
  std::string Text(const std::string& sql) const;

  // The entries of sqlite_master of `type` ("table", "index"): name -> SQL.
  std::map<std::string, std::string> Objects(const std::string& type) const;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_BACKUP_FILE_H_
