// Runs the driver test suite against the PostgreSQL test server: every test
// gets a database of its own.
#include <gtest/gtest.h>

#include <memory>

#include "db/connection.h"
#include "tests/db/driver_suite.h"
#include "tests/db/postgresql_test_database.h"

namespace brixa::testing {

namespace {

// The database lives from SetUp to TearDown, and Settings reads it, so connections can be opened
// only between the two.
class PostgresqlContext : public ServerTestContext {
 public:
  std::string Name() const override { return "PostgreSQL"; }
  DatabaseKind Kind() const override { return dkPostgreSQL; }
  std::optional<Server> RequiredServer() const override { return Server::kPostgreSQL; }

  void SetUp() override {
    std::optional<ServerInfo> server = FindServer(Server::kPostgreSQL);
    // Fatal, so that the empty optional is not dereferenced below.
    ASSERT_TRUE(server.has_value());
    database_ = std::make_unique<PostgresqlTestDatabase>(*server);
  }
  void TearDown() override { database_.reset(); }

  // The length matters to kVarchar alone; the other kinds ignore it.
  std::string ColumnType(ColumnKind kind, int length) const override {
    switch (kind) {
      case ColumnKind::kInteger: return "INTEGER";
      case ColumnKind::kSmallint: return "SMALLINT";
      case ColumnKind::kBigint: return "BIGINT";
      case ColumnKind::kBoolean: return "BOOLEAN";
      case ColumnKind::kDouble: return "DOUBLE PRECISION";
      case ColumnKind::kDecimal: return "NUMERIC(18,4)";
      case ColumnKind::kVarchar: return "VARCHAR(" + std::to_string(length) + ")";
      case ColumnKind::kText: return "TEXT";
      case ColumnKind::kBlob: return "BYTEA";
      case ColumnKind::kDate: return "DATE";
      // Three fractional digits keep the milliseconds and no more, here and in TIMESTAMP(3).
      case ColumnKind::kTime: return "TIME(3)";
      case ColumnKind::kDateTime: return "TIMESTAMP(3)";
    }
    // Reached just for a value outside the listed kinds; "?" is no type, so the server would
    // refuse the table.
    return "?";
  }

  // TEXT is text of any length, reported as a string.
  FieldType ExpectedFieldType(ColumnKind kind) const override {
    // Kinds other than kText keep the type the base class expects.
    return kind == ColumnKind::kText ? FieldType::kString
                                     : DriverTestContext::ExpectedFieldType(kind);
  }

  std::string BooleanLiteral(bool value) const override { return value ? "TRUE" : "FALSE"; }

  // One statement on the server instead of a round trip per row.
  void FillSeries(TConnection& connection, const std::string& table, int count) override {
    // The series includes both ends, so a count of 3 stores 1, 2 and 3, and a count of 0 stores
    // nothing. The table name goes in unquoted.
    connection.ExecuteDirect("INSERT INTO " + table + " (N) SELECT generate_series(1, " +
                             std::to_string(count) + ")");
  }

 protected:
  ConnectionSettings Settings() const override { return database_->Settings(); }

 private:
  std::unique_ptr<PostgresqlTestDatabase> database_;
};

BRIXA_REGISTER_DRIVER_CONTEXT(PostgresqlContext);

}  // namespace

}  // namespace brixa::testing
