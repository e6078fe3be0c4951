// Runs the driver test suite against the TDS test peer (tests/tds_peer), a
// stand-in for SQL Server, through the real DB-Library: every test gets a
// peer of its own. The peer keeps its tables in memory and knows a few
// statements only, so the context works within what it can do: it has no
// TIME type (a time of day is kept as a datetime2 on 30 December 1899) and
// answers every statement in a round trip of a Python process (the
// streaming test reads fewer rows).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "tests/db/driver_suite.h"
#include "tests/tds_peer/tds_peer_process.h"

namespace brixa::testing {

namespace {

class FreeTdsContext : public ServerTestContext {
 public:
  std::string Name() const override { return "FreeTDS"; }
  DatabaseKind Kind() const override { return dkMsSQL; }

  void SetUp() override {
    peer_ = std::make_unique<TdsPeer>(TdsPeerOptions());
    ASSERT_NE(peer_->port(), 0) << "the TDS test peer did not start";
  }
  void TearDown() override { peer_.reset(); }

  std::string ColumnType(ColumnKind kind, int length) const override {
    switch (kind) {
      case ColumnKind::kInteger: return "int";
      case ColumnKind::kSmallint: return "smallint";
      case ColumnKind::kBigint: return "bigint";
      case ColumnKind::kBoolean: return "bit";
      case ColumnKind::kDouble: return "float";
      case ColumnKind::kDecimal: return "decimal(18,4)";
      case ColumnKind::kVarchar: return "nvarchar(" + std::to_string(length) + ")";
      case ColumnKind::kText: return "nvarchar(max)";
      case ColumnKind::kBlob: return "varbinary(max)";
      case ColumnKind::kDate: return "date";
      case ColumnKind::kTime:  // the peer has no time type
      case ColumnKind::kDateTime: return "datetime2(3)";
    }
    return "?";
  }

  FieldType ExpectedFieldType(ColumnKind kind) const override {
    return kind == ColumnKind::kTime ? FieldType::kDateTime
                                     : DriverTestContext::ExpectedFieldType(kind);
  }

  int StreamingRowCount() const override { return 2000; }
  bool ConversionErrorEndsTransaction() const override { return true; }

  std::vector<std::string> NumberedIdTypes() const override {
    return {"int IDENTITY(1,1) PRIMARY KEY", "bigint IDENTITY(1,1) PRIMARY KEY"};
  }

 protected:
  ConnectionSettings Settings() const override {
    ConnectionSettings settings;
    settings.protocol = "FreeTDS_MsSQL>=2005";
    settings.host_name = "127.0.0.1";
    settings.port = peer_->port();
    settings.database = peer_->options().database;
    settings.user = peer_->options().user;
    settings.password = peer_->options().password;
    return settings;
  }

 private:
  std::unique_ptr<TdsPeer> peer_;
};

BRIXA_REGISTER_DRIVER_CONTEXT(FreeTdsContext);

}  // namespace

}  // namespace brixa::testing
