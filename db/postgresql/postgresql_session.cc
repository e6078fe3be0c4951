#include "db/postgresql/postgresql_session.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "db/held_back.h"
#include "db/postgresql/postgresql_copy_writer.h"
#include "db/postgresql/postgresql_error.h"
#include "db/postgresql/postgresql_statement.h"
#include "db/postgresql/postgresql_types.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

// Connection properties handed to libpq under the same keyword.
constexpr const char* kPassedProperties[] = {
    "sslmode", "sslrootcert", "sslcert", "sslkey", "application_name", "target_session_attrs",
};

// Fixes the text forms the type mapping reads (postgresql_types.h).
constexpr const char* kSessionSetup =
    "SET DateStyle = 'ISO, YMD'; SET extra_float_digits = 3; "
    "SET bytea_output = 'hex'; SET IntervalStyle = 'postgres'";

// How many digits of a money value are its fraction under the database's
// lc_monetary: 1 as money, as numeric, shows them ("1.00" -> 2).
constexpr const char* kMoneyFractionQuery =
    "SELECT length(split_part((1::money)::numeric::text, '.', 2))";

// Notices ("table does not exist, skipping") are no business of the program.
void IgnoreNotice(void*, const char*) {}

// `name` in lower case and double quotes, a double quote inside doubled:
// the name as PostgreSQL keeps it unquoted, and nothing in it can end the
// quoted name.
std::string QuoteName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) {
    throw DatabaseError("PostgreSQL: unusable name \"" + name.substr(0, name.find('\0')) + "\"");
  }
  return QuotedIdentifier(AsciiLower(name), '"');
}

// The numbering's statement: $1 the quoted table name (which
// pg_get_serial_sequence reads as a name), $2 the column's name as stored.
// A largest ID of 1 or more sets the sequence to it, as used (the next
// number is one more); else it is set to 1, not yet used. A column without
// a sequence gives no row and changes nothing.
// The catalogue question whether a table exists, followed by the name in
// lower case, as a parameter or a literal.
constexpr char kTableExistsSql[] =
    "select * from pg_tables where schemaname='public' AND tablename LIKE ";

// The numbering of one table; pg_get_serial_sequence takes the quoted
// table's name and the column's as `table_text` and `column_text`
// (parameters or literals).
std::string ContinueNumberingSql(const std::string& quoted_table, const std::string& quoted_column,
                                 const std::string& table_text = "$1",
                                 const std::string& column_text = "$2") {
  return "SELECT setval(sequence, GREATEST(largest, 1), largest >= 1) FROM (SELECT "
         "pg_get_serial_sequence(" + table_text + ", " + column_text + ") AS sequence, "
         "COALESCE((SELECT max(" + quoted_column + ") FROM " + quoted_table +
         "), 0) AS largest) AS numbering WHERE sequence IS NOT NULL";
}

}  // namespace

PostgresqlSession::PostgresqlSession(std::shared_ptr<const PostgresqlApi> api,
                                     const ConnectionSettings& settings)
    : api_(std::move(api)), connection_(nullptr, {api_.get()}) {
  std::vector<std::pair<std::string, std::string>> options;
  auto add = [&options](const char* keyword, const std::string& value) {
    if (!value.empty()) options.emplace_back(keyword, value);
  };
  add("host", settings.host_name);
  if (settings.port > 0) add("port", std::to_string(settings.port));
  add("dbname", settings.database);
  add("user", settings.user);
  add("password", settings.password);
  add("client_encoding", "UTF8");
  std::string timeout = settings.Property("connect_timeout");
  add("connect_timeout", timeout.empty() ? "30" : timeout);
  std::string application = settings.Property("application_name");
  add("application_name", application.empty() ? "BrixaBackup" : application);
  for (const char* keyword : kPassedProperties) {
    if (std::strcmp(keyword, "application_name") != 0) add(keyword, settings.Property(keyword));
  }

  std::vector<const char*> keywords, values;
  for (const auto& [keyword, value] : options) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname 0: the database name is a name, never a connection string.
  PGconn* connection = api_->connectdb_params(keywords.data(), values.data(), 0);
  connection_.reset(connection);
  if (connection == nullptr || api_->status(connection) != CONNECTION_OK) {
    throw PostgresqlConnectError(*api_, connection, settings.password);
  }
  api_->set_notice_processor(connection, &IgnoreNotice, nullptr);
  Run(kSessionSetup);
  PostgresqlResult name = Run("SELECT current_database()");
  if (api_->ntuples(name.get()) == 1) catalog_ = api_->getvalue(name.get(), 0, 0);
  PostgresqlResult digits = Run(kMoneyFractionQuery);
  if (api_->ntuples(digits.get()) == 1) {
    money_fraction_digits_ = std::atoi(api_->getvalue(digits.get(), 0, 0));
  }
}

PostgresqlSession::~PostgresqlSession() = default;

std::unique_ptr<PostgresqlSession> PostgresqlSession::Open(std::shared_ptr<const PostgresqlApi> api,
                                                           const ConnectionSettings& settings) {
  return std::make_unique<PostgresqlSession>(std::move(api), settings);
}

