// The comparison of a database's schema version with the version this
// program creates. A version text is split at "." like the custom protocol
// form; only the first two parts are compared, byte for byte. The backup
// asks it of its source database, the restore of a backup file; each
// reports a refusal in its own words.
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

// The lines that report a backup whose version record holds
// `backup_version` that BrixaRestore cannot restore; empty when it can.
// The same rule as CheckDatabaseVersion: exactly three parts, the first two
// equal to DbVersion's.
std::vector<std::string> CheckBackupVersion(const std::string& backup_version);

}  // namespace brixa

#endif  // BRIXA_ENGINE_VERSION_CHECK_H_
