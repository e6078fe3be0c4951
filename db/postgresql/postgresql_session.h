// The PostgreSQL driver's session: one libpq connection, with PostgreSQL's
// dialect (the catalogue of pg_tables in the schema "public", table names
// in lower case and double quotes, a repeatable-read read-only snapshot).
//
// Statements go with their parameters through PQexecParams /
// PQsendQueryParams, so a parameter value never becomes SQL text. Rows are
// read in libpq's single-row mode, and a whole table through COPY
// (postgresql_statement.h): the client holds one row at a time, so memory
// does not grow with the table. A connection carries one command at
// a time; when another command must run while a cursor is still streaming,
// that cursor first reads the rest of its rows into memory (correct, and
// rare: the program reads one result at a time).
//
// The session works in UTF-8 with fixed output forms (see
// postgresql_types.h). Outside BeginReadSnapshot/EndReadSnapshot every
// statement commits on its own.
#ifndef BRIXA_DB_POSTGRESQL_POSTGRESQL_SESSION_H_
#define BRIXA_DB_POSTGRESQL_POSTGRESQL_SESSION_H_

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/postgresql/postgresql_api.h"

namespace brixa {

// A cursor that streams its result on the session's connection.
class PostgresqlStream {
 public:
  virtual ~PostgresqlStream() = default;
  // Reads every remaining row into memory and leaves the connection free.
  virtual void ReadRestIntoMemory() = 0;
};

class PostgresqlSession : public Session {
 public:
  // Connects with `settings`: host, port (0: the library's default), database,
  // user, password, and these properties when set: "connect_timeout"
  // (default 30 seconds), "sslmode", "sslrootcert", "sslcert", "sslkey",
  // "application_name", "target_session_attrs". Every value goes to libpq as
  // a value of its own keyword, never parsed as a connection string. The
  // client encoding is always UTF8. Throws DatabaseError with the library's
  // message (never the password).
  static std::unique_ptr<PostgresqlSession> Open(std::shared_ptr<const PostgresqlApi> api,
                                                 const ConnectionSettings& settings);
  PostgresqlSession(std::shared_ptr<const PostgresqlApi> api, const ConnectionSettings& settings);
  ~PostgresqlSession() override;
  PostgresqlSession(const PostgresqlSession&) = delete;
  PostgresqlSession& operator=(const PostgresqlSession&) = delete;

  // "$1", "$2"...
  std::string Placeholder(int index, const std::string& name) const override;
  std::unique_ptr<Statement> Prepare(const std::string& sql,
                                     const std::vector<std::string>& names) override;
  // `sql` may hold several statements separated by ";".
  void ExecuteDirect(const std::string& sql) override;
  bool SpeaksKind(DatabaseKind kind) const override;
  // pg_tables of the schema "public" by LIKE, the name in lower case.
  bool TableExists(const std::string& table) override;
  // Lower case in double quotes.
  std::string QuoteTableName(const std::string& table) const override;
  // BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY ... COMMIT.
  void BeginReadSnapshot() override;
  void EndReadSnapshot() override;
  // Through COPY (PostgresqlCopyCursor).
  std::unique_ptr<Cursor> ReadTable(const std::string& table) override;
  // current_database() as the server answered it after connecting.
  std::string CurrentCatalog() const override { return catalog_; }

  // For the statements and cursors of this session.
  const PostgresqlApi& api() const { return *api_; }
  PGconn* handle() const { return connection_.get(); }
  bool InSnapshot() const { return in_snapshot_; }
  // Digits of a money value after the decimal point (database's locale).
  int MoneyFractionDigits() const { return money_fraction_digits_; }
  // Frees the connection for a new command: a cursor still streaming reads
  // the rest of its result first.
  void FreeConnection();
  // `stream` starts streaming on the connection / has stopped.
  void StreamStarted(PostgresqlStream* stream) { streaming_ = stream; }
  void StreamEnded(PostgresqlStream* stream) {
    if (streaming_ == stream) streaming_ = nullptr;
  }
  // Asks the server to cancel the command running on the connection.
  void CancelCommand();
  // What CancelCommand uses, made beforehand for a cancel from another
  // thread (CancelWith); may be empty.
  PostgresqlCancel MakeCancel() const;
  void CancelWith(PGcancel* cancel) const;
  // Takes ownership of `result`.
  PostgresqlResult Own(PGresult* result) const {
    return PostgresqlResult(result, {api_.get()});
  }
  // Runs `sql` without parameters and throws DatabaseError unless it
  // succeeded; returns its last result.
  PostgresqlResult Run(const std::string& sql);
  // Throws the error of `result` unless it is a success.
  void Check(const PGresult* result) const;

 private:
  std::shared_ptr<const PostgresqlApi> api_;
  PostgresqlConnection connection_;
  std::string catalog_;
  int money_fraction_digits_ = 2;
  bool in_snapshot_ = false;
  PostgresqlStream* streaming_ = nullptr;
};

}  // namespace brixa

#endif  // BRIXA_DB_POSTGRESQL_POSTGRESQL_SESSION_H_
