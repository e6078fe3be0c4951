// The process-wide connections and query objects: created at start-up,
// before the application object, and released at shutdown.
#ifndef BRIXA_DB_DATABASE_OBJECTS_H_
#define BRIXA_DB_DATABASE_OBJECTS_H_

#include <string>

namespace brixa {

class TConnection;
class TQuery;

// Creates the two connections with their initial settings (client code page
// "UTF8", empty library location) and their query objects.
void StartupDatabaseObjects();
// Releases the queries, then disconnects and releases the source connection,
// then the backup connection; clears DbConnectionString.
void ShutdownDatabaseObjects();

// The text of the configuration key [DB] "ConnectionString", written by the
// connection settings of the driver and read when a connection is prepared
// (PrepareConnection); empty for a SQLite database or without the key.
extern std::string DbConnectionString;

TConnection& SourceConnection();
TConnection& BackupConnection();
TQuery& SourceQuery();
TQuery& BackupQuery();

}  // namespace brixa

#endif  // BRIXA_DB_DATABASE_OBJECTS_H_
