// Helpers of the MySQL/MariaDB driver tests: sessions opened straight
// through the driver, and a database of its own for each test, dropped when
// the test ends (tests run in parallel processes).
#ifndef BRIXA_TESTS_DB_MYSQL_TEST_UTIL_H_
#define BRIXA_TESTS_DB_MYSQL_TEST_UTIL_H_

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/mysql/mysql_backend.h"
#include "db/shared_library.h"
#include "db/value.h"
#include "tests/support/servers.h"

namespace brixa::testing {

inline ConnectionSettings MysqlSettings(const ServerInfo& info, const std::string& database) {
  ConnectionSettings settings;
  settings.protocol = "MariaDB-10";
  settings.host_name = info.host;
  settings.port = info.port;
  settings.user = info.user;
  settings.password = info.password;
  settings.database = database;
  return settings;
}

// Opens a session through the driver and its default library.
inline std::unique_ptr<Session> ConnectMysql(const ConnectionSettings& settings) {
  std::unique_ptr<Backend> backend = MakeMysqlBackend(settings.protocol);
  return backend->Connect(settings, SharedLibrary::Load(backend->DefaultLibraries()));
}

// Every row of `sql` run through `session` with `parameters` bound (through
// the binary protocol; without parameters through the text protocol), each
// value as text, "<null>" for NULL.
inline std::vector<std::vector<std::string>> TextRows(Session& session, const std::string& sql,
                                                      const std::vector<Value>& parameters = {}) {
  auto statement = session.Prepare(sql, std::vector<std::string>(parameters.size(), "p"));
  for (size_t i = 0; i < parameters.size(); ++i) statement->Bind(static_cast<int>(i), parameters[i]);
  auto cursor = statement->Open();
  std::vector<std::vector<std::string>> rows;
  while (cursor->Fetch()) {
    std::vector<std::string> row;
    for (size_t i = 0; i < cursor->Columns().size(); ++i) {
      Value value = cursor->Get(static_cast<int>(i));
      row.push_back(value.is_null() ? "<null>" : ValueAsText(value));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// A database made for one test ("brixa_my_<pid>_<n>") on the test server,
// dropped with everything in it when the object goes.
class MysqlTestDatabase {
 public:
  explicit MysqlTestDatabase(const ServerInfo& info) : info_(info) {
    static std::atomic<int> counter{0};
    name_ = "brixa_my_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    admin_ = ConnectMysql(MysqlSettings(info_, ""));
    admin_->ExecuteDirect("DROP DATABASE IF EXISTS " + name_);
    admin_->ExecuteDirect("CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4");
  }
  ~MysqlTestDatabase() {
    try {
      admin_->ExecuteDirect("DROP DATABASE IF EXISTS " + name_);
    } catch (...) {
    }
  }
  MysqlTestDatabase(const MysqlTestDatabase&) = delete;
  MysqlTestDatabase& operator=(const MysqlTestDatabase&) = delete;

  const std::string& name() const { return name_; }
  ConnectionSettings Settings() const { return MysqlSettings(info_, name_); }
  std::unique_ptr<Session> Connect() const { return ConnectMysql(Settings()); }

 private:
  ServerInfo info_;
  std::string name_;
  std::unique_ptr<Session> admin_;
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_DB_MYSQL_TEST_UTIL_H_
