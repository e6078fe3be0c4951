// The restore of a checked backup into the application's database: the one
// place where BrixaRestore hands the work over to the engine's restore.
#ifndef BRIXA_APP_RESTORE_RUN_H_
#define BRIXA_APP_RESTORE_RUN_H_

#include "app/restore_options.h"
#include "engine/backup_check.h"
#include "engine/early_target_connection.h"

namespace brixa {

// Restores the backup `options.backup_file`, which `check` found
// restorable, into the application's database, for which SourceConnection
// and SourceKind are configured from its INI file (not yet connected);
// `options` carries --replace and --dry-run. Prints what it does. Returns
// true when the database was restored (with --dry-run: when it would have
// been); false when it was left unchanged (a refusal, printed). SQLite's
// check of the file, when `check` left it running, is waited for before
// the commit; the damage it finds is printed in place of any other error.
// Errors of the restore propagate after the database's transaction is
// rolled back. `early`, when given, has been connecting the database
// while the backup was checked.
bool RunRestore(const RestoreOptions& options, const BackupCheck& check,
                EarlyTargetConnection* early = nullptr);

}  // namespace brixa

#endif  // BRIXA_APP_RESTORE_RUN_H_
