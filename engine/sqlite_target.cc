#include "engine/sqlite_target.h"

#include "db/connection.h"
#include "db/query.h"
#include "schema/create_schema.h"

namespace brixa {

namespace {

// Creates the application's schema in the empty file at `path`, through
// the database layer as a backup file gets it.
void CreateApplicationSchema(const std::string& path) {
  TConnection connection;
  connection.settings().protocol = "sqlite-3";
  connection.settings().database = path;
  connection.Connect();
  {
    TQuery query(connection);
    connection.ExecuteDirect("PRAGMA journal_mode = MEMORY");
    connection.ExecuteDirect("PRAGMA synchronous = OFF");
    connection.ExecuteDirect("BEGIN EXCLUSIVE TRANSACTION");
    CreateSchema(query);
    connection.ExecuteDirect("COMMIT");
  }
  connection.Disconnect();
}

}  // namespace

SqliteTargetReplacement::SqliteTargetReplacement(const std::string& target_path)
    : SqliteFileReplacement(target_path, CreateApplicationSchema) {}

}  // namespace brixa
