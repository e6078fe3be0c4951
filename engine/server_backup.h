// The backup of a server database into a new SQLite file: the opening phase
// (connections, version check, status record) and the copy of every
// application table inside one transaction, written under a temporary name
// and renamed to the backup file's name when complete.
#ifndef BRIXA_ENGINE_SERVER_BACKUP_H_
#define BRIXA_ENGINE_SERVER_BACKUP_H_

#include <string>

#include "db/database_kind.h"

namespace brixa {

// Backs up the source database configured on SourceConnection (of
// `source_kind`) into `backup_file_name`; with `verbose` each table's name
// is printed before it is copied. Failures of the opening phase are printed
// and give false; errors of the copy phase propagate (the temporary file is
// removed first). Returns true when the backup file was produced; nothing
// happens for an empty `backup_file_name`.
bool BackupServerDatabase(const std::string& backup_file_name, DatabaseKind source_kind,
                          bool verbose);

}  // namespace brixa

#endif  // BRIXA_ENGINE_SERVER_BACKUP_H_
