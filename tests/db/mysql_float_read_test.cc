// FLOAT values read back whole by a statement with and without parameters:
// the server's text form of a FLOAT has six digits only (16777217 shows as
// 16777200), so rows must not come through it.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "tests/db/mysql_test_util.h"
#include "tests/support/servers.h"

namespace brixa {
namespace {

TEST(MysqlFloatReadTest, FloatsKeepEveryDigit) {
  BRIXA_REQUIRE_SERVER(testing::Server::kMariaDB, info);
  testing::MysqlTestDatabase database(info);
  std::unique_ptr<Session> session = database.Connect();
  session->ExecuteDirect("CREATE TABLE f (id INT PRIMARY KEY, v FLOAT)");
  // Each source text and the double of the float's shortest text.
  const struct {
    const char* text;
    double expected;
  } kRows[] = {
      {"123456.789", 123456.79},  {"16777217", 16777216.0},     {"3.4028234e38", 3.4028235e38},
      {"1.17549435e-38", 1.1754944e-38}, {"-0.1", -0.1},       {"7654321", 7654321.0},
  };
  for (size_t i = 0; i < std::size(kRows); ++i) {
    session->ExecuteDirect("INSERT INTO f VALUES (" + std::to_string(i) + ", " + kRows[i].text +
                           ")");
  }
  const std::string kQueries[] = {"SELECT id, v FROM f ORDER BY id",
                                  "SELECT id, v FROM f WHERE id >= ? ORDER BY id"};
  for (const std::string& sql : kQueries) {
    const bool with_parameter = sql.find('?') != std::string::npos;
    std::unique_ptr<Statement> statement =
        session->Prepare(sql, with_parameter ? std::vector<std::string>{"id"}
                                             : std::vector<std::string>{});
    if (with_parameter) statement->Bind(0, Value::Integer(0));
    std::unique_ptr<Cursor> rows = statement->Open();
    for (const auto& row : kRows) {
      ASSERT_TRUE(rows->Fetch()) << sql;
      const Value value = rows->Get(1);
      ASSERT_EQ(value.kind, Value::Kind::kFloat) << sql << ": " << row.text;
      EXPECT_EQ(value.real, row.expected) << sql << ": " << row.text;
    }
    EXPECT_FALSE(rows->Fetch()) << sql;
  }
}

}  // namespace
}  // namespace brixa
