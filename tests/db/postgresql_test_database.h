// A database of its own on the PostgreSQL test server for one test: created
// under a unique name when the object is made, dropped (with every session
// still on it) when it goes, so tests can run in parallel processes.
#ifndef BRIXA_TESTS_DB_POSTGRESQL_TEST_DATABASE_H_
#define BRIXA_TESTS_DB_POSTGRESQL_TEST_DATABASE_H_

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "db/backend.h"
#include "db/postgresql/postgresql_backend.h"
#include "db/shared_library.h"
#include "tests/support/servers.h"

namespace brixa::testing {

class PostgresqlTestDatabase {
 public:
  explicit PostgresqlTestDatabase(const ServerInfo& server) : server_(server) {
    static std::atomic<int> counter{0};
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    name_ = "brixa_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
            std::to_string(ticks % 1000000);
    auto admin = ConnectTo("postgres");
    admin->ExecuteDirect("CREATE DATABASE " + name_);
  }

  ~PostgresqlTestDatabase() {
    try {
      auto admin = ConnectTo("postgres");
      admin->ExecuteDirect("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (...) {
      // A database left behind goes with the test server's folder.
    }
  }

  PostgresqlTestDatabase(const PostgresqlTestDatabase&) = delete;
  PostgresqlTestDatabase& operator=(const PostgresqlTestDatabase&) = delete;

  const std::string& name() const { return name_; }
  const ServerInfo& server() const { return server_; }

  // Settings that reach this database with the administrator's account.
  ConnectionSettings Settings() const { return SettingsFor(name_); }

  // A new session on this database through the driver under test.
  std::unique_ptr<Session> Connect() const { return ConnectTo(name_); }

  // A session with `settings` through the driver under test.
  static std::unique_ptr<Session> ConnectWith(const ConnectionSettings& settings) {
    auto backend = MakePostgresqlBackend(settings.protocol);
    return backend->Connect(settings, SharedLibrary::Load(backend->DefaultLibraries()));
  }

 private:
  ConnectionSettings SettingsFor(const std::string& database) const {
    ConnectionSettings settings;
    settings.protocol = "postgresql-9";
    settings.host_name = server_.host;
    settings.port = server_.port;
    settings.database = database;
    settings.user = server_.user;
    settings.password = server_.password;
    settings.client_codepage = "UTF8";
    return settings;
  }

  std::unique_ptr<Session> ConnectTo(const std::string& database) const {
    return ConnectWith(SettingsFor(database));
  }

  ServerInfo server_;
  std::string name_;
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_DB_POSTGRESQL_TEST_DATABASE_H_
