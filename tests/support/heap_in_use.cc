#include "tests/support/heap_in_use.h"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// From the address sanitizer's runtime (its header is not installed with GCC).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace brixa::testing {

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace brixa::testing
