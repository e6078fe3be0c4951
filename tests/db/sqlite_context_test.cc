// The driver suite's context for SQLite: a database file in a temporary
// folder per test.
#include <memory>

#include "db/connection.h"
#include "tests/db/driver_suite.h"
#include "tests/support/temp_dir.h"

namespace brixa::testing {

namespace {

class SqliteContext : public DriverTestContext {
 public:
  std::string Name() const override { return "SQLite"; }
  DatabaseKind Kind() const override { return dkSQLite; }

  void SetUp() override { dir_ = std::make_unique<TempDir>(); }
  void TearDown() override { dir_.reset(); }

  void Configure(TConnection& connection) override {
    connection.settings().protocol = "sqlite-3";
    connection.settings().database = dir_->File("driver.sq3");
  }

  bool ConfigureWrongPassword(TConnection&) override { return false; }

  void ConfigureUnreachable(TConnection& connection) override {
    connection.settings().protocol = "sqlite-3";
    connection.settings().database = dir_->File("no-such-folder/driver.sq3");
  }

  std::string ColumnType(ColumnKind kind, int length) const override {
    switch (kind) {
      case ColumnKind::kInteger: return "INTEGER";
      case ColumnKind::kSmallint: return "SMALLINT";
      case ColumnKind::kBigint: return "BIGINT";
      case ColumnKind::kBoolean: return "BOOLEAN";
      case ColumnKind::kDouble: return "DOUBLE";
      case ColumnKind::kDecimal: return "DECIMAL(18,4)";
      case ColumnKind::kVarchar: return "VARCHAR(" + std::to_string(length) + ")";
      case ColumnKind::kText: return "TEXT";
      case ColumnKind::kBlob: return "BLOB";
      case ColumnKind::kDate: return "DATE";
      case ColumnKind::kTime: return "TIME";
      case ColumnKind::kDateTime: return "DATETIME";
    }
    return "";
  }

  // A DECIMAL column has NUMERIC affinity: the text becomes a number.
  bool DecimalIsExact() const override { return false; }
  // Integral REAL values are stored as integers, which loses the sign of -0.0.
  bool KeepsNegativeZero() const override { return false; }
  bool EnforcesVarcharLength() const override { return false; }
  // The rowid.
  std::vector<std::string> NumberedIdTypes() const override { return {"INTEGER PRIMARY KEY"}; }

 private:
  std::unique_ptr<TempDir> dir_;
};

BRIXA_REGISTER_DRIVER_CONTEXT(SqliteContext);

}  // namespace

}  // namespace brixa::testing
