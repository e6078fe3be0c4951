#include "app/restore_run.h"

#include <iostream>

namespace brixa {

bool RunRestore(const RestoreOptions&, const BackupCheck&) {
  std::cout << "Error: restoring into a database is not available in this build." << std::endl;
  return false;
}

}  // namespace brixa
