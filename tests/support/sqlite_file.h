// A SQLite database file opened directly through the system's SQLite, for
// tests that make or inspect files beside the program under test.
#ifndef BRIXA_TESTS_SUPPORT_SQLITE_FILE_H_
#define BRIXA_TESTS_SUPPORT_SQLITE_FILE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace brixa::testing {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteFile = std::unique_ptr<sqlite3, SqliteCloser>;

// Opens `path` for reading and writing, creating it when missing; a failure
// fails the test.
inline SqliteFile OpenSqliteFile(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  EXPECT_EQ(rc, SQLITE_OK) << path;
  return SqliteFile(db);
}

// Runs `sql` (one or more statements) on `db`; a failure fails the test.
inline void ExecSql(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
  sqlite3_free(message);
}

// The first column of the first row of `sql` on the file at `path`, as
// text; "error: " and SQLite's message when it cannot be prepared.
inline std::string QueryText(const std::string& path, const std::string& sql) {
  SqliteFile db = OpenSqliteFile(path);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    return std::string("error: ") + sqlite3_errmsg(db.get());
  }
  std::string text;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* value = sqlite3_column_text(statement, 0);
    text = value ? reinterpret_cast<const char*>(value) : "";
  }
  sqlite3_finalize(statement);
  return text;
}

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_SQLITE_FILE_H_
