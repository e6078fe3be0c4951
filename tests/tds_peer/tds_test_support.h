// Helpers of the FreeTDS driver tests: a session on the TDS test peer and
// values in one comparable line.
#ifndef BRIXA_TESTS_TDS_PEER_TDS_TEST_SUPPORT_H_
#define BRIXA_TESTS_TDS_PEER_TDS_TEST_SUPPORT_H_

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/freetds/freetds_backend.h"
#include "db/shared_library.h"
#include "db/value.h"
#include "tests/support/value_text.h"
#include "tests/tds_peer/tds_peer_process.h"

namespace brixa::testing {

// Connects the FreeTDS driver for `protocol` to `peer` with the peer's
// account; `tds_version` ("7.1" ...) is passed as the TDSVersion property
// when not empty.
inline std::unique_ptr<Session> ConnectToPeer(const TdsPeer& peer,
                                              const std::string& protocol = "FreeTDS_MsSQL>=2005",
                                              const std::string& tds_version = "",
                                              const std::string& password = "") {
  std::unique_ptr<Backend> backend = MakeFreeTdsBackend(protocol);
  ConnectionSettings settings;
  settings.protocol = protocol;
  settings.host_name = "127.0.0.1";
  settings.port = peer.port();
  settings.database = peer.options().database;
  settings.user = peer.options().user;
  settings.password = password.empty() ? peer.options().password : password;
  if (!tds_version.empty()) settings.properties.emplace_back("TDSVersion", tds_version);
  return backend->Connect(settings, SharedLibrary::Load(backend->DefaultLibraries()));
}

// The real SQL Server (2016 or later) that the environment names for the
// tests, as settings without a protocol: BRIXA_TEST_MSSQL_HOST, _PORT (1433
// when unset), _USER, _PASSWORD and _DATABASE, a database in which the
// tests may create and drop the application's tables. Nothing without
// BRIXA_TEST_MSSQL_HOST.
inline std::optional<ConnectionSettings> NamedSqlServer() {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  ConnectionSettings settings;
  settings.host_name = variable("BRIXA_TEST_MSSQL_HOST");
  if (settings.host_name.empty()) return std::nullopt;
  const std::string port = variable("BRIXA_TEST_MSSQL_PORT");
  settings.port = port.empty() ? 1433 : std::stoi(port);
  settings.user = variable("BRIXA_TEST_MSSQL_USER");
  settings.password = variable("BRIXA_TEST_MSSQL_PASSWORD");
  settings.database = variable("BRIXA_TEST_MSSQL_DATABASE");
  return settings;
}

// Why the tests cannot use the SQL Server the environment names, "" when
// they can: user and database are needed besides the host.
inline std::string NamedSqlServerIncomplete(const ConnectionSettings& settings) {
  return settings.user.empty() || settings.database.empty()
             ? "BRIXA_TEST_MSSQL_USER and BRIXA_TEST_MSSQL_DATABASE are needed as well"
             : "";
}

// Every row of `cursor`, each value described.
inline std::vector<std::vector<std::string>> ReadAll(Cursor& cursor) {
  std::vector<std::vector<std::string>> rows;
  while (cursor.Fetch()) {
    std::vector<std::string> row;
    for (size_t i = 0; i < cursor.Columns().size(); ++i) {
      row.push_back(DescribeValue(cursor.Get(static_cast<int>(i))));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The only value of a one-row, one-column result of `sql`, described;
// "not one value" otherwise.
inline std::string Scalar(Session& session, const std::string& sql) {
  auto statement = session.Prepare(sql, {});
  auto cursor = statement->Open();
  const auto rows = ReadAll(*cursor);
  return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "not one value";
}

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_TDS_PEER_TDS_TEST_SUPPORT_H_
