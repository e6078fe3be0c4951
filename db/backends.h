// The drivers' factories, one per client library. Each is defined in its
// driver's folder; `protocol` is the driver protocol name being connected
// (FreeTDS reads the TDS version from it).
#ifndef BRIXA_DB_BACKENDS_H_
#define BRIXA_DB_BACKENDS_H_

#include <memory>
#include <string>

#include "db/backend.h"

namespace brixa {

std::unique_ptr<Backend> MakeSqliteBackend(const std::string& protocol);
std::unique_ptr<Backend> MakePostgresqlBackend(const std::string& protocol);
std::unique_ptr<Backend> MakeMysqlBackend(const std::string& protocol);
std::unique_ptr<Backend> MakeFreeTdsBackend(const std::string& protocol);
std::unique_ptr<Backend> MakeFirebirdBackend(const std::string& protocol);

}  // namespace brixa

#endif  // BRIXA_DB_BACKENDS_H_
