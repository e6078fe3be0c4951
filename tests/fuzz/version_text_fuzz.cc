// The version text of a source database or a backup: its split at "." and
// the checks against the version this program understands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/version_check.h"
#include "schema/db_version.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brixa;
  const std::string text = fuzz::AsText(data, size);
  std::vector<std::string> parts = SplitVersion(text);
  size_t total = 0;
  for (const std::string& part : parts) total += part.size();
  fuzz::Expect(total <= text.size(), "parts longer than the text");
  std::vector<std::string> lines = CheckDatabaseVersion(text);
  // The program's own version is always accepted.
  fuzz::Expect(CheckDatabaseVersion(DbVersion).empty(), "the own version refused");
  // The backup and the restore accept by one rule.
  fuzz::Expect(CheckBackupVersion(text).empty() == lines.empty(),
               "the backup and the restore disagree");
  for (const std::string& line : lines) {
    fuzz::Expect(line.size() <= 2 * text.size() + 400, "a report line out of proportion");
  }
  return 0;
}
