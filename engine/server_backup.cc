#include "engine/server_backup.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/database_kind.h"
#include "db/database_objects.h"
#include "db/query.h"
#include "engine/backup_verification.h"
#include "engine/copy_progress.h"
#include "engine/status_record.h"
#include "engine/table_copy.h"
#include "engine/version_check.h"
#include "schema/create_schema.h"
#include "schema/create_table.h"
#include "util/error.h"
#include "util/message_lines.h"
#include "util/temporary_file.h"

namespace brixa {

namespace {

// The page size of a backup file made from a server database.
constexpr int kBackupPageSize = 16384;

const char kHintLine[] = " Check the connection with Brixa and use the same INI file for backup.";

// Prints each line; a server's text inside one may run over several lines,
// which continue with a blank.
void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::printf("%s\n", IndentContinuationLines(line).c_str());
  std::fflush(stdout);
}

// What the whole backup works with.
struct Run {
  std::string backup_file_name;
  DatabaseKind source_kind;
  bool verbose;
};

void WriteStatus(const Run& run, int32_t code, const std::vector<std::string>* lines) {
  WriteBackupStatus(SourceConnection(), run.source_kind, code, lines);
}

// Prints a handled failure of the opening phase and records it in the
// source's status record.
void ReportFailure(const Run& run, const std::vector<std::string>& lines) {
  PrintLines(lines);
  WriteStatus(run, kStatusFailed, &lines);
}

// Step 2 of the opening phase: the driver protocol names.
void SetDriverProtocols() {
  BackupConnection().settings().protocol = "sqlite-3";
  ConnectionSettings& source = SourceConnection().settings();
  source.protocol = DriverProtocolName(source.protocol);
}

// Connects the source; on failure prints the four lines (the password is
// never shown) and returns false.
bool ConnectSource() {
  try {
    SourceConnection().Connect();
    return true;
  } catch (const Error& error) {
    const ConnectionSettings& s = SourceConnection().settings();
    PrintLines({
        "Error: cannot connect to database (SQL-Server)!",
        kHintLine,
        " " + s.protocol + ":" + s.host_name + ":" + std::to_string(s.port) + ":" + s.user,
        std::string(" ") + error.what(),
    });
    return false;
  }
}

// Creates the temporary backup file and connects BackupConnection to it;
// on failure reports the three lines and returns nullptr.
std::unique_ptr<TemporaryFile> ConnectBackup(const Run& run) {
  try {
    auto file = std::make_unique<TemporaryFile>(run.backup_file_name);
    BackupConnection().settings().database = file->path();
    BackupConnection().Connect();
    return file;
  } catch (const Error& error) {
    ReportFailure(run, {"Error: cannot connect to database (SQLite)!", kHintLine,
                   std::string(" ") + error.what()});
    return nullptr;
  }
}

// Reads the source's version record and compares it; reports a refusal and
// returns false.
bool CheckSourceVersion(const Run& run) {
  TQuery& query = SourceQuery();
  query.Close();
  query.SetSQL("SELECT * FROM param WHERE ParNr=1");
  query.Open();
  if (query.IsEmpty()) {
    query.Close();
    ReportFailure(run, {"Error: cannot read the database version!", kHintLine});
    return false;
  }
  std::string version = query.AsText(query.FieldIndex("ValText"));
  query.Close();
  std::vector<std::string> lines = CheckDatabaseVersion(version);
  if (lines.empty()) return true;
  if (lines.size() == 1) lines.push_back(kHintLine);
  ReportFailure(run, lines);
  return false;
}

// Opens the exclusive transaction on the new backup file, with the
// settings under which it is written.
void BeginBackupTransaction(TConnection& backup) {
  // Pages larger than SQLite's 4 KB default, set while the file is still
  // empty: the copy writes, indexes and checks the whole file, and each page
  // costs a call into the kernel whenever it leaves or re-enters SQLite's
  // cache. Readers of the file take its page size from its header.
  backup.ExecuteDirect("PRAGMA page_size = " + std::to_string(kBackupPageSize));
  // The file is temporary: it is thrown away on any failure and synced by
  // TemporaryFile::Commit before it takes its name, so the connection needs
  // neither a journal on disk nor syncs of its own.
  backup.ExecuteDirect("PRAGMA journal_mode = MEMORY");
  backup.ExecuteDirect("PRAGMA synchronous = OFF");
  backup.ExecuteDirect("BEGIN EXCLUSIVE TRANSACTION");
  backup.ExecuteDirect("PRAGMA foreign_keys = off");
  backup.ExecuteDirect("PRAGMA ignore_check_constraints = 1");
}

// Drops old application tables and creates the schema, with "mp3" when the
// source has it; each table's indexes are built once its rows are in.
void CreateBackupSchema(const Run& run, TConnection& backup) {
  const Session& backup_session = backup.SessionSpeaking(dkSQLite);
  const std::vector<std::string>& tables = SchemaTableNames();
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    backup.ExecuteDirect("DROP TABLE IF EXISTS " + backup_session.QuoteTableName(*it));
  }
  SetMp3TablePresent(TableExists(SourceQuery(), "mp3", run.source_kind));
  if (!Mp3TablePresent()) RemoveSchemaTableName("mp3");
  CreateSchema(BackupQuery(), IndexTiming::kAfterRows);
}

