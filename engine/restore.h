// Putting a backup file back into the application's database (the
// target), all or nothing. The target is checked first: every table of the
// backup is there, every column of the backup's tables too, its version
// record follows the version rule, and its application tables hold no rows
// unless replacing them was asked for. Then, in one write transaction of
// the target, every table of the backup is written in the backup's copy
// order ("param" first, "mp3" last) with every row and its ID; the rows the
// target holds are deleted first when replacing (its version and status
// records in "param", rows 1 and 8, always), numbering continues past the
// restored IDs, and every table's rows are counted before the commit. A dry
// run does all of it and rolls back; where a restore stops at the first
// value the target cannot hold, a dry run goes on and names every such
// value (engine/table_restore.h).
#ifndef BRIXA_ENGINE_RESTORE_H_
#define BRIXA_ENGINE_RESTORE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/backend.h"

namespace brixa {

class BackupPageCheck;
class Session;

struct RestoreRequest {
  bool replace = false;  // delete the rows the target holds
  bool dry_run = false;  // roll back instead of committing
  bool verbose = false;  // one line per table written
  // SQLite's check of the backup file, still running, or null: its
  // verdict is waited for before anything is committed.
  BackupPageCheck* pages = nullptr;
};

// One table as restored.
struct RestoredTable {
  std::string table;
  int64_t rows = 0;
  double seconds = 0;
};

// Why a target is not restored into, as message lines ("Error: ..." and
// lines beginning with a blank); empty when it may be.
using Refusal = std::vector<std::string>;

// The tables of the backup on `backup` (a session on the backup file) in
// the order they are restored.
std::vector<std::string> RestoreOrder(Session& backup);

// The columns of the target's tables, by table, as the check read them:
// the writing of the same session uses them again, since a restore changes
// no schema.
using TargetColumns = std::map<std::string, std::vector<ColumnInfo>>;

// Checks the target on `target` against the backup on `backup` (its
// version `backup_version`, its tables `tables`): what keeps it from being
// restored into (see above). The columns of the target's tables go into
// `*columns` when it is given. Errors of the database layer reach the
// caller.
Refusal CheckTarget(Session& backup, Session& target, const std::string& backup_version,
                    const std::vector<std::string>& tables, bool replace,
                    TargetColumns* columns = nullptr);

// What WriteTables tells as it goes; either may be empty.
struct RestoreReport {
  // After each table written.
  std::function<void(const RestoredTable&)> table;
  // A dry run: each value the target cannot hold, as a restore's error
  // names it ("cannot restore table \"T\", row ID N: reason").
  std::function<void(const std::string&)> refused;
};

struct RestoreResult {
  // The tables written, in order; a dry run that found values the target
  // cannot hold counts the rows of the others.
  std::vector<RestoredTable> tables;
  // A dry run: how many values the target cannot hold were told, and
  // whether the listing stopped at RefusedValues::kMaxListed, leaving the
  // rows after the last one unjudged.
  size_t refused = 0;
  bool listing_stopped = false;
};

// Writes `tables` from `backup` into `target` inside one write transaction
// of `target` and commits it (rolls it back for a dry run), telling
// `report` as it goes. Throws DatabaseError naming the table (and the
// row's ID where it is known) with the server's reason, or saying that the
// backup file is damaged (request.pages); the transaction is rolled back
// first, so the target stays as it was. A dry run throws only where it
// cannot go on (a failure whose row is not known, a lost connection): the
// values it told before stand.
// `columns` are those of `target`'s tables that CheckTarget read on the
// same session; the others are read as they are needed.
RestoreResult WriteTables(Session& backup, Session& target, const std::vector<std::string>& tables,
                          const RestoreRequest& request, const RestoreReport& report,
                          const TargetColumns& columns = {});

}  // namespace brixa

#endif  // BRIXA_ENGINE_RESTORE_H_
