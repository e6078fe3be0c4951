// The contract every client-library driver fills: a session on one open
// connection, prepared statements with positional parameters, streaming
// cursors over results, the two directions of the row path (a whole table
// read, rows written into a table), the write transaction with its
// savepoints and the numbering of IDs after rows written with their own,
// and everything the database says in its own dialect (the catalogue
// question, how a table is named, the read snapshot, savepoints). The connection and query objects (db/connection.h,
// db/query.h) are built on it; nothing above db/ sees a driver directly,
// and nothing outside a driver's folder speaks its dialect.
//
// Each driver lives in db/<driver>/ with the same six units:
//   <driver>_api        the client library's function table, resolved once
//                       from the loaded library, which it keeps loaded
//   <driver>_backend    the factory and the driver's default library names
//   <driver>_session    one open connection and its dialect
//   <driver>_statement  prepared statements, the cursors over results and
//                       the driver's own ways of reading or writing tables
//   <driver>_types      values between the server's forms and Value
//   <driver>_error      the library's errors as DatabaseError
// (PostgreSQL has a seventh, postgresql_copy_writer: its table writer
// through COPY FROM STDIN; Firebird firebird_table_writer and
// firebird_numbering; FreeTDS freetds_table_writer and freetds_numbering.) The backend registry (BackendForProtocol, db/backend.cc) is the one place
// outside the folders that knows them.
#ifndef BRIXA_DB_BACKEND_H_
#define BRIXA_DB_BACKEND_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database_kind.h"
#include "db/field_type.h"
#include "db/value.h"

namespace brixa {

class SharedLibrary;
class TableWriter;
class ValueReader;

// One result column.
struct ColumnInfo {
  std::string name;
  FieldType type = FieldType::kUnknown;
  // The type as the server or the SQLite schema declares it (for SQLite the
  // declared type of the column, such as "VARCHAR(38)"); may be empty.
  std::string declared_type;
  // For a date-time or time column: how many digits of a second's fraction
  // it keeps, where the driver knows it; -1 otherwise.
  int fraction_digits = -1;
};

// The index of the column named `name` (ASCII case ignored), or -1.
int FindColumn(const std::vector<ColumnInfo>& columns, std::string_view name);

// A result read row by row. Memory does not grow with the number of rows:
// a driver fetches from the server in bounded batches at most.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual const std::vector<ColumnInfo>& Columns() const = 0;
  // Moves to the next row (the first on the first call). False at the end.
  virtual bool Fetch() = 0;
  // The value of column `index` (0-based) of the current row; views inside it
  // stay valid until the next Fetch or the cursor's destruction.
  virtual Value Get(int index) = 0;
  // Asks the server to end the read in progress soon, from another thread
  // than the one reading (after the reading has been told to stop): the
  // reading thread's Fetch then ends with an error or at the end, and the
  // cursor's destruction need not read the rest of a long result. By
  // default nothing happens and the read runs its course.
  virtual void Interrupt() {}
  // For a cursor of Session::ReadTableHoldingBack: the length in bytes of
  // the value of column `index` of the current row when it was held back
  // (Get then gives NULL for it), else -1.
  virtual int64_t HeldBackLength(int /*index*/) { return -1; }
};

// A statement with positional parameters (0-based), reusable: Bind, then
// Execute or Open, then Bind again for the next run. Parameters keep their
// values between runs until bound again.
class Statement {
 public:
  virtual ~Statement() = default;
  virtual int ParameterCount() const = 0;
  // The value is copied; views need not outlive the call.
  virtual void Bind(int index, const Value& value) = 0;
  // Runs a statement that returns no rows; returns the rows affected (or 0).
  virtual int64_t Execute() = 0;
  // Runs a statement that returns rows. The statement must outlive the
  // cursor, and only one cursor of a statement is open at a time.
  virtual std::unique_ptr<Cursor> Open() = 0;
};

// Connection settings, as the connection object holds them.
struct ConnectionSettings {
  std::string protocol;
  std::string host_name;
  int port = 0;
  std::string database;
  std::string user;
  std::string password;
  std::string catalog;
  std::string library_location;
  std::string client_codepage;
  // name=value entries in order.
  std::vector<std::pair<std::string, std::string>> properties;

  // The value of a property; "" when it is not set.
  std::string Property(const std::string& name) const;
};

// One open connection of a driver. Closing happens in the destructor.
class Session {
 public:
  virtual ~Session() = default;

