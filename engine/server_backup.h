// The backup of a server database into a new SQLite file: the opening phase
// (connections, version check, status record) and the copy of every
// application table inside one transaction, written under a temporary name
// and renamed to BackupFileName when complete.
#ifndef BRIXA_ENGINE_SERVER_BACKUP_H_
#define BRIXA_ENGINE_SERVER_BACKUP_H_

namespace brixa {

// Backs up the source database configured on SourceConnection into
// BackupFileName. Failures of the opening phase are printed and give false;
// errors of the copy phase propagate (the temporary file is removed first).
// Returns true when the backup file was produced.
bool BackupServerDatabase();

}  // namespace brixa

#endif  // BRIXA_ENGINE_SERVER_BACKUP_H_