std::string PostgresqlSession::Placeholder(int index, const std::string&) const {
  return "$" + std::to_string(index + 1);
}

std::unique_ptr<Statement> PostgresqlSession::Prepare(const std::string& sql,
                                                      const std::vector<std::string>& names) {
  return std::make_unique<PostgresqlStatement>(*this, sql, names.size());
}

void PostgresqlSession::ExecuteDirect(const std::string& sql) {
  FreeConnection();
  Run(sql);
}

bool PostgresqlSession::SpeaksKind(DatabaseKind kind) const { return kind == dkPostgreSQL; }

bool PostgresqlSession::TableExists(const std::string& table) {
  return ReturnsRow(std::string(kTableExistsSql) + "$1", "Like1", AsciiLower(table));
}

std::string PostgresqlSession::QuoteTableName(const std::string& table) const {
  return QuoteName(table);
}

std::string PostgresqlSession::QuoteColumnName(const std::string& column) const {
  return QuoteName(column);
}

void PostgresqlSession::BeginReadSnapshot() {
  if (InWriteTransaction()) throw DatabaseError("PostgreSQL: a write transaction is open");
  FreeConnection();
  Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  in_snapshot_ = true;
}

void PostgresqlSession::EndReadSnapshot() {
  if (!in_snapshot_) return;
  FreeConnection();
  in_snapshot_ = false;
  Run("COMMIT");
}

std::vector<int64_t> PostgresqlSession::CountRows(const std::vector<RowsAsked>& tables) {
  if (tables.empty()) return {};
  std::string sql = "SELECT ";
  for (size_t i = 0; i < tables.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += "(" + CountRowsSql(tables[i]) + ")";
  }
  FreeConnection();
  PostgresqlResult counts = Run(sql);
  std::vector<int64_t> rows;
  for (size_t i = 0; i < tables.size(); ++i) {
    rows.push_back(std::strtoll(api_->getvalue(counts.get(), 0, static_cast<int>(i)), nullptr, 10));
  }
  return rows;
}

std::vector<std::optional<std::vector<ColumnInfo>>> PostgresqlSession::ColumnsOfTables(
    const std::vector<std::string>& tables) {
  std::vector<std::optional<std::vector<ColumnInfo>>> columns(tables.size());
  if (tables.empty()) return columns;
  // The catalogue question of each table (by its place among them), all
  // in one statement.
  std::string names;
  for (size_t i = 0; i < tables.size(); ++i) {
    names += (i > 0 ? ", (" : "(") + std::to_string(i) + ", " + Literal(AsciiLower(tables[i])) + ")";
  }
  FreeConnection();
  PostgresqlResult found =
      Run("SELECT place FROM (VALUES " + names + ") AS asked(place, name) WHERE EXISTS (" +
          kTableExistsSql + "asked.name)");
  std::vector<size_t> present;
  for (int row = 0; row < api_->ntuples(found.get()); ++row) {
    present.push_back(std::strtoul(api_->getvalue(found.get(), row, 0), nullptr, 10));
  }
  std::vector<std::string> selects;
  for (size_t i : present) selects.push_back(SelectAllFrom(tables.at(i)) + " WHERE 1 = 0");
  const std::vector<PostgresqlResult> described = RunAll(selects);
  for (size_t j = 0; j < present.size(); ++j) {
    columns[present[j]] = PostgresqlColumnsOf(*api_, described[j].get());
  }
  return columns;
}

std::unique_ptr<Cursor> PostgresqlSession::ReadTable(const std::string& table) {
  return std::make_unique<PostgresqlCopyCursor>(*this, SelectAllFrom(table));
}

std::unique_ptr<Cursor> PostgresqlSession::ReadTableHoldingBack(const std::string& table,
                                                                size_t limit) {
  const std::vector<ColumnInfo> columns = TableColumns(table);
  std::vector<std::string> quoted;
  std::vector<bool> may_hold_back;
  for (const ColumnInfo& column : columns) {
    quoted.push_back(QuoteColumnName(column.name));
    // The types whose values can be long and have an octet_length.
    const std::string& type = column.declared_type;
    may_hold_back.push_back(type == "text" || type == "varchar" || type == "bytea");
  }
  std::vector<int> length_columns;
  const std::string list = HoldingBackSelectList(
      quoted, may_hold_back, [&quoted](size_t i) { return "octet_length(" + quoted[i] + ")"; },
      limit, &length_columns);
  return MakeHoldingBackCursor(
      std::make_unique<PostgresqlCopyCursor>(*this, "SELECT " + list + " FROM " +
                                                        QuoteTableName(table)),
      std::move(length_columns));
}

std::unique_ptr<ValueReader> PostgresqlSession::ReadHeldBack(const std::string& table,
                                                             const std::string& column,
                                                             const Value& id,
                                                             int64_t slice_length) {
  const std::string sql = "SELECT substring(" + QuoteColumnName(column) +
                          " FROM $2::integer FOR $3::integer) FROM " + QuoteTableName(table) + " WHERE " +
                          QuoteColumnName("ID") + " = $1";
  return MakeSliceReader(std::make_unique<PostgresqlStatement>(*this, sql, 3), id, slice_length);
}

