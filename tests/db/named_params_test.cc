/*
 * Runs RewriteNamedParams over a table of statements and checks the rewritten SQL together with
 * the names it collects. Quoted text, comments, double colons, := and names starting with a digit
 * must come through unchanged.
 */
#include "db/named_params.h"

#include <gtest/gtest.h>

namespace brixa {
namespace {

// The index counts from 0 and the markers from 1, so index 0 gives $1.
std::string Dollar(int index, const std::string&) { return "$" + std::to_string(index + 1); }

TEST(NamedParamsTest, RewritesOnlyRealParameters) {
  using Names = std::vector<std::string>;
  const struct {
    const char* text;
    const char* sql;
    // One entry for each marker in order, so a repeated :A is listed twice.
    Names names;
  } rows[] = {
      {"SELECT * FROM t WHERE a LIKE :Like1", "SELECT * FROM t WHERE a LIKE $1", {"Like1"}},
      {"UPDATE t SET a=:A, b=:b_2 WHERE id=:A", "UPDATE t SET a=$1, b=$2 WHERE id=$3",
       {"A", "b_2", "A"}},
      {"SELECT ':x', \":y\", `:z`, [:w] FROM t", "SELECT ':x', \":y\", `:z`, [:w] FROM t", {}},
      {"SELECT 'it''s :x', :y", "SELECT 'it''s :x', $1", {"y"}},
      {"SELECT a::text, :p", "SELECT a::text, $1", {"p"}},
      {"SELECT 1 -- :c\n, :d", "SELECT 1 -- :c\n, $1", {"d"}},
      {"SELECT /* :c */ :d", "SELECT /* :c */ $1", {"d"}},
      {"SELECT '12:30', :1, a := 2", "SELECT '12:30', :1, a := 2", {}},
      {"WHERE a=:x\nAND b=:y", "WHERE a=$1\nAND b=$2", {"x", "y"}},
      {"SELECT 'unclosed :x", "SELECT 'unclosed :x", {}},
  };
  for (const auto& row : rows) {
    RewrittenStatement result = RewriteNamedParams(row.text, Dollar);
    EXPECT_EQ(result.sql, row.sql) << row.text;
    EXPECT_EQ(result.names, row.names) << row.text;
  }
}

}  // namespace
}  // namespace brixa
