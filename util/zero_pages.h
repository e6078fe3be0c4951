// Bytes that read as zeros and take no memory, however many: a read-only
// private anonymous mapping, whose pages the kernel backs with its one
// shared zero page (they never count in the process's resident size). A
// value of a given length whose bytes are written later takes its room
// from here.
#ifndef BRIXA_UTIL_ZERO_PAGES_H_
#define BRIXA_UTIL_ZERO_PAGES_H_

#include <cstddef>

namespace brixa {

class ZeroPages {
 public:
  // Maps `size` bytes (at least one page). Throws Error when the address
  // space is short.
  explicit ZeroPages(size_t size);
  ~ZeroPages();
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  const char* data() const { return static_cast<const char*>(address_); }
  size_t size() const { return size_; }

 private:
  void* address_;
  size_t size_;
};

}  // namespace brixa

#endif  // BRIXA_UTIL_ZERO_PAGES_H_
