// Index creation in the SQLite backup file: one index per request of a
// table definition, named after the table and its columns, created only
// when the table and every column of the index exist.
#ifndef BRIXA_SCHEMA_CREATE_INDEX_H_
#define BRIXA_SCHEMA_CREATE_INDEX_H_

#include <string>

namespace brixa {

class TQuery;

// The name of the index of `table_name` over `column_list` (commas, no
// blanks): table_name + "_" + the columns joined by "_" + "_IX", every blank
// turned into "_". Example: ("adr", "ID_ID,Bezeichnung") gives
// "adr_ID_ID_Bezeichnung_IX".
std::string IndexName(const std::string& table_name, const std::string& column_list);

// Creates the index over `column_list` (column names separated by commas;
// blanks are ignored) on `table_name` unless an index of that name exists,
// as a unique index when `unique` is set. When the table or one of the
// columns does not exist (FieldExists), nothing is executed and nothing is
// reported. Otherwise the statement of `query` becomes the two lines
//   "CREATE [UNIQUE ]INDEX IF NOT EXISTS "
//   "<name> ON <table_name>(<columns>);"
// and is executed; it stays in `query` afterwards. Errors of the database
// layer reach the caller.
void CreateIndex(TQuery& query, const std::string& table_name, const std::string& column_list,
                 bool unique);

}  // namespace brixa

#endif  // BRIXA_SCHEMA_CREATE_INDEX_H_
