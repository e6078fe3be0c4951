// The backup file's name and folder, and the rotation of older backups in
// that folder.
#ifndef BRIXA_APP_BACKUP_FILE_H_
#define BRIXA_APP_BACKUP_FILE_H_

#include <cstdint>
#include <ctime>
#include <string>

namespace brixa {

// One backup file found in the backup folder.
struct TFileM {
  std::string FileName;  // without its folder
  time_t FileDate;       // last modification time
  int64_t FileSize;
};

// Sets BackupFileName and KeepCount from the options -b and -c, creates the
// backup folder and, when KeepCount > 0, rotates older backups.
void PrepareBackupFile(const std::string& backup_option, const std::string& count_option);

// Deletes surplus older backups in the folder of BackupFileName so that at
// most KeepCount remain, printing its warnings and (with Verbose) its
// deletions.
void DeleteOldBackups();

}  // namespace brixa

#endif  // BRIXA_APP_BACKUP_FILE_H_
