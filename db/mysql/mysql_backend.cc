// The MySQL/MariaDB driver's factory.
#include <memory>
#include <string>
#include <vector>

#include "db/backends.h"
#include "db/mysql/mysql_api.h"
#include "db/mysql/mysql_session.h"

namespace brixa {

namespace {

class MysqlBackend final : public Backend {
 public:
  const char* Name() const override { return "MySQL"; }

  // MariaDB Connector/C first (the library Debian ships), then the MySQL
  // client libraries from the newest version down.
  std::vector<std::string> DefaultLibraries() const override {
    std::vector<std::string> names = {"libmariadb.so.3"};
    for (int version = 30; version >= 15; --version) {
      names.push_back("libmysqlclient.so." + std::to_string(version));
    }
    return names;
  }

  std::unique_ptr<Session> Connect(const ConnectionSettings& settings,
                                   std::shared_ptr<SharedLibrary> library) override {
    return MysqlSession::Open(MysqlApi::Resolve(std::move(library)), settings);
  }
};

}  // namespace

std::unique_ptr<Backend> MakeMysqlBackend(const std::string&) {
  return std::make_unique<MysqlBackend>();
}

}  // namespace brixa
