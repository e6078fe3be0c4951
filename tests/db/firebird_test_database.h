// A Firebird database of its own for one test, created when the object is
// made and dropped when it goes, so tests can run in parallel processes.
// Two ways to reach it: through the test server over TCP, or embedded (the
// host left empty: the engine in the test process opens the file itself).
#ifndef BRIXA_TESTS_DB_FIREBIRD_TEST_DATABASE_H_
#define BRIXA_TESTS_DB_FIREBIRD_TEST_DATABASE_H_

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "db/backend.h"
#include "db/backends.h"
#include "db/firebird/firebird_api.h"
#include "db/firebird/firebird_error.h"
#include "db/firebird/firebird_session.h"
#include "db/shared_library.h"
#include "tests/support/servers.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa::testing {

class FirebirdTestDatabase {
 public:
  static constexpr char kEmbeddedUser[] = "SYSDBA";

  // Over TCP to `server` when given, else embedded. The database file goes
  // to BRIXA_TEST_FB_DIR (or a temporary folder for an embedded one).
  // Throws DatabaseError when the database cannot be created.
  explicit FirebirdTestDatabase(const std::optional<ServerInfo>& server) {
    static std::atomic<int> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string name = "brixa_" + std::to_string(getpid()) + "_" +
                             std::to_string(++counter) + "_" + std::to_string(ticks % 1000000) +
                             ".fdb";
    const char* shared_dir = std::getenv("BRIXA_TEST_FB_DIR");
    if (shared_dir != nullptr && *shared_dir != '\0') {
      path_ = std::string(shared_dir) + "/" + name;
    } else {
      if (server) throw DatabaseError("BRIXA_TEST_FB_DIR is not set");
      dir_ = std::make_unique<TempDir>();
      path_ = dir_->File(name);
    }
    settings_.protocol = "firebird-3.0";
    settings_.database = path_;
    settings_.client_codepage = "UTF8";
    if (server) {
      settings_.host_name = server->host;
      settings_.port = server->port;
      settings_.user = server->user;
      settings_.password = server->password;
    } else {
      settings_.user = kEmbeddedUser;
    }
    const FirebirdApi& api = *Api();
    const std::string sql = "CREATE DATABASE '" + DatabaseString() + "' USER '" + settings_.user +
                            "' PASSWORD '" + settings_.password +
                            "' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8";
    FirebirdStatus status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    api.dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), 3, nullptr);
    CheckFirebird(api, status, "cannot create test database " + DatabaseString());
    api.detach_database(status, &db);
  }

  ~FirebirdTestDatabase() {
    const FirebirdApi& api = *Api();
    const std::string dpb = FirebirdDpb(settings_.user, settings_.password, "");
    FirebirdStatus status;
    isc_db_handle db = 0;
    api.attach_database(status, 0, DatabaseString().c_str(), &db, static_cast<short>(dpb.size()),
                        dpb.data());
    // A database that cannot be dropped goes with the test folder.
    if (!FirebirdFailed(status)) api.drop_database(status, &db);
  }

  FirebirdTestDatabase(const FirebirdTestDatabase&) = delete;
  FirebirdTestDatabase& operator=(const FirebirdTestDatabase&) = delete;

  // Settings that reach the database ("firebird-3.0" protocol).
  const ConnectionSettings& Settings() const { return settings_; }
  // The path of the database file.
  const std::string& path() const { return path_; }
  bool embedded() const { return settings_.host_name.empty(); }

  // A new session through the driver under test.
  std::unique_ptr<Session> Connect() const { return ConnectWith(settings_); }
  static std::unique_ptr<Session> ConnectWith(const ConnectionSettings& settings) {
    auto backend = MakeFirebirdBackend(settings.protocol);
    return backend->Connect(settings, SharedLibrary::Load(backend->DefaultLibraries()));
  }

  // The client library's functions, loaded once per process. The embedded
  // engine keeps its lock files in a folder of the tests.
  static std::shared_ptr<const FirebirdApi> Api() {
    static const std::shared_ptr<const FirebirdApi> api = [] {
      const std::string lock_dir = "/tmp/brixa-test-firebird-lock";
      mkdir(lock_dir.c_str(), 0777);
      setenv("FIREBIRD_LOCK", lock_dir.c_str(), 0);
      setenv("FIREBIRD_TMP", lock_dir.c_str(), 0);
      return FirebirdApi::Resolve(SharedLibrary::Load({"libfbclient.so.2"}));
    }();
    return api;
  }

 private:
  std::string DatabaseString() const {
    return FirebirdDatabaseString(settings_.host_name, settings_.port, settings_.database);
  }

  std::unique_ptr<TempDir> dir_;
  std::string path_;
  ConnectionSettings settings_;
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_DB_FIREBIRD_TEST_DATABASE_H_