// Copies every application table, from the last of the list to the first,
// and builds its indexes; returns the rows copied per table.
std::vector<TableCount> CopyTables(const Run& run, Session& source, TConnection& backup) {
  Session& backup_session = backup.SessionSpeaking(dkSQLite);
  CopyProgressDisplay display;
  std::vector<TableCount> counts;
  const std::vector<std::string>& tables = SchemaTableNames();
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    if (run.verbose) {
      std::printf("%s\n", it->c_str());
      std::fflush(stdout);
    }
    CopiedTable copied = CopyTable(source, backup_session, *it,
                                   [&display](const std::string& t, int64_t n, bool done) {
                                     display.Update(t, n, done);
                                   });
    CreateTableIndexes(BackupQuery(), *it);
    // After the table's rows, before the next table's name.
    if (run.verbose) {
      for (const UnreadDates& unread : copied.unread_dates) {
        std::printf("%s\n", UnreadDatesWarning(*it, unread).c_str());
      }
      std::fflush(stdout);
    }
    counts.push_back({*it, copied.rows});
  }
  return counts;
}

// The copy phase: schema and every table inside one exclusive transaction
// on the backup file `file`, while the source is read in one snapshot;
// then the check of the file, while it is synced.
void CopyDatabase(const Run& run, TemporaryFile& file) {
  TConnection& backup = BackupConnection();
  Session& source_session = SourceConnection().SessionSpeaking(run.source_kind);

  WriteStatus(run, kStatusStarted, nullptr);
  source_session.BeginReadSnapshot();
  BeginBackupTransaction(backup);
  CreateBackupSchema(run, backup);
  std::vector<TableCount> counts = CopyTables(run, source_session, backup);
  SourceQuery().Close();
  BackupQuery().Close();
  source_session.EndReadSnapshot();

  backup.ExecuteDirect("COMMIT TRANSACTION");
  backup.ExecuteDirect("PRAGMA ignore_check_constraints = 0");
  backup.ExecuteDirect("PRAGMA foreign_keys = on");

  file.SyncWhile([&counts] { VerifyBackup(BackupQuery(), counts); });
}

}  // namespace

bool BackupServerDatabase(const std::string& backup_file_name, DatabaseKind source_kind,
                          bool verbose) {
  if (backup_file_name.empty()) return false;
  const Run run{backup_file_name, source_kind, verbose};

  SetDriverProtocols();
  BackupConnection().settings().catalog.clear();
  BackupConnection().settings().database = backup_file_name;
  PrepareConnection(SourceConnection());
  PrepareConnection(BackupConnection());

  if (!ConnectSource()) return false;
  std::unique_ptr<TemporaryFile> file = ConnectBackup(run);
  if (!file) return false;

  try {
    if (!CheckSourceVersion(run)) {
      BackupConnection().Disconnect();
      return false;
    }
    CopyDatabase(run, *file);
    BackupConnection().Disconnect();
    file->Commit();
  } catch (...) {
    // The transaction is rolled back with the connection; the temporary
    // file goes with `file`.
    try {
      BackupConnection().Disconnect();
    } catch (...) {
    }
    throw;
  }

  WriteStatus(run, kStatusFinished, nullptr);
  SourceConnection().Disconnect();
  return true;
}

}  // namespace brixa
