// The Firebird driver's session: one attachment through the classic ISC
// API, statements with "?" parameters bound through an input XSQLDA, and
// cursors that fetch row by row (the client buffers a bounded batch).
//
// Transactions: outside a read snapshot every statement runs in a
// transaction of its own that is committed at once (a cursor reads in a
// read-committed read-only transaction committed when the cursor closes; a
// procedure or a statement with RETURNING opened as a cursor commits before
// its one row is handed out).
// Inside a snapshot every read uses the one read-only concurrency
// transaction until EndReadSnapshot; writes still commit on their own.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_SESSION_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_SESSION_H_

#include <memory>
#include <string>

#include "db/backend.h"
#include "db/firebird/firebird_api.h"

namespace brixa {

// The database string that isc_attach_database receives: "host/port:path"
// ("host:path" when the port is 0) for a server, the plain path when the
// host is empty (the embedded engine opens the file itself).
std::string FirebirdDatabaseString(const std::string& host, int port, const std::string& database);

// The database parameter buffer: user, password, client character set
// (always UTF8: text inside the program is UTF-8), and the role when set.
// Throws DatabaseError for a value longer than 255 bytes.
std::string FirebirdDpb(const std::string& user, const std::string& password,
                        const std::string& role);

// Attaches with `settings` (host, port, database, user, password; the
// properties "RoleName" and "Dialect", names without regard to case).
// Throws DatabaseError with the server's message.
std::unique_ptr<Session> OpenFirebirdSession(std::shared_ptr<const FirebirdApi> api,
                                             const ConnectionSettings& settings);

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_SESSION_H_
