// Runs the driver test suite against the MariaDB test server: every test
// gets a database of its own.
#include <gtest/gtest.h>

#include <memory>

#include "db/connection.h"
#include "tests/db/driver_suite.h"
#include "tests/db/mysql_test_util.h"

namespace brixa::testing {

namespace {

class MariadbContext : public ServerTestContext {
 public:
  std::string Name() const override { return "MariaDB"; }
  DatabaseKind Kind() const override { return dkMySQL; }
  std::optional<Server> RequiredServer() const override { return Server::kMariaDB; }

  void SetUp() override {
    std::optional<ServerInfo> server = FindServer(Server::kMariaDB);
    ASSERT_TRUE(server.has_value());
    database_ = std::make_unique<MysqlTestDatabase>(*server);
  }
  void TearDown() override { database_.reset(); }

  std::string ColumnType(ColumnKind kind, int length) const override {
    switch (kind) {
      case ColumnKind::kInteger: return "INT";
      case ColumnKind::kSmallint: return "SMALLINT";
      case ColumnKind::kBigint: return "BIGINT";
      case ColumnKind::kBoolean: return "TINYINT(1)";
      case ColumnKind::kDouble: return "DOUBLE";
      case ColumnKind::kDecimal: return "DECIMAL(18,4)";
      case ColumnKind::kVarchar: return "VARCHAR(" + std::to_string(length) + ")";
      case ColumnKind::kText: return "LONGTEXT";
      case ColumnKind::kBlob: return "LONGBLOB";
      case ColumnKind::kDate: return "DATE";
      case ColumnKind::kTime: return "TIME(3)";
      case ColumnKind::kDateTime: return "DATETIME(3)";
    }
    return "?";
  }

  std::string CreateTableSuffix() const override {
    return " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
  }

  // The server stores a DOUBLE -0 as 0.
  bool KeepsNegativeZero() const override { return false; }

  std::vector<std::string> NumberedIdTypes() const override {
    return {"INT AUTO_INCREMENT PRIMARY KEY"};
  }

  // Table names are file names compared with case (lower_case_table_names
  // is 0 on Linux), and SHOW TABLES LIKE compares them so.
  bool TableNamesIgnoreCase() const override { return false; }

  // One statement on the server (its sequence tables) instead of a round
  // trip per row.
  void FillSeries(TConnection& connection, const std::string& table, int count) override {
    connection.ExecuteDirect("INSERT INTO " + table + " (N) SELECT seq FROM seq_1_to_" +
                             std::to_string(count));
  }

 protected:
  ConnectionSettings Settings() const override { return database_->Settings(); }

 private:
  std::unique_ptr<MysqlTestDatabase> database_;
};

BRIXA_REGISTER_DRIVER_CONTEXT(MariadbContext);

}  // namespace

}  // namespace brixa::testing
