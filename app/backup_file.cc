#include "app/backup_file.h"

namespace brixa {

void PrepareBackupFile(const std::string&, const std::string&) {}
void DeleteOldBackups() {}

}  // namespace brixa
