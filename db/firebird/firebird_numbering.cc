/*
 * Moves the generators behind a table's ID column past the largest ID present.
 * ContinueFirebirdNumbering reads the row count and the largest ID, then looks up the identity
 * generator and those used by insert triggers in the catalogue, and restarts them with a value
 * that FirebirdRestartValue fits to the server's version. The statements all go through the
 * caller's session, so they see rows its open write transaction has written but not committed.
 */
#include "db/firebird/firebird_numbering.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "db/backend.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

// A name in double quotes, inner quotes doubled: a dialect 3 identifier
// exactly as the catalogue holds it.
std::string QuoteName(const std::string& name) { return QuotedIdentifier(name, '"'); }

// Catalogue names are CHAR columns, padded with blanks.
std::string TrimmedName(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Trigger types that fire before an insert: BEFORE INSERT alone, and with
// UPDATE, with DELETE, with both (rdb$triggers.rdb$trigger_type).
constexpr char kGeneratorsOfInsertTriggers[] =
    "SELECT DISTINCT d.rdb$depended_on_name, g.rdb$generator_increment FROM rdb$triggers t "
    "JOIN rdb$dependencies d ON d.rdb$dependent_name = t.rdb$trigger_name "
    "AND d.rdb$dependent_type = 2 AND d.rdb$depended_on_type = 14 "
    "JOIN rdb$generators g ON g.rdb$generator_name = d.rdb$depended_on_name "
    "WHERE t.rdb$relation_name = ? AND t.rdb$trigger_type IN (1, 17, 25, 113) "
    "AND COALESCE(t.rdb$trigger_inactive, 0) = 0";

// The inner join drops a column whose rdb$generator_name is NULL, so a column that is no identity
// column gives no row and the caller's loop does nothing.
constexpr char kIdentityGenerator[] =
    "SELECT g.rdb$generator_increment FROM rdb$relation_fields f "
    "JOIN rdb$generators g ON g.rdb$generator_name = f.rdb$generator_name "
    "WHERE f.rdb$relation_name = ? AND f.rdb$field_name = ?";

// The rows of `sql` with its parameters bound to `texts`, each value as
// text ("" for NULL).
std::vector<std::vector<std::string>> Rows(Session& session, const std::string& sql,
                                           const std::vector<std::string>& texts) {
  // The names only supply the right count: a Firebird session ignores them and binds by place.
  std::unique_ptr<Statement> statement =
      session.Prepare(sql, std::vector<std::string>(texts.size(), "name"));
  for (size_t i = 0; i < texts.size(); ++i) {
    statement->Bind(static_cast<int>(i), Value::Text(texts[i]));
  }
  std::unique_ptr<Cursor> cursor = statement->Open();
  const int columns = static_cast<int>(cursor->Columns().size());
  std::vector<std::vector<std::string>> rows;
  while (cursor->Fetch()) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < columns; ++i) row.push_back(ValueAsText(cursor->Get(i)));
  }
  return rows;
}

// The integer that `sql` (no parameters) gives in its first row, or
// `otherwise` for NULL or no row.
int64_t Integer(Session& session, const std::string& sql, int64_t otherwise) {
  std::unique_ptr<Statement> statement = session.Prepare(sql, {});
  std::unique_ptr<Cursor> cursor = statement->Open();
  if (!cursor->Fetch()) return otherwise;
  const Value value = cursor->Get(0);
  if (value.is_null()) return otherwise;
  return std::strtoll(ValueAsText(value).c_str(), nullptr, 10);
}

}  // namespace

// For a current value of 100 and an increment of 5, version 3 needs 100 and version 4 needs 105;
// the next number is 105 on both.
int64_t FirebirdRestartValue(int major_version, int64_t current, int64_t increment) {
  return major_version >= 4 ? current + increment : current;
}

int ReadFirebirdMajorVersion(Session& session) {
  std::unique_ptr<Statement> statement = session.Prepare(
      "SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM rdb$database", {});
  std::unique_ptr<Cursor> cursor = statement->Open();
  const std::string version = cursor->Fetch() ? ValueAsText(cursor->Get(0)) : std::string();
  // atoi stops at the first dot. No row or a NULL leaves an empty text, which gives 0 and is
  // refused below, so callers can rely on a positive number.
  const int major = std::atoi(version.c_str());
  if (major <= 0) throw DatabaseError("Firebird: cannot read the server's version");
  return major;
}

void ContinueFirebirdNumbering(Session& session, int major_version, const std::string& table,
                               const std::string& id_column) {
  const std::string quoted_table = session.QuoteTableName(table);
  const std::string quoted_column = QuoteName(AsciiUpper(id_column));
  // Also the check that the table and the column exist.
  const std::string largest_sql =
      "SELECT MAX(" + quoted_column + ") FROM " + quoted_table;
  // Emptiness is asked for separately because MAX gives NULL for an empty table, which Integer
  // turns into 0, and a table may really hold 0 as its largest ID.
  const bool empty = Integer(session, "SELECT COUNT(*) FROM " + quoted_table, 0) == 0;
  const int64_t largest = Integer(session, largest_sql, 0);

  for (const auto& row :
       Rows(session, kIdentityGenerator, {AsciiUpper(table), AsciiUpper(id_column)})) {
    const int64_t increment = std::strtoll(row[0].c_str(), nullptr, 10);
    // For an empty table the value is chosen so that current + increment is 1: an increment of 10
    // gives -9, restarted with -9 on version 3 and with 1 on version 4. Unlike the trigger
    // generators below, this one may also move back, as it serves this column alone.
    const int64_t current = empty ? 1 - increment : largest;
    session.ExecuteDirect("ALTER TABLE " + quoted_table + " ALTER COLUMN " + quoted_column +
                          " RESTART WITH " +
                          std::to_string(FirebirdRestartValue(major_version, current, increment)));
  }

  for (const auto& row : Rows(session, kGeneratorsOfInsertTriggers, {AsciiUpper(table)})) {
    // The padding must go before quoting, since blanks inside the quotes would belong to the name.
    // The case stays as the catalogue has it.
    const std::string generator = QuoteName(TrimmedName(row[0]));
    // A step of 0 reads the generator without using up a number.
    const int64_t current =
        Integer(session, "SELECT GEN_ID(" + generator + ", 0) FROM rdb$database", 0);
    if (current >= largest) continue;
    // With a largest ID of 500 and an increment of 1, a generator standing at 200 is restarted
    // with 500 on version 3 and 501 on version 4, so 501 comes next.
    const int64_t increment = std::strtoll(row[1].c_str(), nullptr, 10);
    session.ExecuteDirect("ALTER SEQUENCE " + generator + " RESTART WITH " +
                          std::to_string(FirebirdRestartValue(major_version, largest, increment)));
  }
}

}  // namespace brixa
