// An open file descriptor, closed when it goes.
#ifndef BRIXA_UTIL_FILE_DESCRIPTOR_H_
#define BRIXA_UTIL_FILE_DESCRIPTOR_H_

#include <unistd.h>

namespace brixa {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes `fd` (negative: none, as a failed open gives).
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Closes now and reports whether close succeeded (a delayed write error
  // shows here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace brixa

#endif  // BRIXA_UTIL_FILE_DESCRIPTOR_H_
