// The Firebird driver's factory: the classic ISC API of libfbclient.so.2
// (unless a library location is configured). An empty host name opens the
// database file through the embedded engine; otherwise the client connects
// to the server at host and port.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_BACKEND_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_BACKEND_H_

#include <memory>
#include <string>

#include "db/backend.h"

namespace brixa {

std::unique_ptr<Backend> MakeFirebirdBackend(const std::string& protocol);

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_BACKEND_H_
