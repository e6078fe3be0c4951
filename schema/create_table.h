// Creation of one application table from its definition: the CREATE TABLE
// statement, then its index requests in order.
#ifndef BRIXA_SCHEMA_CREATE_TABLE_H_
#define BRIXA_SCHEMA_CREATE_TABLE_H_

#include <string>

namespace brixa {

class TConnection;
class TQuery;
struct TableDefinition;

// Replaces the statement of `query` (bound to the SQLite backup file) by the
// definition's lines, unchanged, executes it and then calls CreateIndex for
// each index request in order. A table that exists already is left as it is
// ("IF NOT EXISTS"); its missing indexes are still created. Catches nothing:
// the first failing statement ends the operation with the database layer's
// error, and what was created before stays.
// With `with_indexes` false the table is created without its indexes,
// which CreateTableIndexes builds later.
void CreateAppTable(TQuery& query, const TableDefinition& definition, bool with_indexes = true);

// Creates the optional table "mp3" with its indexes (unless `with_indexes`
// is false), like CreateAppTable, through a query object of its own on
// `connection`; the query is released on every path, and errors reach the
// caller.
void CreateMp3Table(TConnection& connection, bool with_indexes = true);

// Calls CreateIndex for each index request of the definition of the
// application table `table` (lower case), in order; nothing for a name that
// has no definition. Errors reach the caller.
void CreateTableIndexes(TQuery& query, const std::string& table);

}  // namespace brixa

#endif  // BRIXA_SCHEMA_CREATE_TABLE_H_
