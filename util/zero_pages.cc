#include "util/zero_pages.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/error.h"

namespace brixa {

ZeroPages::ZeroPages(size_t size) : size_(size == 0 ? 1 : size) {
  // MAP_NORESERVE: nothing is ever written, so no swap need stand behind it.
  address_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (address_ == MAP_FAILED) {
    throw Error("MemoryError", "cannot map " + std::to_string(size_) + " bytes: " + std::strerror(errno));
  }
}

ZeroPages::~ZeroPages() { munmap(address_, size_); }

}  // namespace brixa
