// What the driver suite's test files share (driver_suite.h): the fixture
// that connects to the context's database for each test, the column kinds
// in one table, and the values that every driver must keep exactly, with
// the check of a value read back.
#ifndef BRIXA_TESTS_DB_DRIVER_SUITE_FIXTURE_H_
#define BRIXA_TESTS_DB_DRIVER_SUITE_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/value.h"
#include "tests/db/driver_suite.h"

namespace brixa::testing {

struct Column {
  std::string name;
  ColumnKind kind;
};

inline constexpr int kVarcharLength = 200;

inline constexpr ColumnKind kAllKinds[] = {
    ColumnKind::kInteger, ColumnKind::kSmallint, ColumnKind::kBigint, ColumnKind::kBoolean,
    ColumnKind::kDouble,  ColumnKind::kDecimal,  ColumnKind::kVarchar, ColumnKind::kText,
    ColumnKind::kBlob,    ColumnKind::kDate,     ColumnKind::kTime,    ColumnKind::kDateTime,
};

// "c_" and the kind's name: the column of that kind in a table of them all.
std::string ColumnNameOf(ColumnKind kind);

// How a value read back is compared with the one written.
enum class Check { kInteger, kDoubleBits, kDecimal, kText, kBytes, kDate, kTime, kDateTime };

struct RoundTrip {
  const char* label;
  ColumnKind kind;
  Value written;
  Check check;
};

// The edge values of every column kind (-0.0 where the context keeps its
// sign); texts and bytes view static memory.
std::vector<RoundTrip> RoundTripCases(const DriverTestContext& context);

// Checks that `read` is the value `row` wrote (not NULL).
void ExpectSameValue(const RoundTrip& row, const Value& read, bool decimal_exact);

// Connects to the context's database (a test whose server is missing is
// skipped) and disconnects after the test.
class DriverSuiteTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Drops `table` and creates it with `columns` of the context's types.
  void CreateTable(const std::string& table, const std::vector<Column>& columns);
  // Inserts one row through a prepared statement with typed parameters.
  void InsertRow(const std::string& table, const std::vector<std::pair<std::string, Value>>& row);

  std::unique_ptr<DriverTestContext> context_;
  bool context_set_up_ = false;
  TConnection connection_;
};

// The test name of a context: its name.
std::string ContextTestName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_DB_DRIVER_SUITE_FIXTURE_H_
