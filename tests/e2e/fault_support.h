// Helpers of the fault tests, which run the real program and break
// something under it: a run in the background that the test can watch and
// signal, a wait for a condition, and a picture of a folder's content to
// prove that a failed run left the backup folder exactly as it found it.
#ifndef BRIXA_TESTS_E2E_FAULT_SUPPORT_H_
#define BRIXA_TESTS_E2E_FAULT_SUPPORT_H_

#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace brixa::testing {

// The program (BrixaBackup unless `program` names another) running in the
// background, its standard output and error going to files in `log_dir`
// (which must not be the backup folder).
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& args, const std::string& log_dir,
                const std::string& program = BrixaBinary())
      : out_path_(log_dir + "/run.out"), err_path_(log_dir + "/run.err") {
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~BackgroundRun() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  pid_t pid() const { return pid_; }
  // The largest resident size the program reached, in KiB (after Wait).
  long max_rss_kb() const { return max_rss_kb_; }
  // Standard output so far.
  std::string Output() const { return ReadFile(out_path_); }
  bool Running() {
    Poll();
    return !finished_;
  }
  void Signal(int signal_number) { kill(pid_, signal_number); }

  // Waits for the end (killing the program after `timeout_seconds`) and
  // tells how it ended.
  RunResult Wait(int timeout_seconds = 120) {
    time_t deadline = time(nullptr) + timeout_seconds;
    while (!finished_) {
      if (Poll()) break;
      if (time(nullptr) > deadline) {
        ADD_FAILURE() << "the program did not end within " << timeout_seconds << " s";
        kill(pid_, SIGKILL);
      }
      usleep(10000);
    }
    RunResult result;
    if (WIFEXITED(status_)) result.exit_code = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    result.out = ReadFile(out_path_);
    result.err = ReadFile(err_path_);
    return result;
  }

 private:
  // Reaps the program when it has ended; true then.
  bool Poll() {
    if (finished_) return true;
    struct rusage usage = {};
    pid_t done = wait4(pid_, &status_, WNOHANG, &usage);
    if (done == 0) return false;
    finished_ = true;
    max_rss_kb_ = usage.ru_maxrss;
    return true;
  }

  std::string out_path_;
  std::string err_path_;
  pid_t pid_ = -1;
  int status_ = 0;
  long max_rss_kb_ = 0;
  bool finished_ = false;
};

// Polls `condition` every few milliseconds; false when it did not become
// true within `timeout_seconds` (a bound against hanging, not a measure).
inline bool WaitUntil(const std::function<bool()>& condition, int timeout_seconds = 120) {
  time_t deadline = time(nullptr) + timeout_seconds;
  while (!condition()) {
    if (time(nullptr) > deadline) return false;
    usleep(5000);
  }
  return true;
}

// Every file of `dir` by name with its whole content (folders as "<dir>").
inline std::map<std::string, std::string> FolderContent(const std::string& dir) {
  std::map<std::string, std::string> content;
  for (const std::string& name : ListFolder(dir)) {
    struct stat info;
    std::string path = dir + "/" + name;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      content[name] = "<dir>";
    } else {
      content[name] = ReadFile(path);
    }
  }
  return content;
}

// The size of the program's temporary file in `dir` (".*.partial-*"), or -1
// when there is none.
inline long long PartialFileSize(const std::string& dir) {
  for (const std::string& name : ListFolder(dir)) {
    if (fnmatch(".*.partial-*", name.c_str(), FNM_PERIOD) != 0) continue;
    struct stat info;
    if (stat((dir + "/" + name).c_str(), &info) == 0) return info.st_size;
  }
  return -1;
}

// Checks that a failed run left `dir` as `before` shows it: no new file
// (neither "*.sq3" nor a temporary one) and every earlier one byte for byte.
inline void ExpectFolderUnchanged(const std::string& dir,
                                  const std::map<std::string, std::string>& before,
                                  const std::string& title) {
  std::map<std::string, std::string> after = FolderContent(dir);
  for (const auto& [name, content] : after) {
    auto earlier = before.find(name);
    if (earlier == before.end()) {
      ADD_FAILURE() << title << ": the run left \"" << name << "\" (" << content.size()
                    << " bytes) in " << dir;
    } else if (earlier->second != content) {
      ADD_FAILURE() << title << ": \"" << name << "\" changed";
    }
  }
  for (const auto& [name, content] : before) {
    if (!after.count(name)) ADD_FAILURE() << title << ": \"" << name << "\" is gone";
  }
}

// A small tmpfs mounted on a folder for one test and unmounted when the
// object goes. ok() is false when the system refused the mount (no root).
class ScopedMount {
 public:
  ScopedMount(const std::string& dir, const std::string& options)
      : dir_(dir), ok_(mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0) {}
  ~ScopedMount() {
    if (ok_) umount2(dir_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool ok() const { return ok_; }
  // Makes the mounted file system read-only; false when refused.
  bool RemountReadOnly() {
    return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string dir_;
  bool ok_;
};

// Records in the test report (--gtest_output=xml) what a fault run showed:
// its output, how it ended and what the folder `dir` held afterwards.
inline void RecordFaultRun(const std::string& title, const RunResult& result,
                           const std::string& dir) {
  std::string ended = result.signal != 0 ? "signal " + std::to_string(result.signal)
                                         : "status " + std::to_string(result.exit_code);
  std::string files;
  for (const std::string& name : ListFolder(dir)) {
    struct stat info;
    long long size = stat((dir + "/" + name).c_str(), &info) == 0 ? info.st_size : -1;
    files += (files.empty() ? "" : ", ") + name + " (" + std::to_string(size) + ")";
  }
  ::testing::Test::RecordProperty(title + ": output", result.out);
  ::testing::Test::RecordProperty(title + ": ended", ended);
  ::testing::Test::RecordProperty(title + ": folder", files);
}

// True when some line of `text` begins with `prefix`.
inline bool HasLineStarting(const std::string& text, const std::string& prefix) {
  for (const std::string& line : Lines(text)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_E2E_FAULT_SUPPORT_H_
