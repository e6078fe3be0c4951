// The heap the test process holds, for tests that check a driver reads in
// bounded memory.
#ifndef BRIXA_TESTS_SUPPORT_HEAP_IN_USE_H_
#define BRIXA_TESTS_SUPPORT_HEAP_IN_USE_H_

#include <cstddef>

namespace brixa::testing {

// Bytes allocated and not yet freed, client libraries' allocations
// included: the address sanitizer's own count when it replaces malloc
// (memory it keeps in quarantine does not count), else glibc's.
size_t HeapInUse();

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_HEAP_IN_USE_H_
