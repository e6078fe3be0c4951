/*
 * Builds the report as a list of lines and prints nothing itself. The closing line is picked by
 * testing restorable before pages, so a refused backup gets kCannotRestore even while its page
 * check is still running.
 */
#include "app/check_report.h"

#include "util/message_lines.h"

namespace brixa {

const char kCannotRestore[] = "Error: BrixaRestore cannot restore this backup.";

std::vector<std::string> CheckReportLines(const std::string& path, const BackupCheck& check,
                                          bool verbose) {
  std::vector<std::string> lines;
  lines.push_back(IndentContinuationLines("Check backup file: " + path));
  // Unlike the path above, these messages go in as they are, so one with line breaks must already
  // have its continuation lines indented.
  lines.insert(lines.end(), check.warnings.begin(), check.warnings.end());
  for (const TableCount& table : check.tables) {
    // An empty table still gets its line, "name: 0 rows".
    if (table.rows < 0) continue;  // not counted
    lines.push_back(table.table + ": " + std::to_string(table.rows) +
                    (table.rows == 1 ? " row" : " rows"));
  }
  if (verbose && check.sound && !check.mp3_present) {
    lines.push_back("The optional table mp3 is not in the backup.");
  }
  if (!check.version.empty()) lines.push_back("Database version: " + check.version);
  lines.insert(lines.end(), check.problems.begin(), check.problems.end());
  if (!check.restorable) {
    lines.push_back(kCannotRestore);
  } else if (check.pages != nullptr) {
    lines.push_back("OK so far: SQLite checks the backup's pages while it is restored.");
  } else {
    lines.push_back("OK: BrixaRestore can restore this backup.");
  }
  return lines;
}

}  // namespace brixa
