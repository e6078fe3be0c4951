#include "engine/server_backup.h"

namespace brixa {

bool BackupServerDatabase() { return false; }

}  // namespace brixa
