// Conversion of SQLite's result codes and messages into the database
// layer's errors, in one place for the driver.
#ifndef BRIXA_DB_SQLITE_SQLITE_ERROR_H_
#define BRIXA_DB_SQLITE_SQLITE_ERROR_H_

#include <string>

#include "db/sqlite/sqlite_api.h"

namespace brixa {

// The text of result code `code` on `db` (which may be nullptr): the
// connection's own message when it describes this failure, else the code's
// description.
std::string SqliteErrorText(const SqliteApi& api, sqlite3* db, int code);

// SqliteErrorText followed by the extended code in brackets. `context`
// (what was being done), when not empty, comes first, separated by ": ".
std::string SqliteErrorMessage(const SqliteApi& api, sqlite3* db, int code,
                               const std::string& context);

// Throws DatabaseError with SqliteErrorMessage.
[[noreturn]] void ThrowSqliteError(const SqliteApi& api, sqlite3* db, int code,
                                   const std::string& context);

// Throws DatabaseError for a failed sqlite3_exec: its message (or the code's
// description) and the code in brackets. Frees `message`.
[[noreturn]] void ThrowSqliteExecError(const SqliteApi& api, int code, char* message);

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_ERROR_H_
