// The check of a backup file, before it is restored or by a monitoring job
// on every new backup: whether SQLite finds the file sound, whether its
// tables are the application's (each compared with the same table of a
// database that CreateSchema makes in memory, columns and indexes), how many
// rows each holds, and whether its schema version is one that BrixaRestore
// restores.
#ifndef BRIXA_ENGINE_BACKUP_CHECK_H_
#define BRIXA_ENGINE_BACKUP_CHECK_H_

#include <memory>
#include <string>
#include <vector>

#include "engine/backup_page_check.h"
#include "engine/backup_verification.h"

namespace brixa {

struct BackupCheck {
  // The file is a SQLite database that passes SQLite's integrity check,
  // every application table is there (the optional "mp3" may be missing)
  // with the application's columns and indexes, and its version record
  // could be read.
  bool sound = false;
  // Sound, and of a version that this program restores (CheckBackupVersion).
  bool restorable = false;
  // What is wrong, one message each: "Error: ..." and further lines that
  // begin with a blank. Empty when the backup is restorable.
  std::vector<std::string> problems;
  // "W: " lines: what the file holds beyond the application's tables, and
  // journal or WAL files beside it, which the check does not read.
  std::vector<std::string> warnings;
  // The application tables in the file, in the order in which the schema
  // creates them, with their rows (-1 where not counted). Empty when the
  // file cannot be read.
  std::vector<TableCount> tables;
  // The text of the version record (table param, ParNr 1, ValText), such as
  // "V4.3.26100"; empty when none was read.
  std::string version;
  bool mp3_present = false;
  // With PageCheck::kLeftRunning: SQLite's integrity check of the file,
  // still running; `sound` and `restorable` then say what the rest of the
  // check found.
  std::shared_ptr<BackupPageCheck> pages;
};

enum class PageCheck {
  kAwaited,      // the result includes SQLite's integrity check
  kLeftRunning,  // the integrity check runs on in BackupCheck::pages
};

enum class RowCounts {
  kCounted,   // each table's rows counted
  kLeftOut,   // not counted: a restore counts what it writes
};

// Checks the backup file at `path`. The file is opened read-only as an
// immutable database: nothing is written to it or beside it (no journal,
// WAL or shared-memory file), whatever journal mode it names and whatever
// the permissions of its folder; a journal or WAL file beside it is not
// read. What is wrong with the file is reported in the result, never
// thrown. Throws DatabaseError when SQLite cannot be loaded or cannot open
// a file read-only by a "file:" URI name. SQLite's integrity check reads
// the file on a thread of its own while the rest of the check goes on;
// `pages` says whether the result waits for it. A file it finds damaged is
// reported as that alone, whatever else was found in it.
BackupCheck CheckBackupFile(const std::string& path, PageCheck pages = PageCheck::kAwaited,
                            RowCounts counts = RowCounts::kCounted);

}  // namespace brixa

#endif  // BRIXA_ENGINE_BACKUP_CHECK_H_
