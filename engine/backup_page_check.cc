/*
 * Runs SQLite's integrity check on a background thread and turns its rows into one message. The
 * constructor starts Run, which alone writes problem_; Problem joins the thread before reading it,
 * so the two need no lock.
 */
#include "engine/backup_page_check.h"

#include <string>
#include <vector>

#include "db/backend.h"
#include "db/connection.h"
#include "db/sqlite/sqlite_uri.h"
#include "util/error.h"
#include "util/message_lines.h"

namespace brixa {

namespace {

// How many of SQLite's findings the message names.
constexpr int kFindings = 10;

}  // namespace

BackupPageCheck::BackupPageCheck(const std::string& path)
    : path_(path), thread_([this] { Run(); }, ThreadPriority::kBackground) {}

const std::string& BackupPageCheck::Problem() {
  thread_.Join();
  return problem_;
}

void BackupPageCheck::Run() {
  std::vector<std::string> findings;
  try {
    TConnection connection;
    connection.settings().protocol = "sqlite-3";
    connection.settings().database = ReadOnlySqliteUri(path_, ReadOnlyOpen::kImmutable);
    connection.Connect();
    std::unique_ptr<Statement> statement = connection.session().Prepare(
        "PRAGMA integrity_check(" + std::to_string(kFindings) + ")", {});
    std::unique_ptr<Cursor> cursor = statement->Open();
    while (cursor->Fetch()) findings.push_back(ValueAsText(cursor->Get(0)));
  } catch (const std::exception& error) {
    // Replaces rows already fetched, so the message names only the reason reading failed; catching
    // here also keeps the exception from leaving Run.
    findings.assign(1, error.what());
  }
  // A passing check yields the single row "ok"; no row at all counts as damage too.
  if (findings.size() == 1 && findings[0] == "ok") return;
  std::string message = "Error: the backup file is damaged!";
  for (const std::string& finding : findings) message += "\n" + finding;
  problem_ = IndentContinuationLines(message);
}

}  // namespace brixa
