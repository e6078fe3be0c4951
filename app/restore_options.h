// The command line of BrixaRestore:
//   BrixaRestore [-i INI-FILE] [-v] [--replace] [--dry-run] BACKUP-FILE
//   BrixaRestore --check [-v] BACKUP-FILE
//   BrixaRestore -h | -? | --help
// Each option is one parameter, spelled as listed in restore_options.cc
// (no letter groups, no "--name=value"); "-i" takes the next parameter as
// its value, whatever it looks like. "--" ends the options: what follows is
// the backup file even when it begins with "-". Of a repeated option the
// last counts.
#ifndef BRIXA_APP_RESTORE_OPTIONS_H_
#define BRIXA_APP_RESTORE_OPTIONS_H_

#include <string>
#include <vector>

namespace brixa {

struct RestoreOptions {
  bool help = false;
  bool verbose = false;
  bool check = false;
  bool replace = false;
  bool dry_run = false;
  bool ini_given = false;
  std::string ini_file;     // the value of -i
  std::string backup_file;  // as given, relative to the working directory
};

// Parses `parameters` (the program name excluded) into *options. Returns ""
// when they are accepted, otherwise the first line of the message that
// refuses them ("Error: ..."; RestoreOptionsHint follows it). An unknown
// option is refused even beside a help option; with a help option, the
// backup file and the combinations are not required.
std::string ParseRestoreOptions(const std::vector<std::string>& parameters,
                                RestoreOptions* options);

// The line after a refusal: " Try \"BrixaRestore --help\"."
std::string RestoreOptionsHint();

}  // namespace brixa

#endif  // BRIXA_APP_RESTORE_OPTIONS_H_
