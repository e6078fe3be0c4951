/*
 * Turns libpq failures into DatabaseError values with one-line messages. The error builders read
 * text from the result or the connection and pass it through FormatPostgresqlError, which cleans
 * it with OneLine. PostgresqlCopyError builds on PostgresqlResultError and appends the server's
 * context, while CopyLineOf parses that same context for a line number. The builders return the
 * error and leave throwing to the caller.
 */
#include "db/postgresql/postgresql_error.h"

namespace brixa {

namespace {

// One line: line breaks and tabs become blanks, surrounding blanks go.
std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) line.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
  size_t begin = line.find_first_not_of(' ');
  // Text of nothing but blanks ends here; substr from npos would throw std::out_of_range.
  if (begin == std::string::npos) return std::string();
  size_t end = line.find_last_not_of(' ');
  return line.substr(begin, end - begin + 1);
}

// An absent field reads as empty, so callers test only for emptiness. The view points into memory
// of `result` and must not outlive it.
std::string_view Field(const PostgresqlApi& api, const PGresult* result, int code) {
  const char* value = api.result_error_field(result, code);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::string FormatPostgresqlError(std::string_view sqlstate, std::string_view primary,
                                  std::string_view detail) {
  std::string message = "PostgreSQL error";
  if (!sqlstate.empty()) message += " " + std::string(sqlstate);
  message += ": ";
  std::string text = OneLine(primary);
  // Emptiness is tested after cleaning, so a primary of just "\n" also gives "unknown error".
  message += text.empty() ? "unknown error" : text;
  std::string more = OneLine(detail);
  if (!more.empty()) message += " (" + more + ")";
  return message;
}

DatabaseError PostgresqlResultError(const PostgresqlApi& api, const PGconn* connection,
                                    const PGresult* result) {
  if (result != nullptr) {
    std::string_view primary = Field(api, result, PG_DIAG_MESSAGE_PRIMARY);
    if (!primary.empty()) {
      return DatabaseError(FormatPostgresqlError(Field(api, result, PG_DIAG_SQLSTATE), primary,
                                                 Field(api, result, PG_DIAG_MESSAGE_DETAIL)));
    }
    // Errors raised inside libpq (a lost connection) carry only a message.
    const char* message = api.result_error_message(result);
    if (message != nullptr && *message != '\0') {
      return DatabaseError(FormatPostgresqlError("", message, ""));
    }
  }
  const char* message = connection ? api.error_message(connection) : nullptr;
  return DatabaseError(FormatPostgresqlError("", message ? message : "", ""));
}

DatabaseError PostgresqlCopyError(const PostgresqlApi& api, const PGconn* connection,
                                  const PGresult* result) {
  DatabaseError error = PostgresqlResultError(api, connection, result);
  // PostgresqlResultError accepts a null result, but the context lookup below needs a real one.
  if (result == nullptr) return error;
  const std::string where = OneLine(Field(api, result, PG_DIAG_CONTEXT));
  if (where.empty()) return error;
  return DatabaseError(std::string(error.what()) + "; " + where);
}

int64_t CopyLineOf(const PostgresqlApi& api, const PGresult* result) {
  if (result == nullptr) return -1;
  // "COPY <table>, <word for line> <number>, column ...": the first number
  // after the first comma.
  const std::string_view where = Field(api, result, PG_DIAG_CONTEXT);
  if (where.substr(0, 5) != "COPY ") return -1;
  size_t at = where.find(", ");
  if (at == std::string_view::npos) return -1;
  at += 2;
  while (at < where.size() && !(where[at] >= '0' && where[at] <= '9')) {
    // A comma or colon before any digit means this part holds no number; reading on could take a
    // digit from the column name or value.
    if (where[at] == ',' || where[at] == ':') return -1;
    ++at;
  }
  int64_t line = 0;
  size_t digits = 0;
  // Eighteen digits stay below 10^18, so `line` cannot overflow int64_t.
  for (; at < where.size() && where[at] >= '0' && where[at] <= '9' && digits < 18; ++at, ++digits) {
    line = line * 10 + (where[at] - '0');
  }
  return digits > 0 && line > 0 ? line : -1;
}

DatabaseError PostgresqlConnectError(const PostgresqlApi& api, const PGconn* connection,
                                     const std::string& password) {
  const char* raw = connection ? api.error_message(connection) : "out of memory";
  std::string text = raw ? raw : "";
  if (password.size() >= 3) {
    // The search resumes after the three asterisks just written; resuming at `at` would match a
    // password of "***" forever.
    for (size_t at = text.find(password); at != std::string::npos;
         at = text.find(password, at + 3)) {
      text.replace(at, password.size(), "***");
    }
  }
  return DatabaseError(FormatPostgresqlError("", "cannot connect: " + text, ""));
}

}  // namespace brixa
