// SQL Server's identity columns: which column of a table the server
// numbers, and setting that numbering past the IDs a restore wrote
// (Session::ContinueNumbering).
//
// A table has at most one identity column. Its current value moves on by
// itself when a row is written with a larger explicit value (SET
// IDENTITY_INSERT ON), never back; DBCC CHECKIDENT (t, RESEED, n) sets it
// to n. The next number is then n + increment, except on a table that has
// had no row since it was created (sys.identity_columns.last_value is
// NULL), whose next number is n itself.
#ifndef BRIXA_DB_FREETDS_FREETDS_NUMBERING_H_
#define BRIXA_DB_FREETDS_FREETDS_NUMBERING_H_

#include <cstdint>
#include <optional>
#include <string>

namespace brixa {

class FreeTdsSession;

struct FreeTdsIdentity {
  std::string column;  // empty: the table has no identity column
  int64_t increment = 1;
  std::optional<int64_t> last;  // nothing when no row was ever numbered
};

// The identity column of `table` (as the application spells it) on
// `session`, a SQL Server session, from sys.identity_columns. Throws
// DatabaseError.
FreeTdsIdentity ReadFreeTdsIdentity(FreeTdsSession& session, const std::string& table);

// The n of DBCC CHECKIDENT's RESEED after which the identity `identity`
// gives `next` to the next row.
int64_t FreeTdsReseedValue(const FreeTdsIdentity& identity, int64_t next);

// Sets the identity of `table` on `session` so that the next row gets the
// largest value of `id_column` + the increment, or 1 in an empty table,
// when `id_column` is the table's identity column; any other column is
// left alone. Runs in the write transaction when one is open. Throws
// DatabaseError (a missing table or column, a login without the right to
// run DBCC CHECKIDENT: the table's owner, db_owner or db_ddladmin).
void ContinueFreeTdsNumbering(FreeTdsSession& session, const std::string& table,
                              const std::string& id_column);

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_NUMBERING_H_
