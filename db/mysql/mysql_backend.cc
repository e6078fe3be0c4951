#include "db/mysql/mysql_backend.h"

#include <memory>
#include <string>
#include <vector>

#include "db/mysql/mysql_api.h"
#include "db/mysql/mysql_session.h"

namespace brixa {

namespace {

constexpr int kNewestClientVersion = 30;
constexpr int kOldestClientVersion = 15;

class MysqlBackend final : public Backend {
 public:
  const char* Name() const override { return "MySQL"; }

  // The client libraries by version from the newest down, each as
  // libmysqlclient then libmariadbclient, and last MariaDB Connector/C
  // under the name Debian ships it.
  std::vector<std::string> DefaultLibraries() const override {
    std::vector<std::string> names;
    for (int version = kNewestClientVersion; version >= kOldestClientVersion; --version) {
      for (const char* stem : {"libmysqlclient.so.", "libmariadbclient.so."}) {
        names.push_back(stem + std::to_string(version));
      }
    }
    names.push_back("libmariadb.so.3");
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
