// The two catalogue questions: does a table exist, does a table have a
// column. Both are asked of the session of the given query's connection,
// in the dialect of its driver, with statements of their own; the given
// query stays untouched.
#ifndef BRIXA_DB_CATALOGUE_H_
#define BRIXA_DB_CATALOGUE_H_

#include <string>

#include "db/database_kind.h"

namespace brixa {

class TQuery;

// True when the catalogue of the database behind `query`'s connection lists
// `table`; `kind` is that database's kind, which the connection's driver
// must speak (else DatabaseError). The name is a bound parameter. Errors
// reach the caller.
bool TableExists(TQuery& query, const std::string& table, DatabaseKind kind);

// True when the SQLite table exists and has a column named `column` (ASCII
// case ignored). Reads at most one row.
bool FieldExists(TQuery& query, const std::string& table, const std::string& column);

}  // namespace brixa

#endif  // BRIXA_DB_CATALOGUE_H_
