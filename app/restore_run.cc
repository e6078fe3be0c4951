#include "app/restore_run.h"

#include <exception>
#include <iostream>

#include "app/check_report.h"
#include "app/run_state.h"
#include "engine/database_restore.h"

namespace brixa {

namespace {

// Prints the damage that SQLite's check of the backup found, if it found
// any (waiting for its verdict); true when it did.
bool ReportedDamage(const BackupCheck& check) {
  if (check.pages == nullptr || check.pages->Problem().empty()) return false;
  std::cout << check.pages->Problem() << "\n" << kCannotRestore << std::endl;
  return true;
}

}  // namespace

bool RunRestore(const RestoreOptions& options, const BackupCheck& check,
                EarlyTargetConnection* early) {
  RestoreRequest request;
  request.replace = options.replace;
  request.dry_run = options.dry_run;
  request.verbose = options.verbose;
  request.pages = check.pages.get();
  bool restored = false;
  try {
    restored = RestoreDatabase(options.backup_file, check.version, SourceKind, request, early);
  } catch (const std::exception&) {
    // A damaged file explains whatever went wrong while reading it.
    if (ReportedDamage(check)) return false;
    throw;
  }
  if (!restored) ReportedDamage(check);
  return restored;
}

}  // namespace brixa