  // How the statement text spells parameter number `index` (0-based) named
  // `name`: "?" for MySQL and Firebird, "$1" for PostgreSQL, ":name" for
  // SQLite, "@name" for TDS.
  virtual std::string Placeholder(int index, const std::string& name) const = 0;

  // Prepares `sql`, already in this driver's placeholder spelling, with the
  // names of its parameters in order (names.size() parameters).
  virtual std::unique_ptr<Statement> Prepare(const std::string& sql,
                                             const std::vector<std::string>& names) = 0;

  // Runs a statement without parameters that returns no rows.
  virtual void ExecuteDirect(const std::string& sql) = 0;

  // The database name as the server reports it back (the catalog).
  virtual std::string CurrentCatalog() const { return std::string(); }

  // --- The dialect ---

  // Whether this session speaks the dialect of databases of `kind` (the
  // configured kind and the driver of the configured protocol can differ).
  virtual bool SpeaksKind(DatabaseKind kind) const = 0;

  // Whether the catalogue lists the table `table` (as the application
  // spells it), asked with the name as a bound parameter, never pasted into
  // the statement. Throws DatabaseError.
  virtual bool TableExists(const std::string& table) = 0;

  // The table `table` (as the application spells it) as this dialect's
  // statements name it.
  virtual std::string QuoteTableName(const std::string& table) const = 0;

  // The statement that reads every row and column of `table`:
  // "SELECT * FROM " and the quoted name.
  std::string SelectAllFrom(const std::string& table) const {
    return "SELECT * FROM " + QuoteTableName(table);
  }

  // Starts and ends a read-only snapshot transaction over which every read
  // sees one consistent state of the database.
  virtual void BeginReadSnapshot() = 0;
  virtual void EndReadSnapshot() = 0;

  // The columns of `table` (as the application spells it), in the table's
  // order, as a cursor over its rows would report them; no row is read. By
  // default the dialect's SELECT * with "WHERE 1 = 0" through an ordinary
  // statement. Throws DatabaseError (a missing table, say).
  virtual std::vector<ColumnInfo> TableColumns(const std::string& table);

  // For each table of `tables` (as the application spells them), its
  // columns as TableColumns gives them, or nothing where TableExists finds
  // no such table. By default one question after another; a driver may ask
  // them all at once. Throws DatabaseError.
  virtual std::vector<std::optional<std::vector<ColumnInfo>>> ColumnsOfTables(
      const std::vector<std::string>& tables);

  // The rows of each table of `tables` (as the application spells them),
  // only those `where` admits where it is not empty (a condition on the
  // table's own columns, such as "ParNr IS NULL"), in the order asked. By
  // default one SELECT count(*) after another; a driver may ask them all
  // in one statement. Throws DatabaseError (a missing table, say).
  struct RowsAsked {
    std::string table;
    std::string where;
  };
  virtual std::vector<int64_t> CountRows(const std::vector<RowsAsked>& tables);

  // --- The write transaction ---
  //
  // One transaction in which every statement and every table writer of this
  // session runs, from BeginWriteTransaction until CommitWriteTransaction
  // makes all of it permanent or RollbackWriteTransaction undoes all of it:
  // rows are written whole or not at all (a restore). A table writer is
  // Finished before the commit. After any error on the way, roll back: some
  // databases undo only the failed statement and keep the transaction open.
  // Not while a read snapshot is open, nor the other way round (drivers that
  // can tell throw DatabaseError). Statements that change the schema may
  // commit on their own (MariaDB).
  //   SQLite      BEGIN IMMEDIATE: the file's write lock from the start
  //   PostgreSQL  BEGIN (read committed)
  //   MariaDB     START TRANSACTION, InnoDB tables only; the session's
  //               sql_mode gains NO_AUTO_VALUE_ON_ZERO and STRICT_ALL_TABLES
  //               for the transaction (mysql_session.h)
  //   FreeTDS     BEGIN TRANSACTION
  //   Firebird    one read-committed read-write transaction holding every
  //               statement and BLOB; schema statements in it take effect
  //               at its commit and are undone by its rollback

  // Starts it. Throws DatabaseError when one is open already, when the
  // driver has none, or when the database refuses.
  void BeginWriteTransaction();
  // Makes it permanent. Throws DatabaseError when none is open or the
  // database refuses (PostgreSQL: also when a statement in it failed); the
  // transaction is then rolled back. Either way none is open afterwards.
  void CommitWriteTransaction();
  // Undoes it; nothing happens when none is open. Throws DatabaseError when
  // the database refuses (a lost connection); none is open afterwards.
  void RollbackWriteTransaction();
  bool InWriteTransaction() const { return in_write_transaction_; }

