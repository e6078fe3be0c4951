// The reference clean-up of a new schema: every integer reference column of
// the application's fixed reference list, and the column Foto_ID of every
// listed application table that has one, is set to NULL where it holds 0
// (0 stands for "no reference" in the application). The backup file
// declares no foreign keys; nothing is enforced there.
#ifndef BRIXA_SCHEMA_REFERENCE_CLEANUP_H_
#define BRIXA_SCHEMA_REFERENCE_CLEANUP_H_

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brixa {

class TQuery;

// One reference: `child_column` of `child_table` holds the ID of a row of
// `parent_table`.
struct TableReference {
  const char* child_table;
  const char* child_column;
  const char* parent_table;
};

// The application's fixed reference list (93 entries) in the order in which
// the clean-up walks it.
std::span<const TableReference> FixedReferences();

// The (table, column) pairs that ClearZeroReferences treats, in order: the
// fixed list, then (name, "Foto_ID") for every name of SchemaTableNames, in
// list order, except "foto", whose table has a column Foto_ID (FieldExists
// on the database behind `query`). Errors of the catalogue query reach the
// caller.
std::vector<std::pair<std::string, std::string>> ZeroReferenceColumns(TQuery& query);

// Runs ClearZeroReference for every pair of ZeroReferenceColumns, in order.
// Catches nothing: the first failing statement ends the walk (a column of
// the fixed list that does not exist, a NOT NULL column that holds 0), and
// the statements before it stay executed.
void ClearZeroReferences(TQuery& query);

// Sets the statement of `query` to
//   "UPDATE <child_table> SET <child_column>= NULL WHERE <child_column>=0"
// and executes it. Errors reach the caller.
void ClearZeroReference(TQuery& query, const std::string& child_table,
                        const std::string& child_column);

}  // namespace brixa

#endif  // BRIXA_SCHEMA_REFERENCE_CLEANUP_H_
