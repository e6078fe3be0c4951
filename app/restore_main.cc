// BrixaRestore's entry: runs the restore or the check once between the
// start-up and the shutdown of the database objects (app/program_entry.h).
#include <string>
#include <vector>

#include "app/brixa_restore.h"
#include "app/program_entry.h"

int main(int argc, char** argv) {
  return brixa::RunProgramEntry(argc, argv, brixa::RunBrixaRestore, brixa::kRestoreNotDone);
}
