#include "util/file_helpers.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "util/file_descriptor.h"

namespace brixa {

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CreateFolderIfMissing(const std::string& path) {
  if (!IsFolder(path)) mkdir(path.c_str(), 0777);
}

// Reads up to `size` bytes at `offset`, retrying short reads; returns the
// count read (less only at the end of the file) or -1 on an error.
ssize_t ReadFully(int fd, int64_t offset, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteFully(int fd, const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Starts writing [offset, offset + length) of `fd` to the disk without
// waiting, so the final sync finds little left to do. Only a hint: a
// failure shows at that sync.
void StartWriteBack(int fd, int64_t offset, int64_t length) {
  sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WRITE);
}

// Copies [*offset, size) of `in` to the end of what was written to `out`
// with copy_file_range, advancing *offset. Returns false on a real failure
// (a full disk, a read error, a source that shrank); returns true with
// *offset short of `size` when the kernel cannot copy between these two
// files, for the caller to go on with read and write.
bool CopyInKernel(int in, int out, int64_t size, int64_t* offset) {
  while (*offset < size) {
    const int64_t most = static_cast<int64_t>(kKernelCopyChunk);
    int64_t chunk = size - *offset < most ? size - *offset : most;
    loff_t in_offset = static_cast<loff_t>(*offset);
    ssize_t n = copy_file_range(in, &in_offset, out, nullptr, static_cast<size_t>(chunk), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Not supported between these files (other file systems, old
      // kernels, special files): nothing was copied by this call.
      return errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
             errno == EPERM || errno == ETXTBSY;
    }
    if (n == 0) return false;  // the source shrank since its size was taken
    StartWriteBack(out, *offset, n);
    *offset += n;
  }
  return true;
}

}  // namespace

std::string ContainingFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool LibraryLoadable(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_LAZY);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

void CreateDirectoryPath(const std::string& dir) {
  if (dir.empty() || dir[0] == '.' || IsFolder(dir)) return;

  std::vector<std::string> components;
  size_t start = 0;
  while (true) {
    size_t slash = dir.find('/', start);
    components.push_back(dir.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }

  // The start of the path: a drive, "//", "/" or the first relative
  // component; the index of the first component still to append.
  std::string built;
  size_t next = 1;
  const std::string& first = components[0];
  if (first.size() == 2 && first[1] == ':') {
    built = first;
  } else if (dir.compare(0, 2, "//") == 0) {
    built = "//";
  } else if (dir[0] == '/') {
    built = "/";
  } else {
    built = first;
    CreateFolderIfMissing(built);
  }

  for (; next < components.size(); ++next) {
    const std::string& component = components[next];
    if (component.empty()) continue;
    if (built.empty() || built.back() != '/') built += '/';
    built += component;
    CreateFolderIfMissing(built);
  }
}

bool CopyOpenFile(int source_fd, const std::string& target) {
  struct stat source_stat;
  if (fstat(source_fd, &source_stat) != 0 || !S_ISREG(source_stat.st_mode)) return false;

  FileDescriptor out(open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.valid()) return false;

  const int64_t size = source_stat.st_size;
  int64_t offset = 0;
  if (size > 0) {
    // In-kernel copy first; the block loop takes over where the kernel
    // cannot copy between these files.
    if (!CopyInKernel(source_fd, out.get(), size, &offset)) return false;
    if (offset < size) {
      std::unique_ptr<char[]> buffer(new char[kCopyBlockSize]);
      while (offset < size) {
        size_t block = size - offset < static_cast<int64_t>(kCopyBlockSize)
                           ? static_cast<size_t>(size - offset)
                           : kCopyBlockSize;
        // A short read means the source shrank since its size was taken.
        if (ReadFully(source_fd, offset, buffer.get(), block) != static_cast<ssize_t>(block)) {
          return false;
        }
        if (!WriteFully(out.get(), buffer.get(), block)) return false;
        StartWriteBack(out.get(), offset, static_cast<int64_t>(block));
        offset += static_cast<int64_t>(block);
      }
    }
  } else {
    // A size of 0 may be a file whose size the system does not report:
    // read until a block comes back short.
    std::unique_ptr<char[]> buffer(new char[kCopyBlockSize]);
    while (true) {
      ssize_t n = ReadFully(source_fd, offset, buffer.get(), kCopyBlockSize);
      if (n < 0) return false;
      if (!WriteFully(out.get(), buffer.get(), static_cast<size_t>(n))) return false;
      offset += n;
      if (static_cast<size_t>(n) < kCopyBlockSize) break;
    }
  }
  return out.Close();
}

bool CopyDatabaseFile(const std::string& source, const std::string& target, bool keepDate) {
  FileDescriptor in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return false;
  if (flock(in.get(), LOCK_SH | LOCK_NB) != 0) return false;
  struct stat source_stat;
  if (fstat(in.get(), &source_stat) != 0 || !S_ISREG(source_stat.st_mode)) return false;

  if (!CopyOpenFile(in.get(), target)) return false;
  if (keepDate) {
    struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
    if (utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) return false;
  }
  return in.Close();
}

}  // namespace brixa
