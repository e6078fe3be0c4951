// How the PostgreSQL driver reports failures: every error of libpq or of the
// server becomes a DatabaseError whose message holds the server's SQLSTATE
// code and its text, built here and nowhere else.
#ifndef BRIXA_DB_POSTGRESQL_POSTGRESQL_ERROR_H_
#define BRIXA_DB_POSTGRESQL_POSTGRESQL_ERROR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "db/postgresql/postgresql_api.h"
#include "util/error.h"

namespace brixa {

// The message of an error: "PostgreSQL error <sqlstate>: <primary>", with
// " (<detail>)" when there is a detail, or "PostgreSQL error: <primary>"
// without a code. Line breaks inside the texts become blanks and trailing
// blanks go, so the message is one line.
std::string FormatPostgresqlError(std::string_view sqlstate, std::string_view primary,
                                  std::string_view detail);

// The error that a failed result carries (`result` may be nullptr, which
// means that the connection itself failed: its message is used).
DatabaseError PostgresqlResultError(const PostgresqlApi& api, const PGconn* connection,
                                    const PGresult* result);

// The error of a failed COPY: PostgresqlResultError followed by where the
// server met it ("; COPY t, line 2, column n: \"x\"", the value cut short
// by the server), when it says so.
DatabaseError PostgresqlCopyError(const PostgresqlApi& api, const PGconn* connection,
                                  const PGresult* result);

// The line of the COPY data that the error of a failed COPY names
// (counted from 1, as "COPY t, line 2, ..." tells it, in any language of
// the server's messages that keeps that order), or -1.
int64_t CopyLineOf(const PostgresqlApi& api, const PGresult* result);

// The error of a failed connection attempt. `password` is blanked out of the
// message should the library ever repeat it.
DatabaseError PostgresqlConnectError(const PostgresqlApi& api, const PGconn* connection,
                                     const std::string& password);

}  // namespace brixa

#endif  // BRIXA_DB_POSTGRESQL_POSTGRESQL_ERROR_H_
