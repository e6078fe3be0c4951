// The FreeTDS driver's session: SQL Server or Sybase through DB-Library,
// with their dialect (the catalogue of INFORMATION_SCHEMA.TABLES, table
// names in square brackets, a snapshot transaction where the database
// allows one).
//
// DB-Library holds one pending result per connection: a statement is sent
// (dbcmd/dbsqlexec, or an RPC), its results are read with dbresults and
// dbnextrow row by row as they arrive, and the next statement may only be
// sent once they are read or cancelled. A cursor still open when the next
// statement starts is cancelled and answers further fetches with an error.
//
// DB-Library has no client-side parameters: a statement with parameters is
// sent as an RPC call of sp_executesql with the statement text, the
// parameter definitions ("@Like1 nvarchar(4000), ...") and the values as
// typed RPC parameters. Parameters are spelled "@name". Sybase's Adaptive
// Server has no sp_executesql: what this driver says to it in its own
// dialect (the long values held back) goes without parameters.
#ifndef BRIXA_DB_FREETDS_FREETDS_SESSION_H_
#define BRIXA_DB_FREETDS_FREETDS_SESSION_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/freetds/freetds_api.h"
#include "db/freetds/freetds_error.h"
#include "db/freetds/freetds_types.h"

namespace brixa {

class FreeTdsCursor;

// `name` in square brackets, each "]" inside doubled: a name as SQL
// Server's statements spell it.
std::string FreeTdsQuotedName(const std::string& name);

class FreeTdsSession final : public Session {
 public:
  // Logs in with `settings` speaking `version`: user, password, the
  // database (chosen at login and with dbuse), host and port ("host:port";
  // a port of 0 leaves FreeTDS's default), client character set UTF-8 and
  // TEXTSIZE raised to its maximum so that text and image values arrive
  // whole. Throws DatabaseError with the server's and the library's
  // messages (never the password).
  static std::unique_ptr<FreeTdsSession> Open(std::shared_ptr<const FreeTdsApi> api,
                                              const ConnectionSettings& settings,
                                              TdsVersion version);
  ~FreeTdsSession() override;

  std::string Placeholder(int index, const std::string& name) const override;
  std::unique_ptr<Statement> Prepare(const std::string& sql,
                                     const std::vector<std::string>& names) override;
  void ExecuteDirect(const std::string& sql) override;
  // dkMsSQL, dkFreeTdsMsSQL, dkSybase and dkSybaseMsSQL.
  bool SpeaksKind(DatabaseKind kind) const override;
  // INFORMATION_SCHEMA.TABLES, the name compared with "=".
  bool TableExists(const std::string& table) override;
  // In square brackets.
  std::string QuoteTableName(const std::string& table) const override;
  // SQL Server (TDS 7.x): the identity column's, by DBCC CHECKIDENT
  // (db/freetds/freetds_numbering.h). Sybase: not done (DatabaseError).
  void ContinueNumbering(const std::string& table, const std::string& id_column) override;
  // SQL Server (TDS 7.x): rows in batches of multi-row INSERTs, explicit
  // values of the identity column under SET IDENTITY_INSERT
  // (db/freetds/freetds_table_writer.h). Sybase: the statement writer.
  std::unique_ptr<TableWriter> WriteTable(const std::string& table,
                                          const std::vector<std::string>& columns) override;
  // SQL Server: a snapshot transaction when the database allows snapshot
  // isolation (sys.databases.snapshot_isolation_state = 1), else nothing.
  // Sybase: nothing.
  void BeginReadSnapshot() override;
  void EndReadSnapshot() override;
  std::string CurrentCatalog() const override;
  // SQL Server (TDS 7.x): text, ntext, image and the (max) types above
  // `limit` bytes by DATALENGTH, the bytes as the server keeps them; a text
  // held back is measured in UTF-8 first (db/freetds/freetds_held_back.h),
  // so a text of up to three times `limit` in UTF-8 may travel with its
  // row. Sybase (TDS 5.0): text and image columns, its own way
  // (db/freetds/freetds_sybase_held_back.h). A table without an ID:
  // nothing held back.
  std::unique_ptr<Cursor> ReadTableHoldingBack(const std::string& table, size_t limit) override;
  // SQL Server: SUBSTRING by the row's ID of the value cast to
  // varbinary(max), or of a text cast to nvarchar(max) (half
  // `slice_length` UTF-16 code units, so that a slice is `slice_length`
  // bytes on the wire, given on in UTF-8). Sybase: READTEXT by the value's
  // text pointer (db/freetds/freetds_sybase_held_back.h).
  std::unique_ptr<ValueReader> ReadHeldBack(const std::string& table, const std::string& column,
                                            const Value& id, int64_t slice_length) override;

