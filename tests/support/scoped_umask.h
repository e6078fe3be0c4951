// Sets the process's file creation mask for one scope and puts the old one
// back when it goes, also when an assertion leaves the scope early.
#ifndef BRIXA_TESTS_SUPPORT_SCOPED_UMASK_H_
#define BRIXA_TESTS_SUPPORT_SCOPED_UMASK_H_

#include <sys/stat.h>

namespace brixa::testing {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ~ScopedUmask() { umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_SCOPED_UMASK_H_
