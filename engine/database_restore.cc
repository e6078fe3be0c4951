#include "engine/database_restore.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "db/connection.h"
#include "db/database_objects.h"
#include "engine/sqlite_target.h"
#include "util/error.h"
#include "util/message_lines.h"

namespace brixa {

namespace {

void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::printf("%s\n", IndentContinuationLines(line).c_str());
  std::fflush(stdout);
}

// Connects `connection`; on failure prints the lines (never the password)
// and returns false.
bool ConnectOrReport(TConnection& connection, const char* what) {
  try {
    connection.Connect();
    return true;
  } catch (const Error& error) {
    const ConnectionSettings& s = connection.settings();
    PrintLines({std::string("Error: cannot connect to the ") + what + "!",
                " " + s.protocol + ":" + s.host_name + ":" + std::to_string(s.port) + ":" + s.user,
                std::string(" ") + error.what()});
    return false;
  }
}

void PrintTable(const RestoredTable& table) {
  std::printf("%s: %lld rows, %.2f s\n", table.table.c_str(),
              static_cast<long long>(table.rows), table.seconds);
  std::fflush(stdout);
}

void PrintResult(const std::vector<RestoredTable>& restored, const RestoreRequest& request) {
  long long rows = 0;
  for (const RestoredTable& table : restored) rows += table.rows;
  std::printf("%s: %zu tables, %lld rows.\n",
              request.dry_run ? "Dry run passed, rolled back" : "Restored", restored.size(), rows);
  std::fflush(stdout);
}

// The restore proper, once both connections are open: `checked` is the
// session whose rows and version decide (the target itself, or a SQLite
// target's old file), `written` the one the rows go to.
bool RestoreInto(Session& backup, Session& checked, Session& written,
                 const std::string& backup_version, const RestoreRequest& request,
                 bool check_target) {
  const std::vector<std::string> tables = RestoreOrder(backup);
  if (check_target) {
    Refusal refusal = CheckTarget(backup, checked, backup_version, tables, request.replace);
    if (!refusal.empty()) {
      PrintLines(refusal);
      return false;
    }
  }
  std::vector<RestoredTable> restored =
      WriteTables(backup, written, tables, request,
                  request.verbose ? PrintTable : std::function<void(const RestoredTable&)>());
  PrintResult(restored, request);
  return true;
}

}  // namespace

bool RestoreDatabase(const std::string& backup_file, const std::string& backup_version,
                     DatabaseKind target_kind, const RestoreRequest& request) {
  TConnection& backup = BackupConnection();
  backup.settings().protocol = "sqlite-3";
  backup.settings().database = backup_file;
  PrepareConnection(backup);
  if (!ConnectOrReport(backup, "backup file")) return false;

  TConnection& target = SourceConnection();
  ConnectionSettings& settings = target.settings();
  settings.protocol = DriverProtocolName(settings.protocol);
  PrepareConnection(target);
  Session& backup_session = backup.SessionSpeaking(dkSQLite);

  if (target_kind != dkSQLite) {
    if (!ConnectOrReport(target, "target database")) return false;
    Session& session = target.SessionSpeaking(target_kind);
    return RestoreInto(backup_session, session, session, backup_version, request, true);
  }

  // A SQLite target: the old file is checked (when there is one), a new
  // one written beside it.
  const std::string path = settings.database;
  SqliteTargetReplacement replacement(path);
  std::optional<bool> done;
  if (replacement.has_old_file()) {
    if (!ConnectOrReport(target, "target database")) return false;
    Session& old_file = target.SessionSpeaking(dkSQLite);
    TConnection fresh;
    fresh.settings() = settings;
    fresh.settings().database = replacement.new_file_path();
    PrepareConnection(fresh);
    if (!ConnectOrReport(fresh, "new database file")) return false;
    done = RestoreInto(backup_session, old_file, fresh.SessionSpeaking(dkSQLite), backup_version,
                       request, true);
    fresh.Disconnect();
    target.Disconnect();
  } else {
    settings.database = replacement.new_file_path();
    if (!ConnectOrReport(target, "new database file")) return false;
    Session& fresh = target.SessionSpeaking(dkSQLite);
    done = RestoreInto(backup_session, fresh, fresh, backup_version, request, false);
    target.Disconnect();
  }
  if (!*done) return false;
  if (request.dry_run) {
    replacement.Check();
    return true;
  }
  const std::string kept = replacement.Commit();
  if (!kept.empty()) std::printf("The database before the restore is kept as \"%s\".\n", kept.c_str());
  return true;
}

}  // namespace brixa
