#include "util/temporary_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <random>

#include "util/ascii.h"
#include "util/background_thread.h"
#include "util/error.h"
#include "util/signal_block.h"

namespace brixa {

namespace {

// Only the owner may read or write a temporary file, nor the file it
// becomes.
constexpr mode_t kFileMode = 0600;

// Files SQLite may create beside a database it writes.
constexpr const char* kSiblingSuffixes[] = {"-journal", "-wal", "-shm"};
constexpr size_t kLongestSuffix = 8;

constexpr char kPartialMark[] = ".partial-";
constexpr size_t kRandomLength = 6;
constexpr char kRandomAlphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The registry: a few fixed slots that a signal handler can walk without
// allocating. A slot's path is written completely before the slot is marked
// live, and the mark is cleared before the path is changed.
constexpr int kSlotCount = 8;
struct Slot {
  volatile sig_atomic_t live;
  char path[PATH_MAX];
};
Slot g_slots[kSlotCount];

int Register(const std::string& path) {
  if (path.size() + kLongestSuffix >= PATH_MAX) return -1;
  for (int i = 0; i < kSlotCount; ++i) {
    if (g_slots[i].live) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_slots[i].live = 1;
    return i;
  }
  return -1;
}

void Unregister(int slot) {
  if (slot < 0) return;
  g_slots[slot].live = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Removes `path` and its SQLite siblings, building each name in `buffer`
// (PATH_MAX bytes); safe inside a signal handler.
void UnlinkWithSiblings(const char* path, char* buffer) {
  unlink(path);
  size_t length = std::strlen(path);
  if (length + kLongestSuffix >= PATH_MAX) return;
  for (const char* suffix : kSiblingSuffixes) {
    std::memcpy(buffer, path, length);
    std::memcpy(buffer + length, suffix, std::strlen(suffix) + 1);
    unlink(buffer);
  }
}

std::string RandomSuffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof(kRandomAlphabet) - 2);
  std::string text;
  for (size_t i = 0; i < kRandomLength; ++i) text += kRandomAlphabet[pick(generator)];
  return text;
}

// True when the open file `fd` is the file that `path` names now.
bool NameLeadsTo(const std::string& path, int fd) {
  struct stat by_name, by_fd;
  return lstat(path.c_str(), &by_name) == 0 && fstat(fd, &by_fd) == 0 &&
         by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// True when `name` (without its folder) has the form of a temporary file.
bool IsTemporaryFileName(const std::string& name) {
  const size_t mark = std::strlen(kPartialMark);
  // "." + a base that ends with ".sq3" (".sq3" alone is one) + the mark +
  // the random part.
  if (name.size() < 1 + 4 + mark + kRandomLength || name[0] != '.') return false;
  const size_t mark_at = name.size() - kRandomLength - mark;
  if (name.compare(mark_at, mark, kPartialMark) != 0) return false;
  for (size_t i = mark_at + mark; i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return AsciiEqualIgnoreCase(std::string_view(name).substr(mark_at - 4, 4), ".sq3");
}

// Syncs the file or folder at `path` to disk; false on failure.
bool SyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

}  // namespace

TemporaryFile::TemporaryFile(std::string final_path) : final_path_(std::move(final_path)) {
  ScopedStopSignalBlock block;
  std::string folder = FolderOf(final_path_);
  std::string base = final_path_.substr(folder.size());
  for (int attempt = 0;; ++attempt) {
    std::string candidate = folder + "." + base + kPartialMark + RandomSuffix();
    int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      throw FileError("cannot create a temporary file in \"" +
                      (folder.empty() ? std::string(".") : folder) + "\": " + std::strerror(errno));
    }
    // Between open and flock the new file has no lock, and another run's
    // clean-up may take it for a stale one: then it holds the lock now, or
    // has removed the name already. Either way this file is given up (the
    // clean-up removes it) and another name is tried. On a file system
    // without flock the file goes unlocked; a clean-up there cannot lock
    // either and so leaves every file alone.
    bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!taken && NameLeadsTo(candidate, fd)) {
      // The umask may have taken bits of kFileMode away; fchmod is not
      // subject to it.
      if (fchmod(fd, kFileMode) != 0) {
        int error = errno;
        unlink(candidate.c_str());
        close(fd);
        throw FileError("cannot set the mode of \"" + candidate + "\": " + std::strerror(error));
      }
      fd_ = fd;
      path_ = std::move(candidate);
      break;
    }
    close(fd);
    if (attempt >= 100) {
      throw FileError("cannot lock a temporary file in \"" +
                      (folder.empty() ? std::string(".") : folder) + "\"");
    }
  }
  slot_ = Register(path_);
  if (slot_ < 0) {
    unlink(path_.c_str());
    Release();
    throw FileError("too many temporary files, or a path too long: \"" + path_ + "\"");
  }
}

