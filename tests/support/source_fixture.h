// A source database holding the whole application schema in a server's own
// dialect, filled with rows that exercise the backup's rules, and the values
// the backup file must hold for them. The rows are generated from the
// column declarations, so every table gets:
//   - ID 1000: every column set (non-ASCII text, characters outside the
//     BMP, BLOBs with zero bytes, dates and date-times with milliseconds);
//   - ID 1001: IDGUID NULL and every nullable column NULL (the backup gives
//     them their declared default, or NULL), NOT NULL columns set.
// `param` also holds the version record (ID 999, ParNr 1). `adr` has a column
// the backup lacks, and column names reach the server in another case than
// the backup's (lower case on PostgreSQL, upper case on Firebird and for
// one MariaDB table).
#ifndef BRIXA_TESTS_SUPPORT_SOURCE_FIXTURE_H_
#define BRIXA_TESTS_SUPPORT_SOURCE_FIXTURE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/database_kind.h"

namespace brixa::testing {

// A column as its definition line declares it.
struct DeclaredColumn {
  std::string name;
  std::string type;        // upper case, without the length: "INTEGER", "VARCHAR"...
  int length = 0;          // VARCHAR(n)
  bool not_null = false;
  bool primary_key = false;
  std::optional<int64_t> default_value;
};

// The columns of an application table, from its definition.
std::vector<DeclaredColumn> DeclaredColumns(const std::string& table);

// A value as the backup file must hold it (SQLite storage classes).
struct Cell {
  enum class Kind { kNull, kInteger, kReal, kText, kBlob, kAnyGuid } kind = Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string text;  // text or blob bytes

  bool operator==(const Cell&) const = default;
};
std::string Describe(const Cell& cell);

struct SourceDialect {
  std::string name;
  DatabaseKind kind;
  // The server's column type for a declared column.
  std::string (*column_type)(const DeclaredColumn& column);
  // The identifier as the DDL and INSERTs spell it (quoted, in the case the
  // dialect stores it).
  std::string (*quote)(const std::string& table, const std::string& identifier);
  std::string create_suffix;
  // Makes the key column "ID" take the next number when an insert leaves it
  // out, as the application's databases do.
  std::string identity;
  // The statement that lets INSERTs into the quoted table give "ID" their
  // own values (`on`) or not; nullptr when they always may.
  std::string (*explicit_ids)(const std::string& quoted_table, bool on) = nullptr;
};

const SourceDialect& PostgresqlDialect();
const SourceDialect& MariadbDialect();
const SourceDialect& FirebirdDialect();
// SQL Server's, as the TDS test peer takes it (DATETIME as datetime2(3)).
const SourceDialect& MssqlDialect();

// `table`'s name as the dialect's DDL and statements spell it.
std::string QuotedTableName(const SourceDialect& dialect, const std::string& table);
// The definitions of `columns` of `table` in the dialect, comma-separated,
// as they stand between the parentheses of its CREATE TABLE.
std::string ColumnDefinitions(const SourceDialect& dialect, const std::string& table,
                              const std::vector<DeclaredColumn>& columns);

// The version record's text that the fixture writes.
inline constexpr char kFixtureVersion[] = "V4.3.25000";

// Creates every application table (mp3 only when `with_mp3`) through
// `session` and fills it; commits what it writes.
void BuildSourceDatabase(Session& session, const SourceDialect& dialect, bool with_mp3);

// The rows the backup must hold for `table`, keyed by ID, each a vector of
// cells in the backup table's column order (DeclaredColumns). The status
// record of `param` (ParNr 8) is not included.
std::vector<std::pair<int64_t, std::vector<Cell>>> ExpectedRows(const std::string& table);

// Runs `sql` through `session` (each statement its own; errors throw).
void ExecuteAll(Session& session, const std::vector<std::string>& statements);

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_SOURCE_FIXTURE_H_
