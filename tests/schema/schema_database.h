// Test support for the schema tests: a SQLite file in a scoped folder, open
// through the database layer (connection and query object, as the program
// uses them), and a plain sqlite3 handle on the same file to look at what
// the code under test made.
#ifndef BRIXA_TESTS_SCHEMA_SCHEMA_DATABASE_H_
#define BRIXA_TESTS_SCHEMA_SCHEMA_DATABASE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "schema/create_schema.h"
#include "tests/support/temp_dir.h"

namespace brixa::testing {

// One result row; a NULL is an empty optional, every other value its text.
using Row = std::vector<std::optional<std::string>>;

// A plain sqlite3 connection on a file, for looking at it and for setting up
// what the code under test finds.
class SqliteInspector {
 public:
  explicit SqliteInspector(const std::string& path) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(db);
    if (rc != SQLITE_OK) ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errstr(rc);
    sqlite3_busy_timeout(db_.get(), 5000);
    // A scratch file: no need to wait for the disk after each statement.
    sqlite3_exec(db_.get(), "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  }

  // Every row of `sql`.
  std::vector<Row> Rows(const std::string& sql) const {
    std::vector<Row> rows;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_.get());
      return rows;
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(raw); ++i) {
        if (sqlite3_column_type(raw, i) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, i)));
        }
      }
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_.get());
    return rows;
  }

  // The first column of every row, NULL as "<null>".
  std::vector<std::string> Column(const std::string& sql) const {
    std::vector<std::string> values;
    for (const Row& row : Rows(sql)) values.push_back(row.at(0).value_or("<null>"));
    return values;
  }

  // The single value of `sql`, NULL as "<null>".
  std::string Value(const std::string& sql) const {
    const std::vector<std::string> values = Column(sql);
    if (values.size() != 1) {
      ADD_FAILURE() << sql << " gave " << values.size() << " rows";
      return std::string();
    }
    return values[0];
  }

  void Exec(const std::string& sql) const {
    char* error = nullptr;
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error ? error : "?");
    }
    sqlite3_free(error);
  }

  // Names of the tables and of the indexes made by CREATE INDEX, sorted.
  std::vector<std::string> Tables() const {
    return Column("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  }
  std::vector<std::string> Indexes() const {
    return Column(
        "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name");
  }
  // The whole catalogue as "type|name|sql" lines, to compare states.
  std::vector<std::string> Catalogue() const {
    return Column("SELECT type||'|'||name||'|'||ifnull(sql,'') FROM sqlite_master ORDER BY 1");
  }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

// A SQLite file "schema.sq3" in its own folder, connected through the
// database layer with a query object on that connection. Resets the
// process-wide schema state (table list, mp3 flag) before and after.
class SchemaDatabaseTest : public ::testing::Test {
 protected:
  SchemaDatabaseTest() : path_(dir_.File("schema.sq3")) {
    ResetSchemaTableNames();
    SetMp3TablePresent(false);
  }
  ~SchemaDatabaseTest() override {
    query_.reset();
    connection_.Disconnect();
    ResetSchemaTableNames();
    SetMp3TablePresent(false);
  }

  // Connects (creating the file) on first use.
  TQuery& query() {
    if (!query_) {
      connection_.settings().protocol = "sqlite-3";
      connection_.settings().database = path_;
      connection_.Connect();
      // A scratch file: no need to wait for the disk after each statement.
      connection_.ExecuteDirect("PRAGMA synchronous=OFF");
      query_ = std::make_unique<TQuery>(connection_);
    }
    return *query_;
  }
  TConnection& connection() {
    query();
    return connection_;
  }
  SqliteInspector Inspect() const { return SqliteInspector(path_); }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  TConnection connection_;
  std::unique_ptr<TQuery> query_;
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SCHEMA_SCHEMA_DATABASE_H_
