// Stops the Firebird client library before the test process ends. The
// library keeps threads of its own running after the last connection is
// closed; when the process exits with them still live (seen right after a
// database was created on a freshly started server), LeakSanitizer's scan of
// their thread-local storage can crash the exit. fb_shutdown ends them in
// order first. Nothing happens when no test loaded the library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ibase.h>

namespace brixa::testing {
namespace {

class FirebirdClientShutdown : public ::testing::Environment {
 public:
  void TearDown() override {
    void* library = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return;
    using Shutdown = int (*)(unsigned int, const int);
    auto shutdown = reinterpret_cast<Shutdown>(dlsym(library, "fb_shutdown"));
    // A timeout of 0 waits until every thread has ended.
    if (shutdown != nullptr) shutdown(0, fb_shutrsn_app_stopped);
    dlclose(library);
  }
};

::testing::Environment* const kShutdown =
    ::testing::AddGlobalTestEnvironment(new FirebirdClientShutdown);

}  // namespace
}  // namespace brixa::testing
