#include "db/backend.h"

#include "db/ascii.h"
#include "db/backends.h"

namespace brixa {

namespace {

struct DriverPrefix {
  const char* prefix;
  std::unique_ptr<Backend> (*factory)(const std::string& protocol);
};

// Driver protocol names by their beginning, ASCII case ignored.
constexpr DriverPrefix kDrivers[] = {
    {"sqlite", MakeSqliteBackend},
    {"mysql", MakeMysqlBackend},
    {"mariadb", MakeMysqlBackend},
    {"postgresql", MakePostgresqlBackend},
    {"freetds_mssql", MakeFreeTdsBackend},
    {"freetds_sybase", MakeFreeTdsBackend},
    {"mssql", MakeFreeTdsBackend},
    {"sybase", MakeFreeTdsBackend},
    {"firebird", MakeFirebirdBackend},
    {"interbase", MakeFirebirdBackend},
};

}  // namespace

std::string ConnectionSettings::Property(const std::string& name) const {
  for (const auto& [key, value] : properties) {
    if (AsciiEqualIgnoreCase(key, name)) return value;
  }
  return std::string();
}

std::unique_ptr<Backend> BackendForProtocol(const std::string& protocol) {
  for (const DriverPrefix& driver : kDrivers) {
    if (AsciiStartsWithIgnoreCase(protocol, driver.prefix)) return driver.factory(protocol);
  }
  return nullptr;
}

}  // namespace brixa
