/*
 * Has the SQLite driver copy the database file and turns a standard exception into a printed
 * reason and a false result.
 */
#include "engine/sqlite_backup.h"

#include <exception>
#include <iostream>
#include <memory>

#include "db/backend.h"
#include "db/database_kind.h"
#include "util/error.h"
#include "util/message_lines.h"

namespace brixa {

bool BackupSqliteDatabase(const std::string& source_file, const std::string& backup_file_name) {
  // Filled by whichever handler runs; the message below is reached only after a failure, since
  // success returns inside the try.
  std::string reason;
  try {
    std::unique_ptr<Backend> sqlite = BackendForKind(dkSQLite);
    if (sqlite == nullptr) throw DatabaseError("no SQLite driver");
    sqlite->CopyDatabaseFile(source_file, backup_file_name, [](const std::string& lines) {
      std::cout << lines << "\n" << std::flush;
    });
    return true;
  } catch (const Error& error) {
    reason = error.what();
  } catch (const std::exception& error) {
    reason = error.what();
  }
  // Each line is indented separately, so a line break within a path or the reason continues with a
  // blank.
  std::cout << "Error: cannot copy database file!\n"
            << IndentContinuationLines(" Source: " + source_file) << "\n"
            << IndentContinuationLines(" Target: " + backup_file_name) << "\n"
            << IndentContinuationLines(" Reason: " + reason) << "\n"
            << std::flush;
  return false;
}

}  // namespace brixa
