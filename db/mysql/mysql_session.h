// The MySQL/MariaDB driver's session: one client connection opened with the
// character set utf8mb4 (the whole of UTF-8; MySQL's "utf8" stops at three
// bytes and would lose characters outside the BMP), the session time zone
// "+00:00" so that TIMESTAMP values arrive in UTC, and autocommit on; with
// MySQL's dialect (the catalogue of information_schema as SHOW TABLES
// answers it, bare table names, a consistent-snapshot read transaction).
//
// The write transaction (Session::BeginWriteTransaction) is a START
// TRANSACTION of InnoDB (other engines do not roll back). For its length
// the session's sql_mode gains NO_AUTO_VALUE_ON_ZERO, so that a row written
// with the ID 0 keeps it instead of taking the next AUTO_INCREMENT number,
// and STRICT_ALL_TABLES, so that a value a column cannot hold is refused
// instead of cut; BeginWriteTransaction sets them, its commit or rollback
// gives the session its former sql_mode back.
//
// The connection (MysqlLink) is shared by the session, its statements and
// their cursors, so that none of them outlives the MYSQL handle. The client
// protocol carries one command at a time: while a result streams
// (mysql_use_result, or a prepared statement fetched without storing), no
// other command may be sent. The link knows the result that streams; before
// any command it frees the connection (FreeConnection): that result reads
// its remaining rows into memory (ReadRestIntoMemory), so a query can stay
// open while another statement runs on the connection (a row being edited,
// a catalogue question). Reads that run alone stream with memory bounded by
// one row.
#ifndef BRIXA_DB_MYSQL_MYSQL_SESSION_H_
#define BRIXA_DB_MYSQL_MYSQL_SESSION_H_

#include <mysql.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"
#include "db/mysql/mysql_api.h"

namespace brixa {

// A result that streams from the server.
class MysqlStream {
 public:
  // Reads every remaining row into memory and ends the streaming, so that
  // the connection can take a new command. Throws DatabaseError.
  virtual void ReadRestIntoMemory() = 0;

 protected:
  ~MysqlStream() = default;
};

class MysqlLink {
 public:
  // Takes `handle`, an open connection.
  MysqlLink(std::shared_ptr<const MysqlApi> api, MysqlHandle handle);
  MysqlLink(const MysqlLink&) = delete;
  MysqlLink& operator=(const MysqlLink&) = delete;

  const MysqlApi& api() const { return *api_; }
  MYSQL* handle() const { return handle_.get(); }

  // Makes the connection ready for a new command: the result streaming on
  // it, if any, reads its remaining rows into memory (see above).
  void FreeConnection();
  // `stream` streams from now on; ForgetStream when it ends or goes.
  void SetStream(MysqlStream* stream) { stream_ = stream; }
  void ForgetStream(MysqlStream* stream) {
    if (stream_ == stream) stream_ = nullptr;
  }

  // Sends `sql` through the text protocol after FreeConnection. The caller
  // reads or frees a result it returns. Throws DatabaseError.
  void Query(std::string_view sql);

  // Query, then discards any result; returns the rows affected.
  int64_t Execute(std::string_view sql);

  // Runs a query that returns one value and gives that value's text ("" for
  // NULL or no row).
  std::string QueryValue(std::string_view sql);

  // The result of the command just sent, streaming (mysql_use_result).
  MysqlResult UseResult() const;

 private:
  std::shared_ptr<const MysqlApi> api_;
  MysqlHandle handle_;
  MysqlStream* stream_ = nullptr;
};

class MysqlSession final : public Session {
 public:
  // Connects with `settings` (host, port, database, user, password; the
  // property "timeout" gives the connect timeout in seconds, 30 without
  // it). Throws DatabaseError with the library's message.
  static std::unique_ptr<MysqlSession> Open(std::shared_ptr<const MysqlApi> api,
                                            const ConnectionSettings& settings);

  std::string Placeholder(int index, const std::string& name) const override;
  std::unique_ptr<Statement> Prepare(const std::string& sql,
                                     const std::vector<std::string>& names) override;
  void ExecuteDirect(const std::string& sql) override;
  // SELECT DATABASE().
  std::string CurrentCatalog() const override;

  bool SpeaksKind(DatabaseKind kind) const override;
  // The tables of the current database, compared with LIKE as SHOW TABLES
  // LIKE compares them (with the case of the letters, unless the server's
  // lower_case_table_names is not 0). SHOW TABLES cannot be prepared, so the
  // question goes to information_schema.TABLES with the name still a bound
  // parameter (TableExistsStatement).
  bool TableExists(const std::string& table) override;
  // Bare.
  std::string QuoteTableName(const std::string& table) const override;
  // The TEXT and BLOB types' values by OCTET_LENGTH, a text's as utf8mb4
  // (the connection's character set, in which it arrives): converted to it
  // unless the column keeps UTF-8 already (db/held_back.h).
  std::unique_ptr<Cursor> ReadTableHoldingBack(const std::string& table, size_t limit) override;
  // SUBSTRING(column, position, length) by the row's ID: characters of a
  // text, bytes of a BLOB.
  std::unique_ptr<ValueReader> ReadHeldBack(const std::string& table, const std::string& column,
                                            const Value& id, int64_t slice_length) override;
  // A REPEATABLE READ, READ ONLY transaction WITH CONSISTENT SNAPSHOT.
  // Refused inside the write transaction, which START TRANSACTION would
  // commit.
  void BeginReadSnapshot() override;
  void EndReadSnapshot() override;
  // Nothing to do: InnoDB moves a table's AUTO_INCREMENT past an explicit
  // larger ID as the row is written (and ALTER TABLE ... AUTO_INCREMENT
  // would commit the write transaction).
  void ContinueNumbering(const std::string&, const std::string&) override {}
  // Rows in bulk executions (db/mysql/mysql_bulk_writer.h) where the server
  // takes them, otherwise the statement writer (db/table_writer.h).
  std::unique_ptr<TableWriter> WriteTable(const std::string& table,
                                          const std::vector<std::string>& columns) override;

 protected:
  void StartWriteTransaction() override;
  void CommitWrite() override;
  void RollbackWrite() override;

 private:
  explicit MysqlSession(std::shared_ptr<MysqlLink> link) : link_(std::move(link)) {}
  // The names of the columns of `table` whose character set is UTF-8
  // (information_schema.COLUMNS, the whole database's asked once).
  const std::set<std::string>& Utf8TextColumns(const std::string& table);

  std::shared_ptr<MysqlLink> link_;
  std::optional<bool> table_names_ignore_case_;  // asked on first need
  std::optional<size_t> bulk_packet_;  // max_allowed_packet; 0 without bulk; on first need
  // Lower-case table name -> its UTF-8 text columns; on first need.
  std::optional<std::map<std::string, std::set<std::string>>> utf8_text_columns_;
};

// The catalogue question's statement: a query of information_schema.TABLES
// in the current database with one parameter, the name, whose comparison
// respects case unless `table_names_ignore_case`.
std::string TableExistsStatement(bool table_names_ignore_case);

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_SESSION_H_
