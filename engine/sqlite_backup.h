// The backup of a SQLite source: a consistent copy of the database file,
// made by the SQLite driver (Backend::CopyDatabaseFile), written under a
// temporary name in the backup folder and renamed to the backup file's name
// when complete. How the copy stays consistent while the main application
// writes, and what becomes of a hot journal or a damaged database, is the
// driver's business (db/sqlite/sqlite_session.h).
#ifndef BRIXA_ENGINE_SQLITE_BACKUP_H_
#define BRIXA_ENGINE_SQLITE_BACKUP_H_

#include <string>

namespace brixa {

// Copies the database file `source_file` to `backup_file_name`, replacing a
// file of that name only once the copy is complete and checked, and prints
// the copy's warnings ("W: " lines) as they arise. On failure prints
// "Error: cannot copy database file!" and lines beginning with a blank that
// name the source, the target and the reason, leaves no temporary file
// (only the kept copy of a damaged database, `backup_file_name` +
// ".damaged") and an earlier file of that name untouched, and returns
// false.
bool BackupSqliteDatabase(const std::string& source_file, const std::string& backup_file_name);

}  // namespace brixa

#endif  // BRIXA_ENGINE_SQLITE_BACKUP_H_
