// The comparison of a source database's schema version with the version
// this program creates. A version text is split at "." like the custom
// protocol form; only the first two parts are compared, byte for byte.
#ifndef BRIXA_ENGINE_VERSION_CHECK_H_
#define BRIXA_ENGINE_VERSION_CHECK_H_

#include <string>
#include <vector>

namespace brixa {

// The parts of a version text: "V4.3.26100" gives "V4", "3", "26100".
std::vector<std::string> SplitVersion(const std::string& text);

// The lines that report a source version `database_version` (the text of
// the version record) that this program cannot back up; empty when it can.
// Both the "wrong database version" and the refusal lines come from here,
// without the shared hint line that the caller adds.
std::vector<std::string> CheckDatabaseVersion(const std::string& database_version);

}  // namespace brixa

#endif  // BRIXA_ENGINE_VERSION_CHECK_H_
