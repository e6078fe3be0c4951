#include "app/restore_run.h"

#include "app/run_state.h"
#include "engine/database_restore.h"

namespace brixa {

bool RunRestore(const RestoreOptions& options, const BackupCheck& check) {
  RestoreRequest request;
  request.replace = options.replace;
  request.dry_run = options.dry_run;
  request.verbose = options.verbose;
  return RestoreDatabase(options.backup_file, check.version, SourceKind, request);
}

}  // namespace brixa
