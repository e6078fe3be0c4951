#include "engine/version_check.h"

#include "db/custom_form.h"
#include "schema/create_schema.h"

namespace brixa {

std::vector<std::string> SplitVersion(const std::string& text) {
  return SplitDelimitedFields(text, '.');
}

std::vector<std::string> CheckDatabaseVersion(const std::string& database_version) {
  std::vector<std::string> database = SplitVersion(database_version);
  if (database.size() != 3) return {"Error: wrong database version!"};
  std::vector<std::string> program = SplitVersion(DbVersion);
  if (database[0] == program[0] && database[1] == program[1]) return {};
  return {
      "Error: this database cannot backup with this BrixaBackup program!",
      " database version: " + database[0] + "." + database[1] + " <> BrixaBackup version " +
          program[0] + "." + program[1],
      " please update this program \"BrixaBackup\".",
  };
}

}  // namespace brixa
