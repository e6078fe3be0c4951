// The run state: process-wide values written once, in the order of the run
// sequence, and read by the later steps. The layers below the driver are
// handed what they need of it; DbConnectionString, which the database layer
// reads when it prepares a connection, lives with the connections
// (db/database_objects.h).
#ifndef BRIXA_APP_RUN_STATE_H_
#define BRIXA_APP_RUN_STATE_H_

#include <cstdint>
#include <string>

#include "db/database_kind.h"
#include "db/database_objects.h"

namespace brixa {

extern bool Verbose;
extern std::string IniFileName;
extern DatabaseKind SourceKind;
extern std::string BackupFileName;
extern int32_t KeepCount;

// Puts every value back to its start (tests).
void ResetRunState();

}  // namespace brixa

#endif  // BRIXA_APP_RUN_STATE_H_
