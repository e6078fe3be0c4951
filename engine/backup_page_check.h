// SQLite's integrity check of a backup file (PRAGMA integrity_check: every
// page, every index against its table), run on a thread of its own from
// the moment it is made. Reading a large file takes a while; a restore
// writes the target meanwhile and waits for the verdict before anything is
// committed. The thread runs behind the others (ThreadPriority::
// kBackground): on a machine with few processors the rows' way to the
// server comes first, the check takes what time that leaves.
#ifndef BRIXA_ENGINE_BACKUP_PAGE_CHECK_H_
#define BRIXA_ENGINE_BACKUP_PAGE_CHECK_H_

#include <string>

#include "util/background_thread.h"

namespace brixa {

class BackupPageCheck {
 public:
  // Starts the check of the file at `path`, opened read-only as an
  // immutable database on a connection of the check's own.
  explicit BackupPageCheck(const std::string& path);
  // Waits for a check still running: SQLite's check cannot be broken off
  // part way from another thread through the database layer, and the
  // check's connection must close before the program ends.
  ~BackupPageCheck() = default;
  BackupPageCheck(const BackupPageCheck&) = delete;
  BackupPageCheck& operator=(const BackupPageCheck&) = delete;

  // Waits for the verdict: empty when SQLite finds the file sound, else
  // the message "Error: the backup file is damaged!" with SQLite's first
  // findings (or the reason it could not read the file) on further lines
  // that begin with a blank.
  const std::string& Problem();

 private:
  void Run();

  std::string path_;
  std::string problem_;
  BackgroundThread thread_;  // last: started once the rest is made
};

}  // namespace brixa

#endif  // BRIXA_ENGINE_BACKUP_PAGE_CHECK_H_
