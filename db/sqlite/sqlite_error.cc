#include "db/sqlite/sqlite_error.h"

#include "util/error.h"

namespace brixa {

std::string SqliteErrorMessage(const SqliteApi& api, sqlite3* db, int code,
                               const std::string& context) {
  int extended = code;
  std::string text;
  if (db != nullptr) {
    extended = api.extended_errcode(db);
    // The connection's message describes its last failed call, which is
    // this one whenever its primary code matches.
    if ((extended & 0xff) == (code & 0xff)) {
      text = api.errmsg(db);
    } else {
      extended = code;
    }
  }
  if (text.empty()) text = api.errstr(code);
  std::string message = context.empty() ? text : context + ": " + text;
  return message + " [SQLite " + std::to_string(extended) + "]";
}

void ThrowSqliteError(const SqliteApi& api, sqlite3* db, int code, const std::string& context) {
  throw DatabaseError(SqliteErrorMessage(api, db, code, context));
}

}  // namespace brixa