std::unique_ptr<TableWriter> PostgresqlSession::WriteTable(const std::string& table,
                                                          const std::vector<std::string>& columns) {
  return std::make_unique<PostgresqlCopyWriter>(*this, table, columns);
}

void PostgresqlSession::ContinueNumbering(const std::string& table, const std::string& id_column) {
  const std::string quoted_table = QuoteTableName(table);
  const std::string sql = ContinueNumberingSql(quoted_table, QuoteColumnName(id_column));
  PostgresqlStatement statement(*this, sql, 2);
  statement.Bind(0, Value::Text(quoted_table));
  statement.Bind(1, Value::Text(AsciiLower(id_column)));
  std::unique_ptr<Cursor> cursor = statement.Open();
  while (cursor->Fetch()) {
  }
}

void PostgresqlSession::ContinueNumberingOfTables(const std::vector<std::string>& tables,
                                                  const std::string& id_column) {
  // One statement per table, all in one round trip: joined into one, the
  // planning of every table's part at once took longer than the round
  // trips it saved. The names go in as literals.
  const std::string quoted_column = QuoteColumnName(id_column);
  const std::string column_literal = Literal(AsciiLower(id_column));
  std::vector<std::string> statements;
  for (const std::string& table : tables) {
    const std::string quoted_table = QuoteTableName(table);
    statements.push_back(ContinueNumberingSql(quoted_table, quoted_column, Literal(quoted_table),
                                              column_literal));
  }
  RunAll(statements);
}

void PostgresqlSession::StartWriteTransaction() {
  if (in_snapshot_) throw DatabaseError("PostgreSQL: the read snapshot is open");
  FreeConnection();
  Run("BEGIN");
}

void PostgresqlSession::CommitWrite() {
  FreeConnection();
  if (api_->transaction_status(connection_.get()) == PQTRANS_INERROR) {
    throw DatabaseError("PostgreSQL: a statement of the write transaction failed; "
                        "nothing of it is committed");
  }
  Run("COMMIT");
}

void PostgresqlSession::RollbackWrite() {
  try {
    FreeConnection();
  } catch (const DatabaseError&) {
    // A writer's copy that failed: undone with the rest.
  }
  Run("ROLLBACK");
}

void PostgresqlSession::FreeConnection() {
  if (streaming_ != nullptr) streaming_->FreeConnection();
}

void PostgresqlSession::CancelCommand() { CancelWith(MakeCancel().get()); }

PostgresqlCancel PostgresqlSession::MakeCancel() const {
  return PostgresqlCancel(api_->get_cancel(connection_.get()), {api_.get()});
}

void PostgresqlSession::CancelWith(PGcancel* cancel) const {
  if (cancel == nullptr) return;
  // The answer does not matter: a command that ended meanwhile is not
  // cancelled.
  char message[256];
  api_->cancel(cancel, message, sizeof message);
}

std::vector<PostgresqlResult> PostgresqlSession::RunAll(const std::vector<std::string>& statements) {
  std::vector<PostgresqlResult> results;
  if (statements.empty()) return results;
  std::string script;
  for (const std::string& statement : statements) script += statement + ";\n";
  FreeConnection();
  if (api_->send_query(connection_.get(), script.c_str()) != 1) {
    throw PostgresqlResultError(*api_, connection_.get(), nullptr);
  }
  // Every result is read, up to the end of the command, before a failure
  // is told.
  std::optional<DatabaseError> failure;
  while (PGresult* next = api_->get_result(connection_.get())) {
    PostgresqlResult result = Own(next);
    if (failure) continue;
    if (api_->result_status(result.get()) != PGRES_TUPLES_OK) {
      failure = PostgresqlResultError(*api_, connection_.get(), result.get());
      continue;
    }
    results.push_back(std::move(result));
  }
  if (!failure && results.size() != statements.size()) {
    failure = DatabaseError("PostgreSQL answered " + std::to_string(results.size()) + " of " +
                            std::to_string(statements.size()) + " statements");
  }
  if (failure) throw *failure;
  return results;
}

std::string PostgresqlSession::Literal(const std::string& text) const {
  std::unique_ptr<char, LibraryDeleter<&PostgresqlApi::freemem>> literal(
      api_->escape_literal(connection_.get(), text.data(), text.size()), {api_.get()});
  if (literal == nullptr) throw PostgresqlResultError(*api_, connection_.get(), nullptr);
  return literal.get();
}

PostgresqlResult PostgresqlSession::Run(const std::string& sql) {
  PostgresqlResult result = Own(api_->exec(connection_.get(), sql.c_str()));
  Check(result.get());
  return result;
}

void PostgresqlSession::Check(const PGresult* result) const {
  if (result != nullptr) {
    ExecStatusType status = api_->result_status(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
      return;
    }
  }
  throw PostgresqlResultError(*api_, connection_.get(), result);
}

}  // namespace brixa
