// The backup of a SQLite source: a consistent copy of the database file
// written under a temporary name in the backup folder and renamed to
// BackupFileName when complete.
#ifndef BRIXA_ENGINE_SQLITE_BACKUP_H_
#define BRIXA_ENGINE_SQLITE_BACKUP_H_

namespace brixa {

// Copies the database file named by SourceConnection's database setting to
// BackupFileName. On failure prints "Error: cannot copy database file!" and
// lines beginning with a blank that name the source and the reason, leaves
// no temporary file, and returns false.
bool BackupSqliteDatabase();

}  // namespace brixa

#endif  // BRIXA_ENGINE_SQLITE_BACKUP_H_
