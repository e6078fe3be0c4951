#include "app/signal_handlers.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "util/temporary_file.h"

namespace brixa {
namespace {

// In a child process: a live temporary file, the handlers, then the signal.
// The child must die of that signal and leave no temporary file.
TEST(SignalHandlers, StopSignalsRemoveTemporaryFilesAndStillEndTheProcess) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    testing::TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      TemporaryFile temporary(dir.File("backup.sq3"));
      InstallSignalHandlers();
      char mark = 1;
      if (write(ready[1], &mark, 1) != 1) _exit(3);
      pause();
      _exit(4);  // not reached: the signal ends the process
    }
    close(ready[1]);
    char mark = 0;
    ASSERT_EQ(read(ready[0], &mark, 1), 1);
    close(ready[0]);
    ASSERT_EQ(testing::ListFolder(dir.path()).size(), 1u);  // the live temporary file
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << signal_number;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal_number);
    }
    EXPECT_TRUE(testing::ListFolder(dir.path()).empty()) << signal_number;
  }
}

}  // namespace
}  // namespace brixa
