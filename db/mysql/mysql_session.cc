/*
 * Runs commands on one MySQL client connection and builds the session's dialect on top of it. A
 * command sent through the link calls FreeConnection first, so a result still streaming moves into
 * memory before the connection is used again. Opening sets the client options, connects, and only
 * then wraps the handle in the link that the session shares with its statements. Some answers of
 * the server are asked on first need and kept for the session. A write transaction changes
 * sql_mode at its start, and its commit or rollback puts the former mode back.
 */
#include "db/mysql/mysql_session.h"

#include <cstdlib>
#include <map>
#include <set>

#include "db/mysql/mysql_bulk_writer.h"
#include "db/held_back.h"
#include "db/mysql/mysql_error.h"
#include "db/mysql/mysql_statement.h"
#include "db/table_writer.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

constexpr unsigned int kDefaultConnectTimeout = 30;

// An empty setting goes to the library as a null pointer, which makes it use its own default
// instead of an empty name.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// The character sets whose texts are the very bytes the connection's
// utf8mb4 carries (utf8mb3, under both its names, is UTF-8 of at most three
// bytes a character).
constexpr const char* kUtf8CharacterSets[] = {"utf8mb4", "utf8mb3", "utf8"};

// The end of the write transaction (see StartWriteTransaction).
constexpr const char* kRestoreSqlMode = "SET SESSION sql_mode = @brixa_former_sql_mode";

}  // namespace

// The handle's deleter holds a plain pointer to the function table, so api_ is declared before
// handle_: members go in reverse order, and the connection closes while the table still exists.
MysqlLink::MysqlLink(std::shared_ptr<const MysqlApi> api, MysqlHandle handle)
    : api_(std::move(api)), handle_(std::move(handle)) {}

void MysqlLink::FreeConnection() {
  if (stream_ == nullptr) return;
  MysqlStream* stream = stream_;
  // Cleared before the reading starts, so a stream that throws halfway is not asked again by the
  // next command. The stream's own ForgetStream then finds nothing to clear.
  stream_ = nullptr;
  stream->ReadRestIntoMemory();
}

void MysqlLink::Query(std::string_view sql) {
  FreeConnection();
  if (api_->real_query(handle(), sql.data(), sql.size()) != 0) ThrowMysqlError(*api_, handle());
}

// Null means either that the command returned no result set or that reading it failed; a nonzero
// field_count tells the second from the first.
MysqlResult MysqlLink::UseResult() const {
  return MysqlResult(api_->use_result(handle()), {api_.get()});
}

int64_t MysqlLink::Execute(std::string_view sql) {
  Query(sql);
  // A nonzero field count means a result set waits, even one without rows. The temporary from
  // UseResult is freed when the condition has been evaluated, which takes the rows off the
  // connection.
  if (api_->field_count(handle()) > 0) {
    // A statement that returned rows: read past them.
    if (UseResult() == nullptr) ThrowMysqlError(*api_, handle());
    return 0;
  }
  // The connection is opened without client flags, so an UPDATE counts the rows it changed: a row
  // that already held the new values adds nothing.
  return static_cast<int64_t>(api_->affected_rows(handle()));
}

std::string MysqlLink::QueryValue(std::string_view sql) {
  Query(sql);
  MysqlResult result = UseResult();
  if (result == nullptr) ThrowMysqlError(*api_, handle());
  std::string value;
  if (MYSQL_ROW row = api_->fetch_row(result.get()); row != nullptr && row[0] != nullptr) {
    // The length comes from the library because a value may contain zero bytes. The text is copied
    // because the row's memory goes with the result.
    value.assign(row[0], api_->fetch_lengths(result.get())[0]);
  }
  return value;  // freeing the result reads any further rows
}

// BINARY compares byte by byte, so "Orders" does not find "orders"; without it the collation of
// the catalogue decides.
std::string TableExistsStatement(bool table_names_ignore_case) {
  return std::string(
             "SELECT TABLE_NAME FROM information_schema.TABLES"
             " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME LIKE ") +
         (table_names_ignore_case ? "?" : "BINARY ?");
}

