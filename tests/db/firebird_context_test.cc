// Runs the driver test suite against Firebird twice: embedded (the engine
// in the test process opens a database file, no server) and through the
// Firebird test server over TCP. Every test gets a database of its own.
#include <gtest/gtest.h>

#include <memory>

#include "db/connection.h"
#include "tests/db/driver_suite.h"
#include "tests/db/firebird_test_database.h"
#include "util/error.h"

namespace brixa::testing {

namespace {

class FirebirdContextBase : public ServerTestContext {
 public:
  DatabaseKind Kind() const override { return dkFirebird; }

  void TearDown() override { database_.reset(); }

  std::string ColumnType(ColumnKind kind, int length) const override {
    switch (kind) {
      case ColumnKind::kInteger: return "INTEGER";
      case ColumnKind::kSmallint: return "SMALLINT";
      case ColumnKind::kBigint: return "BIGINT";
      case ColumnKind::kBoolean: return "BOOLEAN";
      case ColumnKind::kDouble: return "DOUBLE PRECISION";
      case ColumnKind::kDecimal: return "NUMERIC(18,4)";
      case ColumnKind::kVarchar: return "VARCHAR(" + std::to_string(length) + ")";
      case ColumnKind::kText: return "BLOB SUB_TYPE TEXT";
      case ColumnKind::kBlob: return "BLOB SUB_TYPE BINARY";
      case ColumnKind::kDate: return "DATE";
      case ColumnKind::kTime: return "TIME";
      case ColumnKind::kDateTime: return "TIMESTAMP";
    }
    return "?";
  }

  std::string BooleanLiteral(bool value) const override { return value ? "TRUE" : "FALSE"; }

  // The driver has no write transactions yet.
  bool WriteTransactionsUndoRows() const override { return false; }

  // Firebird 3 has no DROP TABLE IF EXISTS; every test database is new.
  void DropTable(TConnection& connection, const std::string& table) override {
    try {
      connection.ExecuteDirect("DROP TABLE " + table);
    } catch (const DatabaseError&) {
    }
  }

  // One statement on the server instead of a round trip per row.
  void FillSeries(TConnection& connection, const std::string& table, int count) override {
    connection.ExecuteDirect(
        "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= " + std::to_string(count) +
        ") DO BEGIN INSERT INTO " + table + " (N) VALUES (:i); i = i + 1; END END");
  }

 protected:
  ConnectionSettings Settings() const override { return database_->Settings(); }

  std::unique_ptr<FirebirdTestDatabase> database_;
};

class FirebirdEmbeddedContext : public FirebirdContextBase {
 public:
  std::string Name() const override { return "FirebirdEmbedded"; }

  void SetUp() override { database_ = std::make_unique<FirebirdTestDatabase>(std::nullopt); }

  // The embedded engine checks no passwords.
  bool ConfigureWrongPassword(TConnection&) override { return false; }

  void ConfigureUnreachable(TConnection& connection) override {
    Configure(connection);
    connection.settings().database = database_->path() + ".missing/brixa.fdb";
  }
};

class FirebirdServerContext : public FirebirdContextBase {
 public:
  std::string Name() const override { return "Firebird"; }
  std::optional<Server> RequiredServer() const override { return Server::kFirebird; }

  void SetUp() override {
    std::optional<ServerInfo> server = FindServer(Server::kFirebird);
    ASSERT_TRUE(server.has_value());
    database_ = std::make_unique<FirebirdTestDatabase>(server);
  }
};

BRIXA_REGISTER_DRIVER_CONTEXT(FirebirdEmbeddedContext);
BRIXA_REGISTER_DRIVER_CONTEXT(FirebirdServerContext);

}  // namespace

}  // namespace brixa::testing
