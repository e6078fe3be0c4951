// The schema and header settings of a SQLite database file, read and made
// again in another file, through SQLite's C API on connections of their
// own; every error a DatabaseError naming the file.
#ifndef BRIXA_DB_SQLITE_SQLITE_FILE_SCHEMA_H_
#define BRIXA_DB_SQLITE_SQLITE_FILE_SCHEMA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "db/sqlite/sqlite_api.h"

namespace brixa {

// One entry of sqlite_schema.
struct SchemaEntry {
  std::string type, name, table, sql;
  bool operator==(const SchemaEntry&) const = default;
};

// What of the file header the new file takes over.
struct FileSettings {
  int64_t page_size = 0;
  std::string encoding;
  int64_t auto_vacuum = 0;
  int64_t user_version = 0;
  int64_t application_id = 0;
  bool wal = false;
  bool operator==(const FileSettings&) const = default;
};

// A read-write connection to the existing file at `path`.
SqliteHandle OpenSqliteFile(const SqliteApi& api, const std::string& path);

// Runs `sql` on `db` (the file `path`); throws DatabaseError naming the
// file and SQLite's message; *code receives the result code.
void ExecuteOnFile(const SqliteApi& api, sqlite3* db, const std::string& path,
                   const std::string& sql, int* code = nullptr);

// Every row of `sql` as texts (NULL as "").
std::vector<std::vector<std::string>> FileRows(const SqliteApi& api, sqlite3* db,
                                               const std::string& path, const std::string& sql);

// The first value of the first row of `sql`, "" without one.
std::string FileValue(const SqliteApi& api, sqlite3* db, const std::string& path,
                      const std::string& sql);

// The entries that make the schema, in an order they can be created in:
// tables, indexes, views, triggers, each in the order they were made.
// Entries without SQL (the indexes of constraints) come with their table,
// and SQLite's own objects are SQLite's to make.
std::vector<SchemaEntry> ReadFileSchema(const SqliteApi& api, sqlite3* db,
                                        const std::string& path);

FileSettings ReadFileSettings(const SqliteApi& api, sqlite3* db, const std::string& path);

// Creates `schema` with `settings` in the empty file at `path`.
void CreateCopiedSchema(const SqliteApi& api, const std::string& path,
                        const FileSettings& settings, const std::vector<SchemaEntry>& schema);

// Empties every table of `schema` in the file at `path`, and SQLite's
// numbering of AUTOINCREMENT tables.
void EmptyTables(const SqliteApi& api, sqlite3* db, const std::string& path,
                 const std::vector<SchemaEntry>& schema);

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_FILE_SCHEMA_H_
