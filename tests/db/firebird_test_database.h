// A Firebird database of its own for one test, copied from an empty template
// when the object is made and dropped when it goes, so tests can run in
// parallel processes.
// Two ways to reach it: through the test server over TCP, or embedded (the
// host left empty: the engine in the test process opens the file itself).
#ifndef BRIXA_TESTS_DB_FIREBIRD_TEST_DATABASE_H_
#define BRIXA_TESTS_DB_FIREBIRD_TEST_DATABASE_H_

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "db/backend.h"
#include "db/firebird/firebird_api.h"
#include "db/firebird/firebird_backend.h"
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
  // to the server's data folder (a server of a test's own has one of its
  // own), else to BRIXA_TEST_FB_DIR (or a temporary folder for an embedded
  // one), and belongs to SYSDBA. Throws DatabaseError when it cannot be made.
  explicit FirebirdTestDatabase(const std::optional<ServerInfo>& server) {
    static std::atomic<int> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string name = "brixa_" + std::to_string(getpid()) + "_" +
                             std::to_string(++counter) + "_" + std::to_string(ticks % 1000000) +
                             ".fdb";
    const char* shared_dir = std::getenv("BRIXA_TEST_FB_DIR");
    if (server && !server->data_dir.empty()) {
      path_ = server->data_dir + "/" + name;
    } else if (shared_dir != nullptr && *shared_dir != '\0') {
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
    CopyFile(Template(), path_);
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
      const std::string lock_dir = LockFolder();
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

  // An empty database made once (creating one waits for the disk a few
  // seconds) and copied for every test. It is never opened after it was
  // made, so the copies are consistent; a new name appears by rename only.
  static std::string Template() {
    static const std::string path = [] {
      const char* shared_dir = std::getenv("BRIXA_TEST_FB_DIR");
      const std::string dir =
          shared_dir != nullptr && *shared_dir != '\0' ? shared_dir : LockFolder();
      const std::string final_path = dir + "/brixa-template-1.fdb";
      if (access(final_path.c_str(), R_OK) == 0) return final_path;
      const std::string building =
          dir + "/brixa-template-" + std::to_string(getpid()) + ".building.fdb";
      unlink(building.c_str());
      const FirebirdApi& api = *Api();
      const std::string sql = "CREATE DATABASE '" + building +
                              "' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8";
      FirebirdStatus status;
      isc_db_handle db = 0;
      isc_tr_handle tr = 0;
      api.dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), 3, nullptr);
      CheckFirebird(api, status, "cannot create test database " + building);
      api.detach_database(status, &db);
      // Tests need no synchronous writes.
      std::string dpb = FirebirdDpb("SYSDBA", "", "");
      dpb += std::string{char(isc_dpb_force_write), 1, 0};
      api.attach_database(status, 0, building.c_str(), &db, static_cast<short>(dpb.size()),
                          dpb.data());
      CheckFirebird(api, status, "cannot switch off forced writes of " + building);
      api.detach_database(status, &db);
      chmod(building.c_str(), 0666);
      if (rename(building.c_str(), final_path.c_str()) != 0) {
        throw DatabaseError("cannot rename " + building);
      }
      return final_path;
    }();
    return path;
  }

  static void CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    if (!in || !out) throw DatabaseError("cannot copy " + from + " to " + to);
    chmod(to.c_str(), 0666);
  }

  static std::string LockFolder() {
    const std::string dir = "/tmp/brixa-test-firebird-lock";
    mkdir(dir.c_str(), 0777);
    return dir;
  }
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_DB_FIREBIRD_TEST_DATABASE_H_
