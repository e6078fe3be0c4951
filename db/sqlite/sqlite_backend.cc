/*
 * Connects the general backend interface to the SQLite session and file copy, resolving a new
 * function table for each call and keeping no state of its own.
 */
#include "db/sqlite/sqlite_backend.h"

#include "db/shared_library.h"
#include "db/sqlite/sqlite_api.h"
#include "db/sqlite/sqlite_session.h"

namespace brixa {

namespace {

class SqliteBackend final : public Backend {
 public:
  const char* Name() const override { return "SQLite"; }

  std::vector<std::string> DefaultLibraries() const override { return {"libsqlite3.so.0"}; }

  std::unique_ptr<Session> Connect(const ConnectionSettings& settings,
                                   std::shared_ptr<SharedLibrary> library) override {
    return SqliteSession::Open(SqliteApi::Resolve(std::move(library)), settings);
  }

  // No library is passed in here, unlike Connect, so the default one is loaded, and a failure to
  // load it throws before either file is touched.
  void CopyDatabaseFile(const std::string& source, const std::string& target,
                        const Warn& warn) override {
    CopySqliteDatabaseFile(SqliteApi::Resolve(SharedLibrary::Load(DefaultLibraries())), source,
                           target, warn);
  }
};

}  // namespace

std::unique_ptr<Backend> MakeSqliteBackend(const std::string&) {
  return std::make_unique<SqliteBackend>();
}

}  // namespace brixa
