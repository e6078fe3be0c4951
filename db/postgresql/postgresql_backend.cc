// Placeholder until the driver lands: reports that it is missing.
#include "db/backends.h"

namespace brixa {

std::unique_ptr<Backend> MakePostgresqlBackend(const std::string&) { return nullptr; }

}  // namespace brixa
