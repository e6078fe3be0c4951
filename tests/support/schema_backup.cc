/*
 * Makes an SQLite file with the application's schema, fills adr with generated rows and builds the
 * indexes last. An Error becomes a non-fatal test failure, so the calling test goes on after it.
 */
#include "tests/support/schema_backup.h"

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/query.h"
#include "schema/create_schema.h"
#include "schema/create_table.h"
#include "schema/table_definitions.h"
#include "util/error.h"

namespace brixa::testing {

namespace {

// Sets whether CreateSchema makes mp3, and puts the flag back afterwards.
class Mp3Flag {
 public:
  explicit Mp3Flag(bool present) : was_present_(Mp3TablePresent()) { SetMp3TablePresent(present); }
  ~Mp3Flag() { SetMp3TablePresent(was_present_); }
  Mp3Flag(const Mp3Flag&) = delete;
  Mp3Flag& operator=(const Mp3Flag&) = delete;

 private:
  bool was_present_;
};

}  // namespace

void MakeSchemaBackup(const std::string& path, bool with_mp3, int adr_rows) {
  try {
    TConnection connection;
    connection.settings().protocol = "sqlite-3";
    connection.settings().database = path;
    connection.Connect();
    // A scratch file: no need to wait for the disk after each statement.
    connection.ExecuteDirect("PRAGMA synchronous=OFF");
    TQuery query(connection);
    // The destructor restores the flag also when a later statement throws, before the handler
    // below runs.
    Mp3Flag mp3(with_mp3);
    CreateSchema(query, IndexTiming::kAfterRows);
    // With adr_rows 3 the recursion yields 1, 2 and 3. Its first row exists even for 0, and the
    // final WHERE drops it. hex() turns 340 random bytes into 680 characters.
    connection.ExecuteDirect(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
        std::to_string(adr_rows) +
        ") INSERT INTO adr (Bezeichnung, Bemerkung) SELECT 'Adresse ' || x, "
        "hex(randomblob(340)) FROM n WHERE x <= " + std::to_string(adr_rows));
    for (const TableDefinition& definition : TableDefinitions()) {
      CreateTableIndexes(query, definition.name);
    }
  } catch (const Error& error) {
    ADD_FAILURE() << "cannot make the backup " << path << ": " << error.what();
  }
}

}  // namespace brixa::testing
