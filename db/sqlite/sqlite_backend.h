// The SQLite driver's factory: the database setting is the file's path,
// read and written through the system's libsqlite3.
#ifndef BRIXA_DB_SQLITE_SQLITE_BACKEND_H_
#define BRIXA_DB_SQLITE_SQLITE_BACKEND_H_

#include <memory>
#include <string>

#include "db/backend.h"

namespace brixa {

std::unique_ptr<Backend> MakeSqliteBackend(const std::string& protocol);

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_BACKEND_H_
