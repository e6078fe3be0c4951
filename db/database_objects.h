// The process-wide connections and query objects: created at start-up,
// before the application object, and released at shutdown.
#ifndef BRIXA_DB_DATABASE_OBJECTS_H_
#define BRIXA_DB_DATABASE_OBJECTS_H_

namespace brixa {

class TConnection;
class TQuery;

// Creates the two connections with their initial settings (client code page
// "UTF8", empty library location) and their query objects.
void StartupDatabaseObjects();
// Releases the queries, then disconnects and releases the source connection,
// then the backup connection.
void ShutdownDatabaseObjects();

TConnection& SourceConnection();
TConnection& BackupConnection();
TQuery& SourceQuery();
TQuery& BackupQuery();

}  // namespace brixa

#endif  // BRIXA_DB_DATABASE_OBJECTS_H_
