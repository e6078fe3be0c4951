#include "schema/create_table.h"

#include "db/query.h"
#include "schema/create_index.h"
#include "schema/table_definitions.h"
#include "util/error.h"

namespace brixa {

void CreateAppTable(TQuery& query, const TableDefinition& definition) {
  query.ClearSQL();
  for (const char* line : definition.lines) query.AddSQL(line);
  query.ExecSQL();
  for (const IndexRequest& request : definition.index_requests) {
    CreateIndex(query, definition.name, request.columns, request.unique);
  }
}

void CreateMp3Table(TConnection& connection) {
  const TableDefinition* definition = FindTableDefinition("mp3");
  if (definition == nullptr) throw Error("Error", "no definition of the table mp3");
  TQuery query(connection);
  CreateAppTable(query, *definition);
}

}  // namespace brixa
