#include "engine/version_check.h"

#include "db/custom_form.h"
#include "schema/create_schema.h"

namespace brixa {

namespace {

// How a program words a version it refuses.
struct VersionWording {
  const char* malformed;  // the one line for a text without three parts
  const char* refusal;    // the first line for another version
  const char* label;      // what the version compared is the version of
  const char* program;
  const char* advice;     // the last line
};

constexpr VersionWording kBackupWording = {
    "Error: wrong database version!",
    "Error: this database cannot backup with this BrixaBackup program!",
    "database",
    "BrixaBackup",
    " please update this program \"BrixaBackup\".",
};

constexpr VersionWording kRestoreWording = {
    "Error: wrong database version in the backup!",
    "Error: this backup cannot be restored with this BrixaRestore program!",
    "backup",
    "BrixaRestore",
    " please restore it with the BrixaRestore program of the backup's version.",
};

std::vector<std::string> CheckVersion(const std::string& version, const VersionWording& wording) {
  std::vector<std::string> found = SplitVersion(version);
  if (found.size() != 3) return {wording.malformed};
  std::vector<std::string> program = SplitVersion(DbVersion);
  if (found[0] == program[0] && found[1] == program[1]) return {};
  return {
      wording.refusal,
      std::string(" ") + wording.label + " version: " + found[0] + "." + found[1] + " <> " +
          wording.program + " version " + program[0] + "." + program[1],
      wording.advice,
  };
}

}  // namespace

std::vector<std::string> SplitVersion(const std::string& text) {
  return SplitDelimitedFields(text, '.');
}

std::vector<std::string> CheckDatabaseVersion(const std::string& database_version) {
  return CheckVersion(database_version, kBackupWording);
}

std::vector<std::string> CheckBackupVersion(const std::string& backup_version) {
  return CheckVersion(backup_version, kRestoreWording);
}

}  // namespace brixa
