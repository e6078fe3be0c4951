/*
 * Runs the CREATE TABLE text of a definition and builds its indexes, either at once or later
 * through CreateTableIndexes. Both ways share one helper, so a table filled first gets the same
 * indexes.
 */
#include "schema/create_table.h"

#include "db/query.h"
#include "schema/create_index.h"
#include "schema/table_definitions.h"
#include "util/error.h"

namespace brixa {

namespace {

void CreateIndexes(TQuery& query, const TableDefinition& definition) {
  for (const IndexRequest& request : definition.index_requests) {
    CreateIndex(query, definition.name, request.columns, request.unique);
  }
}

}  // namespace

void CreateAppTable(TQuery& query, const TableDefinition& definition, bool with_indexes) {
  query.ClearSQL();
  for (const char* line : definition.lines) query.AddSQL(line);
  // The table must be there before CreateIndexes: CreateIndex silently skips an index whose
  // columns it cannot find.
  query.ExecSQL();
  if (with_indexes) CreateIndexes(query, definition);
}

void CreateMp3Table(TConnection& connection, bool with_indexes) {
  const TableDefinition* definition = FindTableDefinition("mp3");
  if (definition == nullptr) throw Error("Error", "no definition of the table mp3");
  // A query of its own leaves the statement of the caller's query alone.
  TQuery query(connection);
  CreateAppTable(query, *definition, with_indexes);
}

void CreateTableIndexes(TQuery& query, const std::string& table) {
  const TableDefinition* definition = FindTableDefinition(table);
  if (definition != nullptr) CreateIndexes(query, *definition);
}

}  // namespace brixa
