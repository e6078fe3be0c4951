// The PostgreSQL driver's session: one libpq connection, with PostgreSQL's
// dialect (the catalogue of pg_tables in the schema "public", table names
// in lower case and double quotes, a repeatable-read read-only snapshot).
//
// Statements go with their parameters through PQexecParams /
// PQsendQueryParams, so a parameter value never becomes SQL text. Rows are
// read in libpq's single-row mode, and a whole table through COPY
// (postgresql_statement.h): the client holds one row at a time, so memory
// does not grow with the table. Rows are written into a table through COPY
// FROM STDIN (postgresql_copy_writer.h). A connection carries one command
// at a time; when another command must run while a cursor is still
// streaming, that cursor first reads the rest of its rows into memory
// (correct, and rare: the program reads one result at a time), and a COPY
// writer ends the copy it has open.
//
// The session works in UTF-8 with fixed output forms (see
// postgresql_types.h). Outside the read snapshot and the write transaction
// every statement commits on its own.
#ifndef BRIXA_DB_POSTGRESQL_POSTGRESQL_SESSION_H_
#define BRIXA_DB_POSTGRESQL_POSTGRESQL_SESSION_H_

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/postgresql/postgresql_api.h"

namespace brixa {

// What holds the session's connection while other commands wait: a cursor
// streaming its result, or a writer with a COPY open.
class PostgresqlStream {
 public:
  virtual ~PostgresqlStream() = default;
  // Leaves the connection free for another command: a cursor reads every
  // remaining row into memory, a writer ends its copy (throwing the
  // server's verdict on the rows it sent).
  virtual void FreeConnection() = 0;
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
  // Lower case in double quotes (a double quote inside doubled), as an
  // unquoted name is kept.
  std::string QuoteTableName(const std::string& table) const override;
  // The same for a column's name.
  std::string QuoteColumnName(const std::string& column) const;
  // BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY ... COMMIT. Refused
  // inside the write transaction.
  void BeginReadSnapshot() override;
  void EndReadSnapshot() override;
  // Every count in one SELECT of one row: one round trip.
  std::vector<int64_t> CountRows(const std::vector<RowsAsked>& tables) override;
  // Every catalogue question in one statement, then every SELECT * ...
  // WHERE 1 = 0 in one round trip.
  std::vector<std::optional<std::vector<ColumnInfo>>> ColumnsOfTables(
      const std::vector<std::string>& tables) override;
  // Through COPY (PostgresqlCopyCursor).
  std::unique_ptr<Cursor> ReadTable(const std::string& table) override;
  // Through COPY as well, text, varchar and bytea columns by octet_length
  // (db/held_back.h).
  std::unique_ptr<Cursor> ReadTableHoldingBack(const std::string& table, size_t limit) override;
  // substring(... FROM position FOR length) by the row's ID, in characters
  // for a text, in bytes for bytea.
  std::unique_ptr<ValueReader> ReadHeldBack(const std::string& table, const std::string& column,
                                            const Value& id, int64_t slice_length) override;
  // Through COPY FROM STDIN (PostgresqlCopyWriter).
  std::unique_ptr<TableWriter> WriteTable(const std::string& table,
                                          const std::vector<std::string>& columns) override;
  // setval on the sequence that pg_get_serial_sequence names for the column
  // (a serial's or an identity column's): the largest ID, marked as used,
  // or 1, not yet used, for a table without an ID of 1 or more.
  void ContinueNumbering(const std::string& table, const std::string& id_column) override;
  // Every table's setval in one round trip.
  void ContinueNumberingOfTables(const std::vector<std::string>& tables,
                                 const std::string& id_column) override;
  // current_database() as the server answered it after connecting.
  std::string CurrentCatalog() const override { return catalog_; }

  // For the statements and cursors of this session.
  const PostgresqlApi& api() const { return *api_; }
  PGconn* handle() const { return connection_.get(); }
  // Whether a transaction is open (the read snapshot or the write
  // transaction): a command must then not be cancelled, which would abort
  // the transaction.
  bool InTransaction() const { return in_snapshot_ || InWriteTransaction(); }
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
  // Runs `statements` (without parameters, each returning rows) in one
  // round trip and returns their results in order. Throws DatabaseError at
  // the first that fails.
  std::vector<PostgresqlResult> RunAll(const std::vector<std::string>& statements);
  // `text` as a string literal of the connection's encoding and settings.
  std::string Literal(const std::string& text) const;
  // Throws the error of `result` unless it is a success.
  void Check(const PGresult* result) const;

 protected:
  // BEGIN, refused inside the read snapshot (where PostgreSQL would only
  // warn); COMMIT, refused when a statement of the transaction failed
  // (PostgreSQL would answer a COMMIT with a rollback); ROLLBACK.
  void StartWriteTransaction() override;
  void CommitWrite() override;
  void RollbackWrite() override;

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
