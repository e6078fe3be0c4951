#include "engine/sqlite_backup.h"

#include <exception>
#include <iostream>
#include <memory>

#include "db/backend.h"
#include "db/database_kind.h"
#include "util/error.h"

namespace brixa {

bool BackupSqliteDatabase(const std::string& source_file, const std::string& backup_file_name) {
  std::string reason;
  try {
    std::unique_ptr<Backend> sqlite = BackendForKind(dkSQLite);
    if (sqlite == nullptr) throw DatabaseError("no SQLite driver");
    sqlite->CopyDatabaseFile(source_file, backup_file_name);
    return true;
  } catch (const Error& error) {
    reason = error.what();
  } catch (const std::exception& error) {
    reason = error.what();
  }
  std::cout << "Error: cannot copy database file!\n"
            << " Source: " << source_file << "\n"
            << " Target: " << backup_file_name << "\n"
            << " Reason: " << reason << "\n";
  return false;
}

}  // namespace brixa
