/*
 * Builds the version texts for display; a schema version with fewer than two dots comes back
 * unmasked.
 */
#include "app/program_version.h"

#include "schema/db_version.h"

namespace brixa {

std::string ProgramVersion() { return "V" BRIXA_VERSION; }

std::string MaskedDbVersion() {
  std::string version = DbVersion;
  size_t first = version.find('.');
  if (first == std::string::npos) return version;
  size_t second = version.find('.', first + 1);
  if (second == std::string::npos) return version;
  size_t third_end = version.find('.', second + 1);
  return version.substr(0, second + 1) + "xxxxx" +
         (third_end == std::string::npos ? std::string() : version.substr(third_end));
}

}  // namespace brixa
