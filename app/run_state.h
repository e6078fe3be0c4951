// The run state: process-wide values written once, in the order of the run
// sequence, and read by the later steps.
#ifndef BRIXA_APP_RUN_STATE_H_
#define BRIXA_APP_RUN_STATE_H_

#include <cstdint>
#include <string>

#include "db/database_kind.h"

namespace brixa {

extern bool Verbose;
extern std::string IniFileName;
extern DatabaseKind SourceKind;
extern std::string DbConnectionString;
extern std::string BackupFileName;
extern int32_t KeepCount;

// Puts every value back to its start (tests).
void ResetRunState();

}  // namespace brixa

#endif  // BRIXA_APP_RUN_STATE_H_
