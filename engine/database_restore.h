// The whole restore of a checked backup file into the application's
// database that SourceConnection is configured for (the target): the
// backup file opened on BackupConnection, the target connected and
// checked, every table written in one transaction (engine/restore.h). A
// SQLite target is not written in place: a new file with the target's
// schema is filled beside it and replaces it once complete
// (engine/sqlite_target.h), the old file kept.
#ifndef BRIXA_ENGINE_DATABASE_RESTORE_H_
#define BRIXA_ENGINE_DATABASE_RESTORE_H_

#include <string>

#include "db/database_kind.h"
#include "engine/restore.h"

namespace brixa {

class EarlyTargetConnection;

// Restores `backup_file` (already checked; its version record holds
// `backup_version`) into the target of kind `target_kind`: SQLite, MySQL,
// PostgreSQL, Firebird or SQL Server (other kinds are refused before
// anything is connected). Refusals and connection failures are printed
// ("Error: ..." lines) and give false, the target untouched; so does a dry
// run that finds values the target cannot hold, each printed as an
// "Error: cannot restore table ..." line, then their number. Errors of the
// copy propagate after the target's transaction is rolled back (a SQLite
// target: its new file removed). Prints one line per table with
// `request.verbose`, and the result. `early`, when it started, has been
// connecting the target meanwhile: its login is waited for in place of a
// connection made here.
bool RestoreDatabase(const std::string& backup_file, const std::string& backup_version,
                     DatabaseKind target_kind, const RestoreRequest& request,
                     EarlyTargetConnection* early = nullptr);

}  // namespace brixa

#endif  // BRIXA_ENGINE_DATABASE_RESTORE_H_
