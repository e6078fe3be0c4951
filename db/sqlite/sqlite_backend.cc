// The SQLite driver: the database setting is the file's path.
#include "db/backends.h"
#include "db/sqlite/sqlite_api.h"
#include "db/sqlite/sqlite_session.h"

namespace brixa {

namespace {

class SqliteBackend : public Backend {
 public:
  const char* Name() const override { return "SQLite"; }
  std::vector<std::string> DefaultLibraries() const override { return {"libsqlite3.so.0"}; }
  std::unique_ptr<Session> Connect(const ConnectionSettings& settings,
                                   std::shared_ptr<SharedLibrary> library) override {
    return std::make_unique<SqliteSession>(SqliteApi::FromLibrary(std::move(library)),
                                           settings.database);
  }
};

}  // namespace

std::unique_ptr<Backend> MakeSqliteBackend(const std::string&) {
  return std::make_unique<SqliteBackend>();
}

}  // namespace brixa
