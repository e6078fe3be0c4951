// The replacement of a SQLite target database file by a restore
// (db/sqlite/sqlite_file_replacement.h): where the target does not exist
// (the disk was lost) or holds no schema, the new file gets the
// application's schema as a backup file does (CreateSchema; "mp3" as
// Mp3TablePresent says), with no rows.
#ifndef BRIXA_ENGINE_SQLITE_TARGET_H_
#define BRIXA_ENGINE_SQLITE_TARGET_H_

#include <string>

#include "db/sqlite/sqlite_file_replacement.h"

namespace brixa {

class SqliteTargetReplacement final : public SqliteFileReplacement {
 public:
  explicit SqliteTargetReplacement(const std::string& target_path);
};

}  // namespace brixa

#endif  // BRIXA_ENGINE_SQLITE_TARGET_H_
