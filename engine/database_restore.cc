#include "engine/database_restore.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "db/connection.h"
#include "db/database_objects.h"
#include "db/sqlite/sqlite_uri.h"
#include "engine/early_target_connection.h"
#include "engine/sqlite_target.h"
#include "util/error.h"
#include "util/message_lines.h"

namespace brixa {

namespace {

void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::printf("%s\n", IndentContinuationLines(line).c_str());
  std::fflush(stdout);
}

// Connects `connection`, or waits for `early` to have connected it; on
// failure prints the lines (never the password) and returns false.
bool ConnectOrReport(TConnection& connection, const char* what,
                     EarlyTargetConnection* early = nullptr) {
  try {
    if (early != nullptr && early->started()) {
      early->Wait();
    } else {
      connection.Connect();
    }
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

void PrintResult(const RestoreResult& result, const RestoreRequest& request) {
  long long rows = 0;
  for (const RestoredTable& table : result.tables) rows += table.rows;
  std::printf("%s: %zu tables, %lld rows.\n",
              request.dry_run ? "Dry run passed, rolled back" : "Restored", result.tables.size(),
              rows);
  std::fflush(stdout);
}

// The end of a dry run that found values the target cannot hold.
void PrintRefused(const RestoreResult& result) {
  const std::string count = std::to_string(result.refused);
  if (result.listing_stopped) {
    PrintLines({"Error: the dry run stopped listing after " + count +
                " values; the rows after them were not judged."});
  }
  PrintLines({"Dry run failed, rolled back: the database cannot hold " +
              std::string(result.listing_stopped ? "at least " : "") + count +
              (result.refused == 1 ? " value" : " values") +
              " of the backup; nothing was written."});
}

// The target's refusal (printed) or nothing: `checked` is the session
// whose rows and version decide.
bool TargetAccepted(Session& backup, Session& checked, const std::string& backup_version,
                    const std::vector<std::string>& tables, const RestoreRequest& request,
                    TargetColumns* columns = nullptr) {
  Refusal refusal =
      CheckTarget(backup, checked, backup_version, tables, request.replace, columns);
  if (refusal.empty()) return true;
  PrintLines(refusal);
  return false;
}

// Writes the tables, prints what the restore or dry run found, and
// returns whether it passed: false for a dry run that found values the
// target cannot hold.
bool Write(Session& backup, Session& written, const std::vector<std::string>& tables,
           const RestoreRequest& request, const TargetColumns& columns = {}) {
  RestoreReport report;
  if (request.verbose) report.table = PrintTable;
  size_t told = 0;
  report.refused = [&told](const std::string& message) {
    PrintLines({"Error: " + message});
    ++told;
  };
  RestoreResult result;
  try {
    result = WriteTables(backup, written, tables, request, report, columns);
  } catch (const std::exception&) {
    if (told > 0) {
      PrintLines({"Error: the dry run stopped at the error below; the rows after it were not "
                  "judged."});
    }
    throw;
  }
  if (result.refused > 0) {
    PrintRefused(result);
    return false;
  }
  PrintResult(result, request);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A SQLite target: the old file (when there is one) is checked first, then
// held while a new one is written beside it and put in its place. The
// check reads the old file before it is held: our own connection to it
// must be closed before the hold begins. What another program writes in
// between is kept with the old file.
bool RestoreSqliteFile(Session& backup, TConnection& target, const std::string& backup_version,
                       const std::vector<std::string>& tables, const RestoreRequest& request) {
  ConnectionSettings& settings = target.settings();
  const std::string path = settings.database;
  if (FileExists(path)) {
    if (!ConnectOrReport(target, "target database")) return false;
    const bool accepted = TargetAccepted(backup, target.SessionSpeaking(dkSQLite), backup_version,
                                         tables, request);
    target.Disconnect();
    if (!accepted) return false;
  }
  SqliteTargetReplacement replacement(path);
  settings.database = replacement.new_file_path();
  if (!ConnectOrReport(target, "new database file")) return false;
  const bool passed = Write(backup, target.SessionSpeaking(dkSQLite), tables, request);
  target.Disconnect();
  settings.database = path;
  if (!passed) return false;
  if (request.dry_run) {
    replacement.Check();
    return true;
  }
  const std::string kept = replacement.Commit();
  if (!kept.empty()) {
    std::printf("The database before the restore is kept as \"%s\".\n", kept.c_str());
  }
  return true;
}

}  // namespace

bool RestoreDatabase(const std::string& backup_file, const std::string& backup_version,
                     DatabaseKind target_kind, const RestoreRequest& request,
                     EarlyTargetConnection* early) {
  // Sybase (Adaptive Server, TDS 5.0) is not written into: through
  // DB-Library a value reaches it only inside the statement's text (it
  // has no sp_executesql, and DB-Library sends no parameters with a
  // language command), where a literal of more than 16 KB turns into a
  // text value and longer texts and images need WRITETEXT by text pointer.
  if (target_kind != dkSQLite && target_kind != dkMySQL && target_kind != dkPostgreSQL &&
      target_kind != dkFirebird && target_kind != dkMsSQL && target_kind != dkFreeTdsMsSQL) {
    PrintLines({std::string("Error: BrixaRestore does not restore into a ") +
                    DisplayName(target_kind) + " database!",
                " The backup is a SQLite database: \"man BrixaRestore\" tells how to move its"
                " rows there by hand.",
                " The database was not touched."});
    return false;
  }
  TConnection& backup = BackupConnection();
  backup.settings().protocol = "sqlite-3";
  // Read as any reader reads it, never written: no journal appears beside
  // it.
  backup.settings().database = ReadOnlySqliteUri(backup_file, ReadOnlyOpen::kLocked);
  PrepareConnection(backup);
  if (!ConnectOrReport(backup, "backup file")) return false;

  TConnection& target = SourceConnection();
  if (early == nullptr || !early->started()) PrepareTargetConnection(target);
  Session& backup_session = backup.SessionSpeaking(dkSQLite);
  const std::vector<std::string> tables = RestoreOrder(backup_session);
  if (target_kind == dkSQLite) {
    return RestoreSqliteFile(backup_session, target, backup_version, tables, request);
  }
  if (!ConnectOrReport(target, "target database", early)) return false;
  Session& session = target.SessionSpeaking(target_kind);
  TargetColumns columns;
  if (!TargetAccepted(backup_session, session, backup_version, tables, request, &columns)) {
    return false;
  }
  return Write(backup_session, session, tables, request, columns);
}

}  // namespace brixa