  // The integer in the first column of the first row of `sql` (no
  // parameters); nothing for NULL or no row. Throws DatabaseError.
  std::optional<int64_t> QueryInteger(const std::string& sql);

  // The TDS version the connection asked for.
  TdsVersion version() const { return version_; }

  // For the statements and cursors of this session.
  const FreeTdsApi& api() const { return *api_; }
  DBPROCESS* process() const { return process_.get(); }
  FreeTdsMessages& messages() { return *messages_; }
  // Prepares the connection for a new command: cancels an open cursor,
  // forgets earlier messages and raises TEXTSIZE again after the command
  // it was lowered for.
  void StartCommand();
  // Sets TEXTSIZE to `bytes` for the next command alone: the server cuts
  // each text and image value of its results to that many bytes. The
  // command after it raises TEXTSIZE to its maximum again first, however
  // the lowered one ended. Throws DatabaseError.
  void LowerTextSizeForNextCommand(int64_t bytes);
  // Throws the collected errors when `ok` is false or an error was reported.
  void Check(bool ok, const std::string& what);
  // Reads every remaining result of the current command; returns the row
  // count of the last statement that reported one (0 when none did).
  int64_t FinishCommand();
  void SetOpenCursor(FreeTdsCursor* cursor) { open_cursor_ = cursor; }
  void ForgetCursor(FreeTdsCursor* cursor);

 protected:
  // The write transaction: BEGIN TRANSACTION ... COMMIT TRANSACTION or
  // ROLLBACK TRANSACTION.
  void StartWriteTransaction() override { ExecuteDirect("BEGIN TRANSACTION"); }
  void CommitWrite() override { ExecuteDirect("COMMIT TRANSACTION"); }
  void RollbackWrite() override { ExecuteDirect("ROLLBACK TRANSACTION"); }
  // SAVE TRANSACTION n and ROLLBACK TRANSACTION n; a savepoint is not
  // released (it goes with the transaction).
  std::string SavepointStatement(SavepointStep step, const std::string& name) const override;
  // @@TRANCOUNT above 0: a conversion error ends the batch and rolls the
  // whole transaction back.
  bool WriteTransactionOpen() override;

 private:
  FreeTdsSession(std::shared_ptr<const FreeTdsApi> api, std::unique_ptr<FreeTdsMessages> messages,
                 FreeTdsProcess process, TdsVersion version);
  // The reader of ReadHeldBack for a text or a byte value.
  std::unique_ptr<ValueReader> ReadSlices(const std::string& table, const std::string& column,
                                          bool text, const Value& id, int64_t slice_length);

  std::shared_ptr<const FreeTdsApi> api_;
  std::unique_ptr<FreeTdsMessages> messages_;  // its address is the process's user data
  FreeTdsProcess process_;
  TdsVersion version_;
  // TEXTSIZE: at its maximum, or lowered for the next command, or lowered
  // for the command running now.
  enum class TextSize { kRaised, kLoweredForNextCommand, kLowered };

  FreeTdsCursor* open_cursor_ = nullptr;
  bool in_snapshot_ = false;
  TextSize text_size_ = TextSize::kRaised;
};

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_SESSION_H_
