#include "engine/sqlite_backup.h"

namespace brixa {

bool BackupSqliteDatabase() { return false; }

}  // namespace brixa
