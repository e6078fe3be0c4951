// The backup of a SQLite source: a consistent copy of the database file
// written under a temporary name in the backup folder and renamed to
// BackupFileName when complete.
//
// The copy goes through SQLite's online backup, so that a database in WAL
// mode is copied with its committed content and a writer of the main
// application never leaves a torn copy; the finished copy must pass
// "PRAGMA quick_check". A file that SQLite does not accept as a database
// (an encrypted one, for example) is copied byte for byte instead. The
// source is read under a shared advisory lock: a file another process holds
// locked exclusively is not copied.
#ifndef BRIXA_ENGINE_SQLITE_BACKUP_H_
#define BRIXA_ENGINE_SQLITE_BACKUP_H_

namespace brixa {

// Copies the database file named by SourceConnection's database setting to
// BackupFileName, replacing a file of that name only once the copy is
// complete and checked. On failure prints "Error: cannot copy database
// file!" and lines beginning with a blank that name the source and the
// reason, leaves no temporary file and an earlier file of that name
// untouched, and returns false.
bool BackupSqliteDatabase();

}  // namespace brixa

#endif  // BRIXA_ENGINE_SQLITE_BACKUP_H_
