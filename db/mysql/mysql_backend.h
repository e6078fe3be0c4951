// The MySQL/MariaDB driver's factory and its default client library names:
// the versioned libmysqlclient and libmariadbclient names from the newest
// down, then MariaDB Connector/C as Debian ships it.
#ifndef BRIXA_DB_MYSQL_MYSQL_BACKEND_H_
#define BRIXA_DB_MYSQL_MYSQL_BACKEND_H_

#include <memory>
#include <string>

#include "db/backend.h"

namespace brixa {

std::unique_ptr<Backend> MakeMysqlBackend(const std::string& protocol);

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_BACKEND_H_
