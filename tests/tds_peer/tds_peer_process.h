// Starts the TDS test peer (tds_peer.py, a stand-in for SQL Server) on a
// free port of 127.0.0.1 for one test and stops it when the object goes.
// The peer runs as long as its standard input, a pipe held here, is open,
// so it also ends when the test process dies.
#ifndef BRIXA_TESTS_TDS_PEER_TDS_PEER_PROCESS_H_
#define BRIXA_TESTS_TDS_PEER_TDS_PEER_PROCESS_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace brixa::testing {

struct TdsPeerOptions {
  // Fixture file names in tests/tds_peer/, or absolute paths; a table of a
  // later file replaces one of the same name from an earlier file.
  std::vector<std::string> fixtures = {"application.json"};
  std::string user = "brixa";
  std::string password = "Peer-Secret-7";
  std::string database = "brixa";
  bool snapshot = true;  // whether the database allows snapshot isolation
  std::string log_path;  // where the peer logs each request, one JSON line each
  // PRELOGIN's answer: "off" (a real server's default: the login goes
  // through TLS, the rest plain, unless the client asks for more), "on"
  // (everything through TLS) or "not-supported" (no TLS at all).
  std::string encryption = "off";
  // Where the peer writes its self-signed certificate (PEM), for a client
  // that checks the server; empty: nowhere.
  std::string certificate_path;
  // The server's major version: 13 is SQL Server 2016, 16 SQL Server 2022.
  // Truncation errors are 8152 before 15 (2019), 2628 from 15 on.
  int server_version = 16;
  // At TDS 5.0, the character set of the Sybase server the peer plays:
  // "utf8" (nothing converted for a UTF-8 client), "cp1252" (a single-byte
  // set, converted) or "sjis" (a multibyte set, converted).
  std::string sybase_charset = "utf8";
};

// The options of a peer whose database holds no table yet.
inline TdsPeerOptions EmptyPeerOptions() {
  TdsPeerOptions options;
  options.fixtures.clear();
  return options;
}

class TdsPeer {
 public:
  explicit TdsPeer(TdsPeerOptions options) : options_(std::move(options)) { Start(); }
  ~TdsPeer() { Stop(); }
  TdsPeer(const TdsPeer&) = delete;
  TdsPeer& operator=(const TdsPeer&) = delete;

  // 0 when the peer did not start.
  int port() const { return port_; }
  const TdsPeerOptions& options() const { return options_; }

  static std::string Folder() { return std::string(BRIXA_SOURCE_DIR) + "/tests/tds_peer"; }

  // The peer's request log, one JSON text per line.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(options_.log_path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  void Start() {
    // Debian's interpreter when present: a version manager's shim on PATH
    // may take seconds to start.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args = {python, "-B", Folder() + "/tds_peer.py", "--user", options_.user,
                                      "--password", options_.password, "--database",
                                      options_.database, "--snapshot",
                                      options_.snapshot ? "on" : "off", "--encryption",
                                      options_.encryption, "--server-version",
                                      std::to_string(options_.server_version),
                                      "--sybase-charset", options_.sybase_charset};
    for (const std::string& fixture : options_.fixtures) {
      args.push_back("--fixture");
      args.push_back(!fixture.empty() && fixture[0] == '/' ? fixture : Folder() + "/" + fixture);
    }
    if (!options_.certificate_path.empty()) {
      args.push_back("--certificate-out");
      args.push_back(options_.certificate_path);
    }
    if (!options_.log_path.empty()) {
      args.push_back("--log");
      args.push_back(options_.log_path);
    }
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return;
    if (pipe2(output, O_CLOEXEC) != 0) {
      close(input[0]);
      close(input[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    input_ = input[1];
    if (spawned != 0) {
      pid_ = -1;
      close(output[0]);
      return;
    }
    // The peer prints "PORT <n>" once it listens.
    FILE* out = fdopen(output[0], "r");
    char line[64] = {0};
    if (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
      std::sscanf(line, "PORT %d", &port_);
    }
    if (out != nullptr) std::fclose(out);
  }

  void Stop() {
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  TdsPeerOptions options_;
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_TDS_PEER_TDS_PEER_PROCESS_H_