std::unique_ptr<MysqlSession> MysqlSession::Open(std::shared_ptr<const MysqlApi> api,
                                                 const ConnectionSettings& settings) {
  // Owned from the start, so that each throw below also frees the handle.
  MysqlHandle handle(api->init(nullptr), {api.get()});
  if (!handle) throw DatabaseError("MySQL client library: out of memory");

  unsigned int timeout = kDefaultConnectTimeout;
  if (std::string value = settings.Property("timeout"); !value.empty()) {
    // "45" gives 45 seconds. Text that is no number gives 0 and leaves the 30; "-5" wraps round to
    // a huge number, which the upper bound turns away, as it does 86400. The bound also keeps the
    // cast in range.
    unsigned long seconds = std::strtoul(value.c_str(), nullptr, 10);
    if (seconds > 0 && seconds < 86400) timeout = static_cast<unsigned int>(seconds);
  }
  unsigned int no_local_files = 0;
  // These options act on the connecting itself, so they must be set before real_connect. The value
  // 0 for LOCAL INFILE keeps the server from asking for files of the client.
  if (api->options(handle.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4") != 0 ||
      api->options(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout) != 0 ||
      api->options(handle.get(), MYSQL_OPT_LOCAL_INFILE, &no_local_files) != 0) {
    ThrowMysqlError(*api, handle.get());
  }
  if (api->real_connect(handle.get(), OrNull(settings.host_name), OrNull(settings.user),
                        settings.password.c_str(), OrNull(settings.database),
                        static_cast<unsigned int>(settings.port > 0 ? settings.port : 0),
                        nullptr, 0) == nullptr) {
    ThrowMysqlError(*api, handle.get());
  }
  auto link = std::make_shared<MysqlLink>(api, std::move(handle));
  // Set explicitly, so that the session does not depend on the server's defaults. If it fails, the
  // link goes out of scope and closes the connection.
  link->Execute("SET time_zone = '+00:00', autocommit = 1");
  return std::unique_ptr<MysqlSession>(new MysqlSession(std::move(link)));
}

std::string MysqlSession::Placeholder(int, const std::string&) const { return "?"; }

std::unique_ptr<Statement> MysqlSession::Prepare(const std::string& sql,
                                                 const std::vector<std::string>& names) {
  // The marks are positional, so only the number of names counts here; values must be bound in the
  // order in which the marks stand in the SQL.
  return std::make_unique<MysqlStatement>(link_, sql, static_cast<int>(names.size()));
}

bool MysqlSession::SpeaksKind(DatabaseKind kind) const { return kind == dkMySQL; }

bool MysqlSession::TableExists(const std::string& table) {
  // The server cannot change this variable while it runs, so one answer serves the whole session.
  if (!table_names_ignore_case_) {
    table_names_ignore_case_ = link_->QueryValue("SELECT @@lower_case_table_names") != "0";
  }
  return ReturnsRow(TableExistsStatement(*table_names_ignore_case_), "Like1", table);
}

std::string MysqlSession::QuoteTableName(const std::string& table) const { return table; }

namespace {

// A column's name in backquotes, a backquote inside doubled.
std::string QuoteColumn(const std::string& name) { return QuotedIdentifier(name, '`'); }

}  // namespace

const std::set<std::string>& MysqlSession::Utf8TextColumns(const std::string& table) {
  if (!utf8_text_columns_) {
    // The whole database's at once: one catalogue question per table would
    // cost more than the conversions it spares on a database of small rows.
    std::map<std::string, std::set<std::string>> columns;
    // Rows are gathered in a local map and stored only after the last one, so a failure on the way
    // leaves the cache unset and the next call asks again.
    std::unique_ptr<Statement> query = Prepare(
        "SELECT TABLE_NAME, COLUMN_NAME, CHARACTER_SET_NAME FROM information_schema.COLUMNS"
        " WHERE TABLE_SCHEMA = DATABASE() AND CHARACTER_SET_NAME IS NOT NULL",
        {});
    std::unique_ptr<Cursor> rows = query->Open();
    while (rows->Fetch()) {
      const Value table_name = rows->Get(0);
      const Value name = rows->Get(1);
      const Value character_set = rows->Get(2);
      if (!table_name.has_text() || !name.has_text() || !character_set.has_text()) continue;
      for (const char* utf8 : kUtf8CharacterSets) {
        if (AsciiEqualIgnoreCase(character_set.text, utf8)) {
          columns[AsciiLower(table_name.text)].emplace(name.text);
        }
      }
    }
    utf8_text_columns_ = std::move(columns);
  }
  // A table without an entry has its texts measured by conversion, which gives the same length for
  // UTF-8 columns and only costs more.
  static const std::set<std::string> kNone;
  const auto found = utf8_text_columns_->find(AsciiLower(table));
  return found == utf8_text_columns_->end() ? kNone : found->second;
}

std::unique_ptr<Cursor> MysqlSession::ReadTableHoldingBack(const std::string& table,
                                                           size_t limit) {
  const std::vector<ColumnInfo> columns = TableColumns(table);
  const std::set<std::string>& utf8_columns = Utf8TextColumns(table);
  // The three vectors run in parallel, one entry per column of the table, so index i means the
  // same column in each.
  std::vector<std::string> quoted;
  std::vector<bool> may_hold_back;
  std::vector<std::string> lengths;
  for (const ColumnInfo& column : columns) {
    quoted.push_back(QuoteColumn(column.name));
    // The driver names every type of the TEXT and BLOB families so.
    may_hold_back.push_back(column.declared_type == "TEXT" || column.declared_type == "BLOB");
    // A text's length is that of the utf8mb4 it arrives in: its stored
    // bytes when they are UTF-8 already (the usual case, and the cheap one:
    // the server reads a BLOB's length without copying it), else those of
    // its conversion, which costs a copy of every value.
    const bool converted = column.declared_type == "TEXT" && utf8_columns.count(column.name) == 0;
    // A latin1 "é" shows the difference: it is stored in one byte but arrives in two, so its
    // stored length would be too small to hold against the limit.
    lengths.push_back(converted ? "OCTET_LENGTH(CONVERT(" + quoted.back() + " USING utf8mb4))"
                                : "OCTET_LENGTH(" + quoted.back() + ")");
  }
  std::vector<int> length_columns;
  const std::string list = HoldingBackSelectList(
      quoted, may_hold_back, [&lengths](size_t i) { return lengths[i]; }, limit,
      &length_columns);
  return MakeHoldingBackCursor(Prepare("SELECT " + list + " FROM " + QuoteTableName(table), {}),
                               std::move(length_columns));
}

std::unique_ptr<ValueReader> MysqlSession::ReadHeldBack(const std::string& table,
                                                        const std::string& column,
                                                        const Value& id, int64_t slice_length) {
  const std::string sql = "SELECT SUBSTRING(" + QuoteColumn(column) + ", ?, ?) FROM " +
                          QuoteTableName(table) + " WHERE ID = ?";
  // The indices follow the order of the marks in the SQL: position 0, length 1, ID 2. A change to
  // the statement must change the names and the indices with it.
  return MakeSliceReader(Prepare(sql, {"position", "length", "id"}), id, slice_length,
                         SliceParameters{.id = 2, .position = 0, .length = 1});
}

void MysqlSession::ExecuteDirect(const std::string& sql) { link_->Execute(sql); }

std::unique_ptr<TableWriter> MysqlSession::WriteTable(const std::string& table,
                                                     const std::vector<std::string>& columns) {
  // Assigned only when the questions have been answered, so a failure leaves it empty and the next
  // call asks again. Empty means not asked yet; 0 means asked, and no bulk.
  if (!bulk_packet_) {
    bulk_packet_ = MysqlBulkWriter::ServerTakesBulk(*link_)
                       ? std::stoull(link_->QueryValue("SELECT @@max_allowed_packet"))
                       : 0;
  }
  if (*bulk_packet_ == 0) return MakeStatementTableWriter(*this, table, columns);
  return std::make_unique<MysqlBulkWriter>(*this, link_, table, columns, *bulk_packet_);
}

void MysqlSession::BeginReadSnapshot() {
  if (InWriteTransaction()) throw DatabaseError("MySQL: a write transaction is open");
  // Without SESSION or GLOBAL this holds for the next transaction alone, so it must come directly
  // before START TRANSACTION. InnoDB takes a consistent snapshot only at this level.
  link_->Execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
  link_->Execute("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
}

void MysqlSession::EndReadSnapshot() { link_->Execute("COMMIT"); }

// The former sql_mode waits in a user variable of the session for the
// transaction's end.
void MysqlSession::StartWriteTransaction() {
  // CONCAT_WS skips NULL but not an empty string, hence NULLIF: a former mode of '' gives
  // 'NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES' without a leading comma, and 'ANSI_QUOTES' gives
  // 'ANSI_QUOTES,NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES'.
  link_->Execute(
      "SET @brixa_former_sql_mode = @@SESSION.sql_mode, SESSION sql_mode = "
      "CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), 'NO_AUTO_VALUE_ON_ZERO', "
      "'STRICT_ALL_TABLES')");
  try {
    link_->Execute("START TRANSACTION READ WRITE");
  } catch (const DatabaseError&) {
    // No transaction has begun, so no commit or rollback is due that would restore the mode.
    link_->Execute(kRestoreSqlMode);
    throw;
  }
}

void MysqlSession::CommitWrite() {
  link_->Execute("COMMIT");
  // Skipped when COMMIT throws; the changed mode then stays until RollbackWrite restores it.
  link_->Execute(kRestoreSqlMode);
}

void MysqlSession::RollbackWrite() {
  link_->Execute("ROLLBACK");
  link_->Execute(kRestoreSqlMode);
}

// Gives "" when no database is selected, because DATABASE() is NULL then.
std::string MysqlSession::CurrentCatalog() const { return link_->QueryValue("SELECT DATABASE()"); }

}  // namespace brixa
