// The database servers that the test script starts on 127.0.0.1 for the
// tests, as it describes them in environment variables. A test that needs a
// server calls RequireServer: without the server the test is skipped, or,
// with CI=true, fails.
#ifndef BRIXA_TESTS_SUPPORT_SERVERS_H_
#define BRIXA_TESTS_SUPPORT_SERVERS_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brixa::testing {

enum class Server { kPostgreSQL, kMariaDB, kFirebird };

struct ServerInfo {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string user;      // an administrator account that may create databases
  std::string password;
  // Firebird: a folder the server may create databases in; also where
  // embedded databases go. Empty for the others.
  std::string data_dir;
};

// The server's description, or nothing when the test script did not start
// it. Variables: BRIXA_TEST_{PG,MARIADB,FB}_{HOST,PORT,USER,PASSWORD} and
// BRIXA_TEST_FB_DIR.
std::optional<ServerInfo> FindServer(Server server);

// True when the environment says CI=true.
bool RunningInCi();

}  // namespace brixa::testing

// Makes `info` (a ServerInfo) available or leaves the test: skipped outside
// CI, failed in CI.
#define BRIXA_REQUIRE_SERVER(server, info)                                         \
  auto brixa_found_##info = ::brixa::testing::FindServer(server);                  \
  if (!brixa_found_##info) {                                                       \
    if (::brixa::testing::RunningInCi()) {                                         \
      FAIL() << "test server " #server " is not running (CI=true)";                \
    }                                                                              \
    GTEST_SKIP() << "test server " #server " is not running";                      \
  }                                                                                \
  const ::brixa::testing::ServerInfo& info = *brixa_found_##info

#endif  // BRIXA_TESTS_SUPPORT_SERVERS_H_
