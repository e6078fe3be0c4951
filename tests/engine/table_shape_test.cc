// When two shapes of a table count as alike: names and declared types with
// ASCII case ignored, order of columns and indexes not counted, everything
// else exactly.
#include "engine/table_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brixa {
namespace {

// A column is given as name, declared type, NOT NULL, default and place in the primary key, with 0
// for a column outside it. The default is SQL text, so '0' and no default differ, and a string
// keeps its quotes. An index is given as name, uniqueness and its columns in order.
const TableShape kExpected = {
    {
        {"ID", "INTEGER", true, std::nullopt, 1},
        {"Bezeichnung", "VARCHAR(100)", true, std::nullopt, 0},
        {"Status", "INTEGER", false, "0", 0},
    },
    {
        {"t_Bezeichnung_IX", false, {"Bezeichnung"}},
        {"t_Status_Bezeichnung_IX", true, {"Status", "Bezeichnung"}},
    },
};

// Each case compares a found shape with kExpected and lists the exact messages in order; an empty
// list means alike. Indexes are matched by name, so the same columns under another name give two
// messages, one for the missing index and one for the extra one. Within an index the order of
// columns does count: (Bezeichnung,Status) is reported against (Status,Bezeichnung).
TEST(TableShapeTest, Differences) {
  const struct {
    const char* name;
    TableShape found;
    std::vector<std::string> expected;
  } kCases[] = {
      {"the same", kExpected, {}},
      {"other letter case, other order",
       {{
            {"status", "integer", false, "0", 0},
            {"id", "Integer", true, std::nullopt, 1},
            {"BEZEICHNUNG", "varchar(100)", true, std::nullopt, 0},
        },
        {
            {"T_STATUS_BEZEICHNUNG_IX", true, {"status", "bezeichnung"}},
            {"t_bezeichnung_ix", false, {"BEZEICHNUNG"}},
        }},
       {}},
      {"constraints and defaults",
       {{
            {"ID", "INTEGER", false, std::nullopt, 0},
            {"Bezeichnung", "VARCHAR(100)", true, "'x'", 0},
            {"Status", "INTEGER", false, "1", 0},
        },
        kExpected.indexes},
       {"column ID is INTEGER, not INTEGER NOT NULL PRIMARY KEY",
        "column Bezeichnung is VARCHAR(100) NOT NULL DEFAULT 'x', not VARCHAR(100) NOT NULL",
        "column Status is INTEGER DEFAULT 1, not INTEGER DEFAULT 0"}},
      {"indexes: columns in another order, uniqueness",
       {kExpected.columns,
        {
            {"t_Bezeichnung_IX", true, {"Bezeichnung"}},
            {"t_Status_Bezeichnung_IX", true, {"Bezeichnung", "Status"}},
        }},
       {"index t_Bezeichnung_IX is unique",
        "index t_Status_Bezeichnung_IX is over (Bezeichnung,Status), not over "
        "(Status,Bezeichnung)"}},
      {"an index of the same columns under another name",
       {kExpected.columns,
        {
            {"t_Bezeichnung_IX", false, {"Bezeichnung"}},
            {"t_Status_IX", true, {"Status", "Bezeichnung"}},
        }},
       {"index t_Status_Bezeichnung_IX is missing", "index t_Status_IX is not the application's"}},
  };
  for (const auto& c : kCases) {
    // The expected shape goes first, since the messages read "is found, not expected".
    EXPECT_EQ(ShapeDifferences(kExpected, c.found), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace brixa
