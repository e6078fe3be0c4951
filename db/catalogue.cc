/*
 * Passes both questions to the open session after checking its dialect.
 */
#include "db/catalogue.h"

#include "db/connection.h"
#include "db/query.h"

namespace brixa {

bool TableExists(TQuery& query, const std::string& table, DatabaseKind kind) {
  return query.connection().SessionSpeaking(kind).TableExists(table);
}

bool FieldExists(TQuery& query, const std::string& table, const std::string& column) {
  Session& session = query.connection().SessionSpeaking(dkSQLite);
  // A missing table gives false before HasColumn is asked about it.
  return session.TableExists(table) && session.HasColumn(table, column);
}

}  // namespace brixa
