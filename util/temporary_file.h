// A file written under a temporary name beside its final name and renamed
// into place only when complete, so that a half-written file never carries
// the final name. The temporary name is "." + the final base name +
// ".partial-" + six random characters: it is hidden and never matches the
// backup pattern "*.sq3".
//
// While it lives, a temporary file is held under an exclusive advisory lock
// (flock) by the run that writes it. A run ended by SIGKILL, a power cut or
// the OOM killer leaves its file behind without a lock, and the next run
// removes it (RemoveStaleTemporaryFiles). The lock is taken through the
// descriptor that created the file, and a file counts as the run's own only
// once it holds the lock and its name still leads to it: a clean-up that
// removes a file does so holding its lock, so a new file it happens to see
// before the lock is taken is either left alone or given up by its creator,
// never written by one run and removed by another. SQLite's own locks are
// POSIX record locks, which on Linux neither take nor release a flock.
//
// Live temporary paths are kept in a fixed process-wide registry, so that a
// signal handler can remove them (RemoveTemporaryFilesForSignal) before the
// process dies.
#ifndef BRIXA_UTIL_TEMPORARY_FILE_H_
#define BRIXA_UTIL_TEMPORARY_FILE_H_

#include <functional>
#include <string>
#include <vector>

namespace brixa {

class TemporaryFile {
 public:
  // Creates an empty temporary file in the folder of `final_path`, with
  // mode 0600 whatever the umask: a backup holds every row of the
  // business, so only its owner may read it, and the owner can always
  // write it (the rotation deletes only files it may write). Locks it.
  // Throws FileError naming the folder and the system's reason when it
  // cannot be created, or when too many temporary files are live at once.
  explicit TemporaryFile(std::string final_path);
  // Removes the temporary file (and the SQLite journal, WAL and shared
  // memory files beside it) unless it was committed or kept, then drops the
  // lock.
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // The temporary file's path, to be written by the caller.
  const std::string& path() const { return path_; }
  const std::string& final_path() const { return final_path_; }
  bool committed() const { return committed_; }

  // Writes the file's content to the disk now, so that other work can go
  // on meanwhile; Commit syncs again and then finds little left to do.
  // Throws FileError on failure.
  void Sync();

  // Runs `work` on this thread while Sync runs on another (work that reads
  // the file finds its pages in memory, so the two hardly wait for each
  // other), and returns once both are done. Throws Sync's failure first,
  // else the exception of `work`.
  void SyncWhile(const std::function<void()>& work);

  // Makes the content durable and gives it the final name: syncs the file,
  // renames it over `final_path` (replacing an existing file of that name
  // in one step) and syncs the folder. Throws FileError on failure (also
  // when the temporary name no longer leads to this file, which something
  // else removed or replaced); the temporary file then stays uncommitted
  // and the destructor removes it, and a file already at the final name is
  // left as it was.
  void Commit();

  // Keeps the content under a name of its own instead of the final name:
  // syncs the file and gives it the first free name of `kept_path`,
  // `kept_path`-2, `kept_path`-3, ..., never replacing an existing file.
  // Returns the name given. Throws FileError on failure; the file then
  // stays uncommitted and the destructor removes it.
  std::string Keep(const std::string& kept_path);

 private:
  // Gives up the lock and the descriptor, and leaves the registry.
  void Release();
  // Throws FileError when path() no longer leads to this file.
  void RequireStillNamed() const;

  std::string final_path_;
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
  bool committed_ = false;
};

// Removes the temporary files in `folder` ("" is the working directory)
// that a run of this program left behind: names of the form
// "." + base + ".partial-" + six letters or digits, where base ends with
// ".sq3" in any letter case, that no live run holds locked, together with
// their SQLite journal, WAL and shared-memory files. A file held by a run
// is never touched. Returns the paths removed. Never throws and never
// prints.
std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& folder);

// Removes every live temporary file, for a SIGINT/SIGTERM handler: uses only
// unlink on fixed buffers, so it is async-signal-safe.
void RemoveTemporaryFilesForSignal();

}  // namespace brixa

#endif  // BRIXA_UTIL_TEMPORARY_FILE_H_
