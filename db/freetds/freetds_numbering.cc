/*
 * Reads a table's identity column from the server's catalog and reseeds it to follow the largest
 * ID stored. ContinueFreeTdsNumbering reads the identity first, because the next number and the
 * reseed value depend on its increment and on whether a row was ever numbered.
 */
#include "db/freetds/freetds_numbering.h"

#include <memory>

#include "db/freetds/freetds_session.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

// seed_value, increment_value and last_value are sql_variant: cast to
// bigint, which every integer type of an identity fits (decimal(p, 0)
// identities beyond bigint are not numbered here).
constexpr char kIdentityColumn[] =
    "SELECT name, CAST(increment_value AS bigint), CAST(last_value AS bigint) "
    "FROM sys.identity_columns WHERE object_id = OBJECT_ID(@table)";

}  // namespace

FreeTdsIdentity ReadFreeTdsIdentity(FreeTdsSession& session, const std::string& table) {
  std::unique_ptr<Statement> statement = session.Prepare(kIdentityColumn, {"table"});
  // OBJECT_ID parses its argument as a name, so the brackets keep a dot inside the table name from
  // splitting it.
  statement->Bind(0, Value::Text(session.QuoteTableName(table)));
  std::unique_ptr<Cursor> cursor = statement->Open();
  FreeTdsIdentity identity;
  if (!cursor->Fetch()) return identity;
  identity.column = ValueAsText(cursor->Get(0));
  const Value increment = cursor->Get(1);
  if (!increment.is_null()) identity.increment = ValueAsInteger(increment);
  const Value last = cursor->Get(2);
  if (!last.is_null()) identity.last = ValueAsInteger(last);
  while (cursor->Fetch()) {
  }
  return identity;
}

// With increment 5 and largest ID 40, next is 45: the reseed value is 40 after earlier numbering,
// but 45 on a table never numbered.
int64_t FreeTdsReseedValue(const FreeTdsIdentity& identity, int64_t next) {
  return identity.last ? next - identity.increment : next;
}

void ContinueFreeTdsNumbering(FreeTdsSession& session, const std::string& table,
                              const std::string& id_column) {
  const FreeTdsIdentity identity = ReadFreeTdsIdentity(session, table);
  if (identity.column.empty() || !AsciiEqualIgnoreCase(identity.column, id_column)) return;
  const std::string quoted_table = session.QuoteTableName(table);
  const std::optional<int64_t> largest = session.QueryInteger(
      "SELECT MAX(" + FreeTdsQuotedName(identity.column) + ") FROM " + quoted_table);
  // With increment 1, an emptied table whose last number was 17 is reseeded to 0 and a new one to
  // 1; both go on with 1.
  const int64_t next = largest ? *largest + identity.increment : 1;
  session.ExecuteDirect("DBCC CHECKIDENT (N" + QuotedIdentifier(quoted_table, '\'') +
                        ", RESEED, " + std::to_string(FreeTdsReseedValue(identity, next)) +
                        ")");
}

}  // namespace brixa
