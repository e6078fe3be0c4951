// The driver test suite's registry and tests (see driver_suite.h).
#include "tests/db/driver_suite.h"

#include <gtest/gtest.h>

#include <map>

#include "db/connection.h"
#include "db/query.h"

namespace brixa::testing {

namespace {

struct Registry {
  std::vector<std::string> names;
  std::map<std::string, DriverTestContextFactory> factories;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

const char* ColumnKindName(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kInteger: return "integer";
    case ColumnKind::kSmallint: return "smallint";
    case ColumnKind::kBigint: return "bigint";
    case ColumnKind::kBoolean: return "boolean";
    case ColumnKind::kDouble: return "double";
    case ColumnKind::kDecimal: return "decimal";
    case ColumnKind::kVarchar: return "varchar";
    case ColumnKind::kText: return "text";
    case ColumnKind::kBlob: return "blob";
    case ColumnKind::kDate: return "date";
    case ColumnKind::kTime: return "time";
    case ColumnKind::kDateTime: return "datetime";
  }
  return "?";
}

bool RegisterDriverTestContext(DriverTestContextFactory factory) {
  std::string name = factory()->Name();
  Registry& registry = TheRegistry();
  if (registry.factories.emplace(name, std::move(factory)).second) registry.names.push_back(name);
  return true;
}

std::vector<std::string> DriverTestContextNames() { return TheRegistry().names; }

std::unique_ptr<DriverTestContext> MakeDriverTestContext(const std::string& name) {
  return TheRegistry().factories.at(name)();
}

void DriverTestContext::DropTable(TConnection& connection, const std::string& table) {
  connection.ExecuteDirect("DROP TABLE IF EXISTS " + table);
}

void DriverTestContext::FillSeries(TConnection& connection, const std::string& table, int count) {
  Session& session = connection.session();
  connection.ExecuteDirect("BEGIN");
  auto insert = session.Prepare("INSERT INTO " + table + " (N) VALUES (" +
                                    session.Placeholder(0, "N") + ")",
                                {"N"});
  for (int i = 1; i <= count; ++i) {
    insert->Bind(0, Value::Integer(i));
    insert->Execute();
  }
  insert.reset();
  connection.ExecuteDirect("COMMIT");
}

}  // namespace brixa::testing
