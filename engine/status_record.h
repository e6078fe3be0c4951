// The status record in the source database: the row of `param` with ParNr 8
// that says whether a backup started (1), finished (2) or was refused or
// failed (3), when, and with which messages.
#ifndef BRIXA_ENGINE_STATUS_RECORD_H_
#define BRIXA_ENGINE_STATUS_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "db/database_kind.h"

namespace brixa {

class TConnection;

inline constexpr int32_t kStatusStarted = 1;
inline constexpr int32_t kStatusFinished = 2;
inline constexpr int32_t kStatusFailed = 3;

// Writes the status record through a query of its own on `source` (the
// source connection, open; `source_kind` its database kind). `lines`, when
// given, become ValMemo, each followed by a line feed; without lines
// ValMemo becomes NULL. ValFloat gets the current local time as a day
// number. A source without a table `param` is reported on standard output
// and otherwise ignored; any other error of the database layer reaches the
// caller.
void WriteBackupStatus(TConnection& source, DatabaseKind source_kind, int32_t code,
                       const std::vector<std::string>* lines);

}  // namespace brixa

#endif  // BRIXA_ENGINE_STATUS_RECORD_H_
