/*
 * Picks the driver for a protocol name and supplies the parts of a session that need no knowledge
 * of one database. The default table reads, counts and column lists are built from the driver's
 * own Prepare, TableExists and QuoteTableName, so a driver overrides them only for a better way.
 * The write transaction hangs on one flag: the public calls check and change it, while the
 * driver's hooks talk to the server. Savepoint calls share one path, which demands that flag and a
 * plain name before any statement is sent.
 */
#include "db/backend.h"

#include "db/firebird/firebird_backend.h"
#include "db/freetds/freetds_backend.h"
#include "db/mysql/mysql_backend.h"
#include "db/postgresql/postgresql_backend.h"
#include "db/sqlite/sqlite_backend.h"
#include "db/table_writer.h"
#include "db/value_reader.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

struct DriverPrefix {
  const char* prefix;
  // Gets the whole protocol name, not the matched prefix, so a factory listed for several prefixes
  // can still tell them apart.
  std::unique_ptr<Backend> (*factory)(const std::string& protocol);
};

// Driver protocol names by their beginning, ASCII case ignored.
constexpr DriverPrefix kDrivers[] = {
    {"sqlite", MakeSqliteBackend},
    {"mysql", MakeMysqlBackend},
    {"mariadb", MakeMysqlBackend},
    {"postgresql", MakePostgresqlBackend},
    {"freetds_mssql", MakeFreeTdsBackend},
    {"freetds_sybase", MakeFreeTdsBackend},
    {"mssql", MakeFreeTdsBackend},
    {"sybase", MakeFreeTdsBackend},
    {"firebird", MakeFirebirdBackend},
    {"interbase", MakeFirebirdBackend},
};

// A cursor that owns the statement it reads: the statement outlives the
// cursor (members go in reverse order).
class StatementCursor final : public Cursor {
 public:
  // Relies on statement_ being declared before cursor_: members are initialised in that order, so
  // Open runs on the member already moved into. The parameter itself is null by then.
  explicit StatementCursor(std::unique_ptr<Statement> statement)
      : statement_(std::move(statement)), cursor_(statement_->Open()) {}

  const std::vector<ColumnInfo>& Columns() const override { return cursor_->Columns(); }
  bool Fetch() override { return cursor_->Fetch(); }
  Value Get(int index) override { return cursor_->Get(index); }

 private:
  std::unique_ptr<Statement> statement_;
  std::unique_ptr<Cursor> cursor_;
};

}  // namespace