TemporaryFile::~TemporaryFile() {
  if (!committed_ && slot_ >= 0) {
    // Unlink before the slot is freed: a stop signal arriving in between
    // must still find the file (unlinking it twice does no harm). The lock
    // goes last, once the name is gone.
    char buffer[PATH_MAX];
    UnlinkWithSiblings(path_.c_str(), buffer);
  }
  Release();
}

void TemporaryFile::Release() {
  Unregister(slot_);
  slot_ = -1;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TemporaryFile::RequireStillNamed() const {
  if (!NameLeadsTo(path_, fd_)) {
    throw FileError("the temporary file \"" + path_ +
                    "\" was removed or replaced while it was written");
  }
}

void TemporaryFile::Sync() {
  if (fsync(fd_) != 0) {
    throw FileError("cannot write \"" + path_ + "\" to disk: " + std::strerror(errno));
  }
}

void TemporaryFile::SyncWhile(const std::function<void()>& work) {
  std::exception_ptr sync_failed;
  std::exception_ptr work_failed;
  {
    BackgroundThread sync([this, &sync_failed] {
      try {
        Sync();
      } catch (...) {
        sync_failed = std::current_exception();
      }
    });
    try {
      work();
    } catch (...) {
      work_failed = std::current_exception();
    }
  }
  if (sync_failed) std::rethrow_exception(sync_failed);
  if (work_failed) std::rethrow_exception(work_failed);
}

void TemporaryFile::Commit() {
  if (committed_) return;
  Sync();
  RequireStillNamed();
  if (rename(path_.c_str(), final_path_.c_str()) != 0) {
    throw FileError("cannot rename \"" + path_ + "\" to \"" + final_path_ +
                    "\": " + std::strerror(errno));
  }
  committed_ = true;
  Release();
  std::string folder = FolderOf(final_path_);
  // The rename is done; a folder that cannot be synced (some file systems
  // refuse) leaves it in place all the same.
  SyncPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

std::string TemporaryFile::Keep(const std::string& kept_path) {
  if (committed_) throw FileError("the temporary file \"" + path_ + "\" is already committed");
  Sync();
  RequireStillNamed();
  for (int number = 1; number <= 1000; ++number) {
    std::string name = number == 1 ? kept_path : kept_path + "-" + std::to_string(number);
    // Renaming without replacing; where the file system cannot do that, a
    // second link, which never replaces either, and the temporary name goes.
    int rc = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
      rc = link(path_.c_str(), name.c_str());
      if (rc == 0) unlink(path_.c_str());
    }
    if (rc == 0) {
      committed_ = true;
      Release();
      std::string folder = FolderOf(name);
      SyncPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
      return name;
    }
    if (errno != EEXIST) {
      throw FileError("cannot keep \"" + path_ + "\" as \"" + name + "\": " + std::strerror(errno));
    }
  }
  throw FileError("cannot keep \"" + path_ + "\": every name up to \"" + kept_path +
                  "-1000\" is taken");
}

std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& folder) {
  std::vector<std::string> removed;
  std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  DIR* listing = opendir(prefix.empty() ? "." : prefix.c_str());
  if (listing == nullptr) return removed;
  while (dirent* entry = readdir(listing)) {
    if (!IsTemporaryFileName(entry->d_name)) continue;
    std::string path = prefix + entry->d_name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // The lock is held while the name is removed: its creator, should it
    // be starting just now, finds it taken or the name gone and gives the
    // file up.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        NameLeadsTo(path, fd)) {
      char buffer[PATH_MAX];
      if (path.size() + kLongestSuffix < PATH_MAX) {
        UnlinkWithSiblings(path.c_str(), buffer);
        removed.push_back(path);
      }
    }
    close(fd);
  }
  closedir(listing);
  return removed;
}

void RemoveTemporaryFilesForSignal() {
  static char buffer[PATH_MAX];
  for (Slot& slot : g_slots) {
    if (slot.live) UnlinkWithSiblings(slot.path, buffer);
  }
}

}  // namespace brixa
