// The PostgreSQL driver's factory: sessions through libpq, loaded at run
// time (libpq.so.5 unless a library location is configured).
#ifndef BRIXA_DB_POSTGRESQL_POSTGRESQL_BACKEND_H_
#define BRIXA_DB_POSTGRESQL_POSTGRESQL_BACKEND_H_

#include <memory>
#include <string>

#include "db/backend.h"

namespace brixa {

std::unique_ptr<Backend> MakePostgresqlBackend(const std::string& protocol);

}  // namespace brixa

#endif  // BRIXA_DB_POSTGRESQL_POSTGRESQL_BACKEND_H_