// With duplicate names the first column wins: "ID" and "id" in one result both give the index of
// the earlier one.
int FindColumn(const std::vector<ColumnInfo>& columns, std::string_view name) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (AsciiEqualIgnoreCase(columns[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Keys match without regard to case and the first match wins. A property set to "" cannot be told
// from one that is not set.
std::string ConnectionSettings::Property(const std::string& name) const {
  for (const auto& [key, value] : properties) {
    if (AsciiEqualIgnoreCase(key, name)) return value;
  }
  return std::string();
}

bool Session::ReturnsRow(const std::string& sql, const std::string& parameter,
                         const std::string& value) {
  std::unique_ptr<Statement> statement = Prepare(sql, {parameter});
  statement->Bind(0, Value::Text(value));
  // Declared after the statement, so it is destroyed first, as Open requires.
  std::unique_ptr<Cursor> cursor = statement->Open();
  return cursor->Fetch();
}

std::unique_ptr<Cursor> Session::ReadTable(const std::string& table) {
  return std::make_unique<StatementCursor>(Prepare(SelectAllFrom(table), {}));
}

// Ignores the limit. HeldBackLength stays -1 for the plain cursor, so a caller that checks it
// never needs ReadHeldBack, which throws here.
std::unique_ptr<Cursor> Session::ReadTableHoldingBack(const std::string& table, size_t) {
  return ReadTable(table);
}

std::unique_ptr<ValueReader> Session::ReadHeldBack(const std::string&, const std::string&,
                                                   const Value&, int64_t) {
  throw DatabaseError("values held back cannot be read by this driver");
}

std::unique_ptr<TableWriter> Session::WriteTable(const std::string& table,
                                                 const std::vector<std::string>& columns) {
  return MakeStatementTableWriter(*this, table, columns);
}

std::vector<ColumnInfo> Session::TableColumns(const std::string& table) {
  // The condition is never true, so the result has no rows but still describes its columns.
  std::unique_ptr<Statement> statement = Prepare(SelectAllFrom(table) + " WHERE 1 = 0", {});
  std::unique_ptr<Cursor> cursor = statement->Open();
  return cursor->Columns();
}

std::vector<std::optional<std::vector<ColumnInfo>>> Session::ColumnsOfTables(
    const std::vector<std::string>& tables) {
  std::vector<std::optional<std::vector<ColumnInfo>>> columns;
  for (const std::string& table : tables) {
    // The empty entry goes in before the lookup, which keeps results parallel to `tables`: for a
    // present, a missing and a present table the middle entry is nullopt.
    columns.emplace_back();
    if (TableExists(table)) columns.back() = TableColumns(table);
  }
  return columns;
}

std::string Session::CountRowsSql(const RowsAsked& asked) const {
  // Only the table name is quoted; the condition goes in as written, so it must already be valid
  // in this dialect.
  return "SELECT count(*) FROM " + QuoteTableName(asked.table) +
         (asked.where.empty() ? "" : " WHERE " + asked.where);
}

std::vector<int64_t> Session::CountRows(const std::vector<RowsAsked>& tables) {
  std::vector<int64_t> counts;
  for (const RowsAsked& asked : tables) {
    std::unique_ptr<Statement> statement = Prepare(CountRowsSql(asked), {});
    std::unique_ptr<Cursor> cursor = statement->Open();
    counts.push_back(cursor->Fetch() ? ValueAsInteger(cursor->Get(0)) : 0);
  }
  return counts;
}

void Session::BeginWriteTransaction() {
  if (in_write_transaction_) throw DatabaseError("a write transaction is open already");
  StartWriteTransaction();
  // Set only once the driver has started the transaction: if that throws, there is nothing to
  // commit or roll back.
  in_write_transaction_ = true;
}

void Session::CommitWriteTransaction() {
  if (!in_write_transaction_) throw DatabaseError("no write transaction is open to commit");
  try {
    CommitWrite();
  } catch (const DatabaseError&) {
    // Nothing of it may stay half-done: what the database still holds of
    // the transaction is undone, and the commit's error is the one told.
    in_write_transaction_ = false;
    try {
      RollbackWrite();
    } catch (const DatabaseError&) {
    }
    // The inner handler has finished by now, so this rethrows the commit's error even when the
    // rollback failed too.
    throw;
  }
  in_write_transaction_ = false;
}

void Session::RollbackWriteTransaction() {
  if (!in_write_transaction_) return;
  // Cleared before the driver is called, so a rollback that throws still leaves no transaction
  // marked as open.
  in_write_transaction_ = false;
  RollbackWrite();
}

namespace {

// SQL Server's limit, the shortest of the databases'.
constexpr size_t kMaxSavepointName = 32;

// The name is pasted unquoted into the statement, hence the narrow alphabet. A name of 32
// characters passes; 33 or none throws.
const std::string& CheckedSavepointName(const std::string& name) {
  bool plain = !name.empty() && name.size() <= kMaxSavepointName;
  for (char c : name) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '_');
  }
  if (!plain) throw DatabaseError("unusual savepoint name \"" + name + "\"");
  return name;
}

}  // namespace

void Session::SetSavepoint(const std::string& name) {
  RunSavepointStep(SavepointStep::kSet, name);
}

bool Session::RollbackToSavepoint(const std::string& name) {
  // Without a write transaction this is skipped and RunSavepointStep throws. When the database has
  // already ended the transaction, there is nothing left to undo, so the flag is cleared without
  // RollbackWrite.
  if (in_write_transaction_ && !WriteTransactionOpen()) {
    in_write_transaction_ = false;
    return false;
  }
  RunSavepointStep(SavepointStep::kRollBack, name);
  return true;
}

void Session::ReleaseSavepoint(const std::string& name) {
  RunSavepointStep(SavepointStep::kRelease, name);
}

void Session::RunSavepointStep(SavepointStep step, const std::string& name) {
  if (!in_write_transaction_) throw DatabaseError("no write transaction is open for a savepoint");
  const std::string sql = SavepointStatement(step, CheckedSavepointName(name));
  // An empty statement means the database needs none for this step, which then succeeds without a
  // round trip.
  if (!sql.empty()) ExecuteDirect(sql);
}

std::string Session::SavepointStatement(SavepointStep step, const std::string& name) const {
  switch (step) {
    case SavepointStep::kSet: return "SAVEPOINT " + name;
    case SavepointStep::kRollBack: return "ROLLBACK TO SAVEPOINT " + name;
    case SavepointStep::kRelease: return "RELEASE SAVEPOINT " + name;
  }
  return std::string();
}

void Session::StartWriteTransaction() {
  // Thrown before BeginWriteTransaction sets its flag, so for a driver without its own version the
  // savepoint calls throw as well.
  throw DatabaseError("write transactions are not supported by this driver yet");
}

void Session::ContinueNumbering(const std::string&, const std::string&) {
  throw DatabaseError("continuing the numbering of IDs is not supported by this driver yet");
}

void Session::ContinueNumberingOfTables(const std::vector<std::string>& tables,
                                        const std::string& id_column) {
  for (const std::string& table : tables) {
    try {
      ContinueNumbering(table, id_column);
    } catch (const DatabaseError& error) {
      // Stops at the first table that fails; those before it have already been handled.
      throw DatabaseError("table \"" + table + "\": " + error.what());
    }
  }
}

WriteTransaction::~WriteTransaction() {
  // Commit sets ended_ before it commits, so a failed commit, which has rolled back by itself, is
  // not rolled back again here.
  if (ended_) return;
  try {
    session_.RollbackWriteTransaction();
  } catch (const DatabaseError&) {
    // A lost connection: the server ends the transaction without its commit.
  }
}

bool Session::HasColumn(const std::string&, const std::string&) {
  throw DatabaseError("column lookups are asked of database files only");
}

std::string Session::CheckIntegrity() {
  throw DatabaseError("the integrity check is asked of database files only");
}

void Backend::CopyDatabaseFile(const std::string&, const std::string&, const Warn&) {
  throw DatabaseError(std::string("the ") + Name() + " driver keeps no database files");
}

// The first matching prefix wins: "MariaDB-10" reaches MakeMysqlBackend with that full name. No
// prefix in the table begins another, so the order of the rows is free; a new one that overlaps
// must put the longer first.
std::unique_ptr<Backend> BackendForProtocol(const std::string& protocol) {
  for (const DriverPrefix& driver : kDrivers) {
    if (AsciiStartsWithIgnoreCase(protocol, driver.prefix)) return driver.factory(protocol);
  }
  return nullptr;
}

}  // namespace brixa
