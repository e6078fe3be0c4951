// The backup of a SQLite source: a consistent copy of the database file
// written under a temporary name in the backup folder and renamed to
// BackupFileName when complete.
//
// A database with a rollback journal is copied byte for byte while a read
// transaction holds SQLite's shared lock, so that no writer of the main
// application can change it half-way; a database in WAL mode goes through
// SQLite's online backup, which puts together the committed content of the
// database and its WAL file. A hot journal (left by a program that ended in
// the middle of a transaction) is rolled back first, as every SQLite program
// does on opening the database, with a "W: " line; a user who may not write
// the database is refused instead, and so is one who would have to create
// the shared-memory file of a WAL database that no program has open.
//
// Either copy must pass "PRAGMA quick_check". A copy that fails it, or a
// SQLite file that SQLite cannot read at all, is a damaged database: the
// copy is kept as BackupFileName + ".damaged" (or with "-2", "-3", ... when
// that name is taken), which the rotation does not count, and the run
// fails. A file that is no SQLite file at all (an encrypted one, for
// example) is copied byte for byte as it is. The source is read under a
// shared advisory lock (flock): a file another process holds locked
// exclusively is not copied.
#ifndef BRIXA_ENGINE_SQLITE_BACKUP_H_
#define BRIXA_ENGINE_SQLITE_BACKUP_H_

namespace brixa {

// Copies the database file named by SourceConnection's database setting to
// BackupFileName, replacing a file of that name only once the copy is
// complete and checked. On failure prints "Error: cannot copy database
// file!" and lines beginning with a blank that name the source and the
// reason, leaves no temporary file (only the kept copy of a damaged
// database) and an earlier file of that name untouched, and returns false.
bool BackupSqliteDatabase();

}  // namespace brixa

#endif  // BRIXA_ENGINE_SQLITE_BACKUP_H_
