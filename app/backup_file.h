// The backup file's name and folder, and the rotation of older backups in
// that folder.
//
// The name comes from the option -b (a folder gets the dated default name
// inside it, a file name gets ".sq3" unless it has that extension) or is
// "./Backup/" + "yymmdd" + " Backup.sq3"; it passes through ExpandPath. The
// rotation walks the "*.sq3" files of the backup folder in listing order:
// first it deletes empty ones, then the oldest until KeepCount remain. It
// never lists the file named BackupFileName (the new backup replaces it
// whole) nor, for a SQLite source, the database file itself.
#ifndef BRIXA_APP_BACKUP_FILE_H_
#define BRIXA_APP_BACKUP_FILE_H_

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace brixa {

// One backup file found in the backup folder.
struct TFileM {
  std::string FileName;  // without its folder
  std::chrono::system_clock::time_point FileDate;  // last modification time, to the nanosecond
  int64_t FileSize;
};

// The date stamp of backup names: "yymmdd" of the given local date
// (5 March 2024 gives "240305").
std::string BackupDateStamp(const std::tm& local_date);

// The date stamp of the local date now.
std::string TodayBackupDateStamp();

// The backup name that the option value -b gives before path expansion:
// the dated default in "./Backup/" when empty, the dated default inside it
// when the folder that dated name will lie in (after path expansion) exists,
// otherwise the value with ".sq3" appended unless its extension already is
// ".sq3" in any letter case.
std::string BackupNameFromOption(const std::string& backup_option, const std::string& date_stamp);

// Sets BackupFileName and KeepCount from the options -b and -c, creates the
// backup folder, removes the temporary files that killed runs left there
// (RemoveStaleTemporaryFiles; with Verbose, "Delete unfinished file: " and
// the path) and, when KeepCount > 0, rotates older backups. An existing
// file named BackupFileName is left alone: the backup replaces it only when
// complete.
void PrepareBackupFile(const std::string& backup_option, const std::string& count_option);

// Deletes surplus older backups in the folder of BackupFileName so that at
// most KeepCount remain, printing its warnings and (with Verbose) its
// deletions. Files dated now or later are never deleted; a file the process
// may not write to stops the walk with a warning. Does nothing when
// KeepCount <= 0 or the folder does not exist.
void DeleteOldBackups();

}  // namespace brixa

#endif  // BRIXA_APP_BACKUP_FILE_H_
