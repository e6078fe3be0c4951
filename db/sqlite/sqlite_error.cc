/*
 * Builds error texts from SQLite's result codes and throws them as DatabaseError, preferring the
 * connection's own message while it still belongs to the failed call.
 */
#include "db/sqlite/sqlite_error.h"

#include "util/error.h"

namespace brixa {

std::string SqliteErrorText(const SqliteApi& api, sqlite3* db, int code) {
  // The connection's message describes its last failed call, which is this
  // one whenever its primary code matches.
  if (db != nullptr && (api.extended_errcode(db) & 0xff) == (code & 0xff)) {
    const char* text = api.errmsg(db);
    if (text != nullptr && *text != '\0') return text;
  }
  return api.errstr(code);
}

std::string SqliteErrorMessage(const SqliteApi& api, sqlite3* db, int code,
                               const std::string& context) {
  int extended = code;
  // The low byte of an extended code is its primary code: 2067 & 0xff is 19, so a failure reported
  // as 19 is shown as 2067. Without a match the given code stands.
  if (db != nullptr && (api.extended_errcode(db) & 0xff) == (code & 0xff)) {
    extended = api.extended_errcode(db);
  }
  const std::string text = SqliteErrorText(api, db, code);
  std::string message = context.empty() ? text : context + ": " + text;
  return message + " [SQLite " + std::to_string(extended) + "]";
}

void ThrowSqliteError(const SqliteApi& api, sqlite3* db, int code, const std::string& context) {
  throw DatabaseError(SqliteErrorMessage(api, db, code, context));
}

void ThrowSqliteExecError(const SqliteApi& api, int code, char* message) {
  // The text is copied before the free below releases SQLite's buffer; a null message is harmless
  // to sqlite3_free.
  std::string text = message != nullptr ? message : api.errstr(code);
  api.free(message);
  throw DatabaseError(text + " [SQLite " + std::to_string(code) + "]");
}

}  // namespace brixa
