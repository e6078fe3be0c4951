/*
 * Turns SQL on one database file into plain C++ values and back into SQL on another. Queries go
 * through FileRows, which FileValue narrows to a single text, and other statements go through
 * ExecuteOnFile; both turn a SQLite failure into an exception that names the path. ReadFileSchema
 * and ReadFileSettings return copies, so CreateCopiedSchema, which opens and closes a connection
 * of its own, needs nothing of the source. EmptyTables takes the same entry list but works on the
 * caller's connection.
 */
#include "db/sqlite/sqlite_file_schema.h"

#include "db/sqlite/sqlite_error.h"
#include "util/error.h"

namespace brixa {

namespace {

// Quoted for a message.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

SqliteHandle OpenSqliteFile(const SqliteApi& api, const std::string& path) {
  sqlite3* db = nullptr;
  int rc = api.open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // SQLite usually hands out a connection even when opening fails, so it gets its owner before the
  // check: the error text can still be read from it, and the throw releases it.
  SqliteHandle handle(db, {&api});
  if (rc != SQLITE_OK) {
    throw DatabaseError("cannot open " + Quoted(path) + ": " + SqliteErrorText(api, db, rc));
  }
  return handle;
}

void ExecuteOnFile(const SqliteApi& api, sqlite3* db, const std::string& path,
                   const std::string& sql, int* code) {
  char* message = nullptr;
  int rc = api.exec(db, sql.c_str(), nullptr, nullptr, &message);
  // Copied before the free, as the exception below needs the text; SQLite may leave the message
  // null.
  std::string text = message != nullptr ? message : api.errstr(rc);
  api.free(message);
  // Set before the throw, so a caller that catches the exception can still tell the failures apart
  // by code.
  if (code != nullptr) *code = rc;
  if (rc != SQLITE_OK) throw DatabaseError(Quoted(path) + ": " + text + " (in: " + sql + ")");
}

std::vector<std::vector<std::string>> FileRows(const SqliteApi& api, sqlite3* db,
                                           const std::string& path, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = api.prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
  SqliteStatementHandle statement(raw, {&api});
  std::vector<std::vector<std::string>> rows;
  // Lets a prepared statement enter the loop; a failed prepare skips it and reaches the same error
  // check as a failed step.
  if (rc == SQLITE_OK) rc = SQLITE_ROW;
  while (rc == SQLITE_ROW && (rc = api.step(raw)) == SQLITE_ROW) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < api.column_count(raw); ++i) {
      const unsigned char* text = api.column_text(raw, i);
      row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
  }
  if (rc != SQLITE_DONE) {
    throw DatabaseError("cannot read " + Quoted(path) + ": " + SqliteErrorText(api, db, rc));
  }
  return rows;
}

std::string FileValue(const SqliteApi& api, sqlite3* db, const std::string& path,
                   const std::string& sql) {
  auto rows = FileRows(api, db, path, sql);
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

std::vector<SchemaEntry> ReadFileSchema(const SqliteApi& api, sqlite3* db, const std::string& path) {
  std::vector<SchemaEntry> schema;
  // The underscore is escaped because LIKE takes a bare one for any character: a user's table
  // "sqlitedata" would otherwise be left out as internal. Triggers come last since they may stand
  // on views as well as tables.
  for (auto& row : FileRows(api, db, path,
                        "SELECT type, name, tbl_name, sql FROM sqlite_schema"
                        " WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                        " ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1"
                        " WHEN 'view' THEN 2 ELSE 3 END, rowid")) {
    schema.push_back({row[0], row[1], row[2], row[3]});
  }
  return schema;
}

FileSettings ReadFileSettings(const SqliteApi& api, sqlite3* db, const std::string& path) {
  auto number = [&](const char* pragma) {
    // The leading zero makes an empty answer read as 0, where stoll would throw; "4096" becomes
    // "04096", still 4096 in base ten.
    return std::stoll("0" + FileValue(api, db, path, std::string("PRAGMA ") + pragma));
  };
  FileSettings settings;
  settings.page_size = number("page_size");
  settings.encoding = FileValue(api, db, path, "PRAGMA encoding");
  settings.auto_vacuum = number("auto_vacuum");
  settings.user_version = number("user_version");
  settings.application_id = number("application_id");
  settings.wal = FileValue(api, db, path, "PRAGMA journal_mode") == "wal";
  return settings;
}

// Does not apply settings.wal: the file is left in rollback-journal mode.
void CreateCopiedSchema(const SqliteApi& api, const std::string& path,
                        const FileSettings& settings, const std::vector<SchemaEntry>& schema) {
  SqliteHandle db = OpenSqliteFile(api, path);
  // Settings that only an empty file takes. The file is thrown away on any
  // failure and synced before it is renamed: no journal on disk, no syncs.
  ExecuteOnFile(api, db.get(), path,
          "PRAGMA page_size = " + std::to_string(settings.page_size) + "; PRAGMA encoding = '" +
              settings.encoding + "'; PRAGMA auto_vacuum = " +
              std::to_string(settings.auto_vacuum) +
              "; PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; BEGIN");
  for (const SchemaEntry& entry : schema) ExecuteOnFile(api, db.get(), path, entry.sql);
  ExecuteOnFile(api, db.get(), path,
          "PRAGMA user_version = " + std::to_string(settings.user_version) +
              "; PRAGMA application_id = " + std::to_string(settings.application_id) + "; COMMIT");
  // Released first, so that the handle does not close it a second time; closing by hand lets a
  // failure be reported.
  if (api.close_v2(db.release()) != SQLITE_OK) {
    throw DatabaseError("cannot close " + Quoted(path));
  }
}

// Runs as one batch: a failing DELETE stops it before COMMIT, leaving the transaction open on the
// caller's connection.
void EmptyTables(const SqliteApi& api, sqlite3* db, const std::string& path,
                 const std::vector<SchemaEntry>& schema) {
  std::string sql = "BEGIN;";
  for (const SchemaEntry& entry : schema) {
    if (entry.type != "table") continue;
    std::string quoted;
    // Doubles quotes inside the name: a"b becomes "a""b" in the statement.
    for (char c : entry.name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    sql += " DELETE FROM \"" + quoted + "\";";
  }
  // ReadFileSchema leaves this table out, and it exists only once an AUTOINCREMENT table was made;
  // an unconditional DELETE would fail the batch elsewhere.
  if (!FileValue(api, db, path, "SELECT name FROM sqlite_schema WHERE name = 'sqlite_sequence'")
           .empty()) {
    sql += " DELETE FROM sqlite_sequence;";
  }
  ExecuteOnFile(api, db, path, sql + " COMMIT");
}

}  // namespace brixa
