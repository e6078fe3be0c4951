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

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_SQLITE_FILE_H_
