/*
 * Turns a server's group of environment variables into a ServerInfo, with the port deciding
 * whether the server counts as present.
 */
#include "tests/support/servers.h"

#include <cstdlib>

namespace brixa::testing {

namespace {

std::string Env(const std::string& name) {
  // An unset variable and an empty one look the same to the callers.
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

}  // namespace

std::optional<ServerInfo> FindServer(Server server) {
  const char* prefix = server == Server::kPostgreSQL ? "BRIXA_TEST_PG_"
                       : server == Server::kMariaDB  ? "BRIXA_TEST_MARIADB_"
                                                     : "BRIXA_TEST_FB_";
  std::string port = Env(std::string(prefix) + "PORT");
  if (port.empty()) return std::nullopt;
  ServerInfo info;
  std::string host = Env(std::string(prefix) + "HOST");
  if (!host.empty()) info.host = host;
  info.port = std::atoi(port.c_str());
  info.user = Env(std::string(prefix) + "USER");
  info.password = Env(std::string(prefix) + "PASSWORD");
  info.data_dir = Env(std::string(prefix) + "DIR");
  return info;
}

bool RunningInCi() { return Env("CI") == "true"; }

}  // namespace brixa::testing