  // --- Savepoints of the write transaction ---
  //
  // A savepoint marks a place in the write transaction: rolling back to it
  // undoes what was written since and leaves the transaction usable, also
  // after a statement the database refused (PostgreSQL takes no further
  // statement in a transaction after an error until then). A savepoint's
  // name is letters, digits and "_", at most 32 characters (SQL Server's
  // limit); a name may be set again, and rolling back and releasing concern
  // the newest savepoint of that name.
  //   SQLite, PostgreSQL, MariaDB, Firebird
  //               SAVEPOINT n, ROLLBACK TO SAVEPOINT n, RELEASE SAVEPOINT n
  //   FreeTDS     SAVE TRANSACTION n, ROLLBACK TRANSACTION n; nothing to
  //               release. SQL Server ends the whole transaction on some
  //               errors (a conversion error, 245): the rollback then tells
  //               so.

  // Sets the savepoint `name`. Throws DatabaseError when no write
  // transaction is open, for an unusual name, or when the database refuses.
  void SetSavepoint(const std::string& name);
  // Undoes everything written since the newest savepoint `name`, which
  // stays set, and returns true. Returns false when the database had ended
  // the whole write transaction on an earlier error: nothing of it stays
  // and none is open any more. Throws DatabaseError as SetSavepoint does.
  bool RollbackToSavepoint(const std::string& name);
  // Lets the newest savepoint `name` go; what was written since stays in
  // the transaction. Throws DatabaseError as SetSavepoint does.
  void ReleaseSavepoint(const std::string& name);

  // Sets the numbering of the column `id_column` of `table` (both as the
  // application spells them) so that the next number the database makes
  // for it lies past the largest value in the column, 1 for an empty table:
  // after rows were written with their own IDs. Runs on this session, in
  // the write transaction when one is open. A column the database does not
  // number is left alone. PostgreSQL: the sequence of a serial or identity
  // column (setval, which no rollback undoes); MariaDB and SQLite: nothing
  // to do (InnoDB moves AUTO_INCREMENT past an explicit larger ID as it is
  // written, but never back: an emptied table goes on from where it was;
  // SQLite numbers past the largest rowid); Firebird: identity columns and
  // the generators of BEFORE INSERT triggers (RESTART WITH, in the
  // transaction, undone by its rollback); SQL Server: the identity column
  // (DBCC CHECKIDENT ... RESEED). By default throws DatabaseError: the
  // driver cannot do it (Sybase).
  virtual void ContinueNumbering(const std::string& table, const std::string& id_column);
  // The same for each table of `tables`: by default one after another; a
  // driver may move them all in one statement. Throws DatabaseError naming
  // the table where it is known.
  virtual void ContinueNumberingOfTables(const std::vector<std::string>& tables,
                                         const std::string& id_column);

  // --- The row path ---

  // A cursor over every row and column of `table` (as the application
  // spells it), in the table's column order; it refers to this session,
  // which must outlive it and run no other command while it is read (a
  // thread of its own may read it). By default SelectAllFrom through an
  // ordinary statement; a driver may read a whole table its own faster way.
  // Throws DatabaseError (a missing table, say).
  virtual std::unique_ptr<Cursor> ReadTable(const std::string& table);

  // Like ReadTable, except that a text or byte value longer than `limit`
  // bytes stays behind, so that no value of a few hundred MB travels with
  // its row: the cursor gives NULL for it and its length in bytes
  // (Cursor::HeldBackLength), and ReadHeldBack reads it afterwards, in the
  // same read snapshot. The table has a column "ID" that tells its rows
  // apart. By default ReadTable: nothing is held back.
  //   PostgreSQL  text, varchar and bytea columns, by octet_length
  //   MariaDB     the TEXT and BLOB types, by OCTET_LENGTH in utf8mb4
  //   Firebird    BLOB columns, by OCTET_LENGTH (a text BLOB's in UTF8)
  //   FreeTDS     SQL Server's text, ntext, image and (max) types, by
  //               DATALENGTH; a long text measured in UTF-8 beforehand;
  //               Sybase's text and image, cut by TEXTSIZE in the SELECT
  //               and read by READTEXT (freetds_sybase_held_back.h)
  virtual std::unique_ptr<Cursor> ReadTableHoldingBack(const std::string& table, size_t limit);

  // The reader of the value of `column` of `table` (both as the
  // application spells them) in the row whose "ID" is `id`, one slice of
  // at most `slice_length` characters (texts) or bytes after the other,
  // each slice read anew by the ID: for a value held back, once the
  // table's cursor has ended; the session must outlive the reader. By
  // default throws DatabaseError: the driver holds nothing back.
  virtual std::unique_ptr<ValueReader> ReadHeldBack(const std::string& table,
                                                    const std::string& column, const Value& id,
                                                    int64_t slice_length);

