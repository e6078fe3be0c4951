// A file written under a temporary name beside its final name and renamed
// into place only when complete, so that a half-written file never carries
// the final name. The temporary name is "." + the final base name +
// ".partial-" + six random characters: it is hidden and never matches the
// backup pattern "*.sq3".
//
// Live temporary paths are kept in a fixed process-wide registry, so that a
// signal handler can remove them (RemoveTemporaryFilesForSignal) before the
// process dies.
#ifndef BRIXA_UTIL_TEMPORARY_FILE_H_
#define BRIXA_UTIL_TEMPORARY_FILE_H_

#include <string>

namespace brixa {

class TemporaryFile {
 public:
  // Creates an empty temporary file in the folder of `final_path`, with
  // mode 0600 whatever the umask: a backup holds every row of the
  // business, so only its owner may read it, and the owner can always
  // write it (the rotation deletes only files it may write). Throws
  // FileError naming the folder and the system's reason when it cannot be
  // created, or when too many temporary files are live at once.
  explicit TemporaryFile(std::string final_path);
  // Removes the temporary file (and the SQLite journal, WAL and shared
  // memory files beside it) unless it was committed.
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

  // Makes the content durable and gives it the final name: syncs the file,
  // renames it over `final_path` (replacing an existing file of that name
  // in one step) and syncs the folder. Throws FileError on failure; the
  // temporary file then stays uncommitted and the destructor removes it,
  // and a file already at the final name is left as it was.
  void Commit();

 private:
  std::string final_path_;
  std::string path_;
  int slot_;
  bool committed_ = false;
};

// Removes every live temporary file, for a SIGINT/SIGTERM handler: uses only
// unlink on fixed buffers, so it is async-signal-safe.
void RemoveTemporaryFilesForSignal();

}  // namespace brixa

#endif  // BRIXA_UTIL_TEMPORARY_FILE_H_
