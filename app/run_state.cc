/*
 * Holds the run's process-wide values; ResetRunState repeats the initial values given here and
 * also clears DbConnectionString.
 */
#include "app/run_state.h"

namespace brixa {

bool Verbose = false;
std::string IniFileName;
DatabaseKind SourceKind = dkSQLite;
std::string BackupFileName;
int32_t KeepCount = 0;

void ResetRunState() {
  Verbose = false;
  IniFileName.clear();
  SourceKind = dkSQLite;
  DbConnectionString.clear();
  BackupFileName.clear();
  KeepCount = 0;
}

}  // namespace brixa
