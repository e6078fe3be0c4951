#include "util/temporary_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <random>

#include "util/error.h"

namespace brixa {

namespace {

// Only the owner may read or write a temporary file, nor the file it
// becomes.
constexpr mode_t kFileMode = 0600;

// Files SQLite may create beside a database it writes.
constexpr const char* kSiblingSuffixes[] = {"-journal", "-wal", "-shm"};
constexpr size_t kLongestSuffix = 8;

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
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string text;
  for (int i = 0; i < 6; ++i) text += kAlphabet[pick(generator)];
  return text;
}

// Syncs the file or folder at `path` to disk; false on failure.
bool SyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// Holds back the stop signals (SIGINT, SIGTERM, SIGHUP) while it lives, so
// that a file is never created without being in the registry: a signal
// that arrives meanwhile is delivered when the block ends, and its handler
// then finds the file.
class StopSignalBlock {
 public:
  StopSignalBlock() {
    sigset_t stop;
    sigemptyset(&stop);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, signal_number);
    pthread_sigmask(SIG_BLOCK, &stop, &previous_);
  }
  ~StopSignalBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalBlock(const StopSignalBlock&) = delete;
  StopSignalBlock& operator=(const StopSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

TemporaryFile::TemporaryFile(std::string final_path) : final_path_(std::move(final_path)) {
  StopSignalBlock block;
  size_t slash = final_path_.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : final_path_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? final_path_ : final_path_.substr(slash + 1);
  for (int attempt = 0;; ++attempt) {
    std::string candidate = folder + "." + base + ".partial-" + RandomSuffix();
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
      // The umask may have taken bits of kFileMode away; fchmod is not
      // subject to it.
      bool mode_set = fchmod(fd, kFileMode) == 0;
      int error = errno;
      close(fd);
      if (!mode_set) {
        unlink(candidate.c_str());
        throw FileError("cannot set the mode of \"" + candidate + "\": " + std::strerror(error));
      }
      path_ = std::move(candidate);
      break;
    }
    if (errno != EEXIST || attempt >= 100) {
      throw FileError("cannot create a temporary file in \"" +
                      (folder.empty() ? std::string(".") : folder) + "\": " + std::strerror(errno));
    }
  }
  slot_ = Register(path_);
  if (slot_ < 0) {
    unlink(path_.c_str());
    throw FileError("too many temporary files, or a path too long: \"" + path_ + "\"");
  }
}

TemporaryFile::~TemporaryFile() {
  if (!committed_) {
    // Unlink before the slot is freed: a stop signal arriving in between
    // must still find the file (unlinking it twice does no harm).
    char buffer[PATH_MAX];
    UnlinkWithSiblings(path_.c_str(), buffer);
    Unregister(slot_);
  }
}

void TemporaryFile::Sync() {
  if (!SyncPath(path_, O_RDONLY)) {
    throw FileError("cannot write \"" + path_ + "\" to disk: " + std::strerror(errno));
  }
}

void TemporaryFile::Commit() {
  if (committed_) return;
  Sync();
  if (rename(path_.c_str(), final_path_.c_str()) != 0) {
    throw FileError("cannot rename \"" + path_ + "\" to \"" + final_path_ +
                    "\": " + std::strerror(errno));
  }
  committed_ = true;
  Unregister(slot_);
  size_t slash = final_path_.rfind('/');
  std::string folder = slash == std::string::npos ? "." : final_path_.substr(0, slash + 1);
  // The rename is done; a folder that cannot be synced (some file systems
  // refuse) leaves it in place all the same.
  SyncPath(folder, O_RDONLY | O_DIRECTORY);
}

void RemoveTemporaryFilesForSignal() {
  static char buffer[PATH_MAX];
  for (Slot& slot : g_slots) {
    if (slot.live) UnlinkWithSiblings(slot.path, buffer);
  }
}

}  // namespace brixa
