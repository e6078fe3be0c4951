// The program entry: runs the one application object between the start-up
// and the shutdown of the database objects (app/program_entry.h).
#include <string>
#include <vector>

#include "app/brixa_backup.h"
#include "app/program_entry.h"

int main(int argc, char** argv) {
  return brixa::RunProgramEntry(
      argc, argv,
      [](const std::vector<std::string>& parameters) {
        brixa::TBrixaBackup application(parameters);
        application.SetTitle("Brixa Backup");
        return application.Run();
      },
      brixa::kExitNoBackup);
}
