// What BrixaRestore prints of the check of a backup file (engine/
// backup_check.h): the file, one line per application table with its rows,
// the version, what is wrong, and a last line that says whether this
// program can restore the backup.
#ifndef BRIXA_APP_CHECK_REPORT_H_
#define BRIXA_APP_CHECK_REPORT_H_

#include <string>
#include <vector>

#include "engine/backup_check.h"

namespace brixa {

// The last line of the report of a backup that cannot be restored.
extern const char kCannotRestore[];

// The lines, without line feeds; a message of several lines continues on
// lines that begin with a blank. In order: "Check backup file: " and
// `path`; the warnings; "<table>: <n> rows" per table counted; with `verbose` a
// line when the optional table mp3 is not in the backup; "Database
// version: " and the version when one was read; the problems; then
// "OK: BrixaRestore can restore this backup.", or, while SQLite's check of
// the file still runs (BackupCheck::pages), "OK so far: SQLite checks the
// backup's pages while it is restored.", or kCannotRestore.
std::vector<std::string> CheckReportLines(const std::string& path, const BackupCheck& check,
                                          bool verbose);

}  // namespace brixa

#endif  // BRIXA_APP_CHECK_REPORT_H_
