/*
 * Supplies PostgreSQL sessions through the generic backend interface: connecting first resolves
 * the libpq function table from the given library, then opens a session on it.
 */
#include "db/postgresql/postgresql_backend.h"

#include "db/postgresql/postgresql_api.h"
#include "db/postgresql/postgresql_session.h"
#include "db/shared_library.h"

namespace brixa {

namespace {

class PostgresqlBackend final : public Backend {
 public:
  const char* Name() const override { return "PostgreSQL"; }

  std::vector<std::string> DefaultLibraries() const override { return {"libpq.so.5"}; }

  std::unique_ptr<Session> Connect(const ConnectionSettings& settings,
                                   std::shared_ptr<SharedLibrary> library) override {
    // Resolve runs first, so a library lacking a function fails before Open is called.
    return PostgresqlSession::Open(PostgresqlApi::Resolve(std::move(library)), settings);
  }
};

}  // namespace

// The protocol argument is ignored.
std::unique_ptr<Backend> MakePostgresqlBackend(const std::string&) {
  return std::make_unique<PostgresqlBackend>();
}

}  // namespace brixa