  // The writer of rows into `table`, slot i of each row being the column
  // named columns[i] (db/table_writer.h). By default INSERT and UPDATE
  // statements of the present slots with bound parameters; a driver may
  // write through its library's bulk path (PostgreSQL: COPY FROM STDIN;
  // SQL Server: multi-row INSERTs, explicit IDs under IDENTITY_INSERT).
  // Throws DatabaseError.
  virtual std::unique_ptr<TableWriter> WriteTable(const std::string& table,
                                                  const std::vector<std::string>& columns);

  // For databases kept in files: whether `table` has a column named
  // `column` (ASCII case ignored), and the result of the database's own
  // structural check ("ok" when sound). Other drivers throw DatabaseError.
  virtual bool HasColumn(const std::string& table, const std::string& column);
  virtual std::string CheckIntegrity();

 protected:
  // Runs `sql`, in this driver's placeholder spelling with one parameter
  // named `parameter` bound to the text `value`, and tells whether it gives
  // at least one row (the catalogue question's answer).
  bool ReturnsRow(const std::string& sql, const std::string& parameter, const std::string& value);

  // "SELECT count(*) FROM" the table of `asked`, with its condition: the
  // count that CountRows asks for.
  std::string CountRowsSql(const RowsAsked& asked) const;

  // The driver's steps of the write transaction, called by the public calls
  // above, which keep its state. By default StartWriteTransaction throws
  // DatabaseError ("not supported by this driver yet").
  virtual void StartWriteTransaction();
  virtual void CommitWrite() {}
  virtual void RollbackWrite() {}

  // The steps on a savepoint, each said by the driver's own statement.
  enum class SavepointStep { kSet, kRollBack, kRelease };
  // The statement of `step` on the savepoint `name` (a checked name); empty
  // when the database has none for it. By default the SQL standard's.
  virtual std::string SavepointStatement(SavepointStep step, const std::string& name) const;
  // Whether the database still holds the write transaction open, asked
  // before a rollback to a savepoint. By default it does: a failed
  // statement is undone alone.
  virtual bool WriteTransactionOpen() { return true; }

 private:
  // Checks that a write transaction is open and `name`, and sends the
  // driver's statement of `step`. Throws DatabaseError.
  void RunSavepointStep(SavepointStep step, const std::string& name);

  bool in_write_transaction_ = false;
};

// The write transaction of a session as an object: begun when made, rolled
// back when it goes without Commit (an exception on the way, say), errors
// of that rollback swallowed.
class WriteTransaction {
 public:
  explicit WriteTransaction(Session& session) : session_(session) {
    session_.BeginWriteTransaction();
  }
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // CommitWriteTransaction; the transaction is over afterwards either way.
  void Commit() {
    ended_ = true;
    session_.CommitWriteTransaction();
  }

 private:
  Session& session_;
  bool ended_ = false;
};

// A driver: opens sessions through its client library.
class Backend {
 public:
  virtual ~Backend() = default;
  // A short name for messages ("PostgreSQL").
  virtual const char* Name() const = 0;
  // Library names tried in order when no library location is configured.
  virtual std::vector<std::string> DefaultLibraries() const = 0;
  // Connects with `settings` through `library` (already loaded; the session
  // keeps it alive). Throws DatabaseError with the server's own message.
  virtual std::unique_ptr<Session> Connect(const ConnectionSettings& settings,
                                           std::shared_ptr<SharedLibrary> library) = 0;

  // For a driver whose databases are files: copies the database file
  // `source` consistently to `target`, which it replaces only once the copy
  // is complete and checked; `warn` receives warning lines as they arise.
  // Throws FileError or DatabaseError with the reason. Other drivers throw
  // DatabaseError.
  using Warn = std::function<void(const std::string& lines)>;
  virtual void CopyDatabaseFile(const std::string& source, const std::string& target,
                                const Warn& warn);
};

// The backend registry: the driver for a driver protocol name (compared
// without regard to case): "sqlite*"; "mysql*", "mariadb*"; "postgresql*";
// "freetds_mssql*", "freetds_sybase*", "mssql*", "sybase*"; "firebird*",
// "interbase*". Returns nullptr for any other name.
std::unique_ptr<Backend> BackendForProtocol(const std::string& protocol);

}  // namespace brixa

#endif  // BRIXA_DB_BACKEND_H_
