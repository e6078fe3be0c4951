/*
 * Runs a program in a child process and gathers both its output streams until they close or the
 * time runs out. Run lays out the argument and environment strings first, points execve's arrays
 * into them, forks, and then polls the two read ends in the parent. It collects the exit status
 * last, after closing those ends.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace brixa::testing {

namespace {

std::vector<std::string> BuildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    // A change without '=' gives npos here, so the whole text is the name. Matching the name plus
    // '=' keeps a change to TZ from removing an entry such as TZDIR=/x.
    std::string name = change.substr(0, change.find('='));
    for (auto it = env.begin(); it != env.end();) {
      if (it->compare(0, name.size() + 1, name + "=") == 0) {
        it = env.erase(it);
      } else {
        ++it;
      }
    }
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

}  // namespace

std::string BrixaBinary() {
  if (const char* path = std::getenv("BRIXA_BINARY_UNDER_TEST"); path && *path) return path;
  return BRIXA_BINARY;
}

std::string BrixaRestoreBinary() { return BRIXA_RESTORE_BINARY; }

RunResult Run(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv_text;
  if (!options.user.empty()) {
    passwd* pw = getpwnam(options.user.c_str());
    argv_text = {"/usr/bin/setpriv",
                 "--reuid=" + std::to_string(pw ? pw->pw_uid : 65534),
                 "--regid=" + std::to_string(pw ? pw->pw_gid : 65534),
                 "--clear-groups", "--"};
  }
  argv_text.push_back(options.program.empty() ? BrixaBinary() : options.program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // The pointers lead into argv_text, so every argument must be there already: a later insertion
  // could move the strings.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = BuildEnvironment(options.env);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) std::abort();
  if (options.stderr_is_terminal) {
    // err_pipe[0] reads the terminal's master side, err_pipe[1] is its slave.
    if (openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) != 0) std::abort();
    fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC);
  } else if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    std::abort();
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 lack close-on-exec, so they survive execve while the original
    // descriptors close.
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent holds a write end open, reading would never reach the end of the stream.
  close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  time_t deadline = time(nullptr) + options.timeout_seconds;
  while (open_count > 0) {
    int left_ms = static_cast<int>(deadline - time(nullptr)) * 1000;
    // A child still running at the deadline is reported with signal SIGKILL and exit_code -1,
    // along with the output read so far.
    if (left_ms <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, left_ms) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        // A pipe ends with 0, but a terminal's master side fails with EIO once the slave is
        // closed, so both count as the end. poll ignores an entry whose fd is -1.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and an empty text gives no lines.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace brixa::testing
