/*
 * Runs one DB-Library connection: it logs in, starts and finishes commands, turns reports into
 * exceptions and builds the SQL for snapshots, numbering, table writing and held-back values. The
 * connection carries one result at a time, so StartCommand abandons an open cursor and clears old
 * reports, and Check turns a failed call or a collected error into a DatabaseError. Commands share
 * open_cursor_, messages_ and text_size_. On TDS 5.0 several methods branch off to the Sybase
 * functions or the base class, or do nothing.
 */
#include "db/freetds/freetds_session.h"

#include <algorithm>
#include <utility>

#include "db/freetds/freetds_held_back.h"
#include "db/freetds/freetds_numbering.h"
#include "db/freetds/freetds_statement.h"
#include "db/freetds/freetds_sybase_held_back.h"
#include "db/freetds/freetds_table_writer.h"
#include "db/held_back.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {
namespace {

// The most TEXTSIZE allows; without it the server cuts text and image
// values (to 4 KB, or to FreeTDS's configured "text size").
constexpr const char* kRaiseTextSize = "SET TEXTSIZE 2147483647";

// Host db1 with port 1433 gives "db1:1433"; with port 0 the name stands alone and the choice of
// port is left to FreeTDS.
std::string ServerName(const ConnectionSettings& settings) {
  std::string host = settings.host_name.empty() ? "localhost" : settings.host_name;
  if (settings.port > 0) host += ":" + std::to_string(settings.port);
  return host;
}

// The slices in which a long text is measured: 4 Mi UTF-16 code units, at
// most 8 MiB on the wire and 12 MiB in UTF-8.
constexpr int64_t kMeasureSliceUnits = 4 * 1024 * 1024;

bool MayHoldBack(const ColumnInfo& column) {
  return column.type == FieldType::kMemo || column.type == FieldType::kBlob;
}

}  // namespace

// A closing bracket is doubled, as it would otherwise end the name: a]b becomes [a]]b]. An opening
// bracket needs nothing.
std::string FreeTdsQuotedName(const std::string& name) {
  std::string quoted = "[";
  for (char c : name) {
    quoted += c;
    if (c == ']') quoted += ']';
  }
  return quoted + "]";
}

std::unique_ptr<FreeTdsSession> FreeTdsSession::Open(std::shared_ptr<const FreeTdsApi> api,
                                                     const ConnectionSettings& settings,
                                                     TdsVersion version) {
  auto messages = std::make_unique<FreeTdsMessages>();
  FreeTdsConnectScope scope(messages.get());
  if (api->dbinit() != SUCCEED) ThrowFreeTdsError(*messages, "DB-Library cannot start");
  InstallFreeTdsHandlers(*api);

  FreeTdsLogin login(api->dblogin(), {api.get()});
  if (!login) ThrowFreeTdsError(*messages, "DB-Library cannot create a login record");
  bool ok = api->dbsetlname(login.get(), settings.user.c_str(), DBSETUSER) == SUCCEED &&
            api->dbsetlname(login.get(), settings.password.c_str(), DBSETPWD) == SUCCEED &&
            api->dbsetlname(login.get(), "BrixaBackup", DBSETAPP) == SUCCEED &&
            // The program's text is UTF-8, whatever the server keeps.
            api->dbsetlname(login.get(), "UTF-8", DBSETCHARSET) == SUCCEED &&
            api->dbsetlversion(login.get(), static_cast<BYTE>(version)) == SUCCEED;
  if (ok && !settings.database.empty()) {
    ok = api->dbsetlname(login.get(), settings.database.c_str(), DBSETDBNAME) == SUCCEED;
  }
  if (!ok) ThrowFreeTdsError(*messages, "DB-Library refused the login settings");

  const std::string server = ServerName(settings);
  // Reports from the steps so far must not appear among the reasons for a failed connection.
  messages->Clear();
  FreeTdsProcess process(api->tdsdbopen(login.get(), server.c_str(), 0),
                         FreeTdsProcessCloser{api.get()});
  if (!process) ThrowFreeTdsError(*messages, "cannot connect to " + server);
  // Lets the handlers find this connection's reports once the scope has ended. The address stays
  // valid when the session takes over the unique_ptr, since the object itself does not move.
  api->dbsetuserdata(process.get(), reinterpret_cast<BYTE*>(messages.get()));

  std::unique_ptr<FreeTdsSession> session(
      new FreeTdsSession(std::move(api), std::move(messages), std::move(process), version));
  // If the login did not land in the wanted database, it is selected now. The api, messages and
  // process have been moved into the session, so the calls go through it.
  if (!settings.database.empty() &&
      !AsciiEqualIgnoreCase(session->CurrentCatalog(), settings.database)) {
    session->StartCommand();
    session->Check(session->api().dbuse(session->process(), settings.database.c_str()) == SUCCEED,
                   "selecting database " + settings.database);
  }
  session->ExecuteDirect(kRaiseTextSize);
  return session;
}

FreeTdsSession::FreeTdsSession(std::shared_ptr<const FreeTdsApi> api,
                               std::unique_ptr<FreeTdsMessages> messages, FreeTdsProcess process,
                               TdsVersion version)
    : api_(std::move(api)), messages_(std::move(messages)), process_(std::move(process)),
      version_(version) {}

FreeTdsSession::~FreeTdsSession() {
  if (open_cursor_ != nullptr) open_cursor_->Abandon();
}

std::string FreeTdsSession::Placeholder(int, const std::string& name) const { return "@" + name; }

std::unique_ptr<Statement> FreeTdsSession::Prepare(const std::string& sql,
                                                   const std::vector<std::string>& names) {
  return std::make_unique<FreeTdsStatement>(*this, sql, names);
}

void FreeTdsSession::ExecuteDirect(const std::string& sql) {
  FreeTdsStatement(*this, sql, {}).Execute();
}

void FreeTdsSession::StartCommand() {
  // Unread rows would keep the connection busy, so the cursor is abandoned and the rest of its
  // result cancelled before anything new is sent.
  if (open_cursor_ != nullptr) {
    open_cursor_->Abandon();
    open_cursor_ = nullptr;
    api_->dbcancel(process_.get());
  }
  messages_->Clear();
  // After LowerTextSizeForNextCommand(1000) the first command to pass here runs with the limit of
  // 1000; the second finds kLowered and has the full size restored before it runs.
  if (text_size_ == TextSize::kLoweredForNextCommand) {
    text_size_ = TextSize::kLowered;
  } else if (text_size_ == TextSize::kLowered) {
    // Raised before the command it was lowered for is followed by any
    // other: a value cut short is never taken for a whole one.
    text_size_ = TextSize::kRaised;
    // The state is already kRaised, so a StartCommand made for this very statement does not try to
    // raise the size again and recurse. On failure it goes back to kLowered, and the next command
    // tries again.
    try {
      ExecuteDirect(kRaiseTextSize);
    } catch (const DatabaseError&) {
      text_size_ = TextSize::kLowered;
      throw;
    }
  }
}

void FreeTdsSession::LowerTextSizeForNextCommand(int64_t bytes) {
  try {
    ExecuteDirect("SET TEXTSIZE " + std::to_string(bytes));
  } catch (const DatabaseError&) {
    text_size_ = TextSize::kLowered;  // it may have been lowered all the same
    throw;
  }
  // Set only after the statement, since SET TEXTSIZE is itself a command and must not use up the
  // step meant for the next one.
  text_size_ = TextSize::kLoweredForNextCommand;
}

void FreeTdsSession::ForgetCursor(FreeTdsCursor* cursor) {
  // A cursor that closes late, after another has taken its place, must not clear its successor.
  if (open_cursor_ == cursor) open_cursor_ = nullptr;
}

void FreeTdsSession::Check(bool ok, const std::string& what) {
  // A call can return SUCCEED although the server has reported an error, so both are looked at.
  if (ok && !messages_->HasError()) return;
  // Leave the connection ready for the next command.
  if (!api_->dbdead(process_.get())) api_->dbcancel(process_.get());
  if (open_cursor_ != nullptr) {
    open_cursor_->Abandon();
    open_cursor_ = nullptr;
  }
  // Copied and cleared before the throw, so that the next command does not inherit these errors.
  const FreeTdsMessages reported = *messages_;
  messages_->Clear();
  ThrowFreeTdsError(reported, what + " failed");
}

// Goes through the results of the whole command and returns the last row count that is not
// negative; DB-Library gives -1 where none is known. Counts of 3, -1 and 5 give 5.
int64_t FreeTdsSession::FinishCommand() {
  int64_t count = 0;
  for (;;) {
    const RETCODE status = api_->dbresults(process_.get());
    if (status == NO_MORE_RESULTS) break;
    Check(status == SUCCEED, "reading the results");
    if (api_->dbnumcols(process_.get()) > 0) {
      STATUS row;
      // Rows must be read to the end before dbresults can move to the next result; their contents
      // are not used.
      while ((row = api_->dbnextrow(process_.get())) != NO_MORE_ROWS) {
        Check(row != FAIL, "reading the results");
      }
    }
    const DBINT rows = api_->dbcount(process_.get());
    if (rows >= 0) count = rows;
  }
  // Catches errors reported by the dbresults call that ended the loop.
  Check(true, "reading the results");
  return count;
}

bool FreeTdsSession::SpeaksKind(DatabaseKind kind) const {
  return kind == dkMsSQL || kind == dkFreeTdsMsSQL || kind == dkSybase || kind == dkSybaseMsSQL;
}

bool FreeTdsSession::TableExists(const std::string& table) {
  return ReturnsRow("SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = @Like1", "Like1",
                    table);
}

// The whole name is one identifier: dbo.t becomes [dbo.t], with no schema split off.
std::string FreeTdsSession::QuoteTableName(const std::string& table) const {
  return FreeTdsQuotedName(table);
}

void FreeTdsSession::ContinueNumbering(const std::string& table, const std::string& id_column) {
  if (version_ == TdsVersion::kTds50) {
    Session::ContinueNumbering(table, id_column);
    return;
  }
  ContinueFreeTdsNumbering(*this, table, id_column);
}

std::unique_ptr<TableWriter> FreeTdsSession::WriteTable(const std::string& table,
                                                        const std::vector<std::string>& columns) {
  if (version_ == TdsVersion::kTds50) return Session::WriteTable(table, columns);
  // The dbcoltype of each slot's column (0: no such column, the server
  // says so at the first row).
  std::vector<int> client_types(columns.size(), 0);
  {
    // WHERE 1 = 0 gives the columns and their types without a row. The block closes this query
    // before ReadFreeTdsIdentity sends its own.
    FreeTdsStatement query(*this, SelectAllFrom(table) + " WHERE 1 = 0", {});
    std::unique_ptr<Cursor> result = query.Open();
    const auto& cursor = static_cast<const FreeTdsCursor&>(*result);
    for (size_t slot = 0; slot < columns.size(); ++slot) {
      const int index = FindColumn(cursor.Columns(), columns[slot]);
      if (index >= 0) client_types[slot] = cursor.ClientType(index);
    }
  }
  return std::make_unique<FreeTdsTableWriter>(*this, table, columns, std::move(client_types),
                                              ReadFreeTdsIdentity(*this, table).column);
}

void FreeTdsSession::BeginReadSnapshot() {
  if (in_snapshot_ || version_ == TdsVersion::kTds50) return;
  bool allowed = false;
  try {
    FreeTdsStatement query(*this,
                           "SELECT snapshot_isolation_state FROM sys.databases WHERE name = DB_NAME()",
                           {});
    std::unique_ptr<Cursor> cursor = query.Open();
    if (cursor->Fetch()) {
      // 1 means that snapshot isolation is on; 0 and the states of a change under way, 2 and 3,
      // count as not allowed.
      const Value state = cursor->Get(0);
      allowed = state.kind == Value::Kind::kInteger && state.integer == 1;
    }
    while (cursor->Fetch()) {
    }
  } catch (const DatabaseError&) {
    allowed = false;  // a server without sys.databases has no snapshots
  }
  if (!allowed) return;
  // The level comes first: a transaction begun under another level cannot switch to SNAPSHOT.
  ExecuteDirect("SET TRANSACTION ISOLATION LEVEL SNAPSHOT");
  ExecuteDirect("BEGIN TRANSACTION");
  in_snapshot_ = true;
}

void FreeTdsSession::EndReadSnapshot() {
  if (!in_snapshot_) return;
  // Cleared before the statements, so that a second call does not repeat a commit that failed.
  in_snapshot_ = false;
  ExecuteDirect("COMMIT TRANSACTION");
  // The level belongs to the connection, not to the transaction, and would otherwise hold for
  // later ones too.
  ExecuteDirect("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
}

std::unique_ptr<Cursor> FreeTdsSession::ReadTableHoldingBack(const std::string& table,
                                                             size_t limit) {
  if (version_ == TdsVersion::kTds50) return ReadSybaseTableHoldingBack(*this, table, limit);
  const std::vector<ColumnInfo> columns = TableColumns(table);
  const int id_column = FindColumn(columns, "ID");
  // Without an ID a held-back value could not be found again, so the table is read in the ordinary
  // way.
  if (id_column < 0) return ReadTable(table);
  std::vector<std::string> quoted;
  std::vector<bool> may_hold_back;
  std::vector<bool> texts;
  for (const ColumnInfo& column : columns) {
    quoted.push_back(FreeTdsQuotedName(column.name));
    may_hold_back.push_back(MayHoldBack(column));
    texts.push_back(column.type == FieldType::kMemo);
  }
  const auto length = [&quoted](size_t i) { return "DATALENGTH(" + quoted[i] + ")"; };
  // Measuring and holding back use the same length expression and limit, so a text held back has
  // an entry unless the table changed in between. Byte values are not measured: DATALENGTH is
  // already their length.
  MeasuredTexts measured = MeasureLongTexts(
      *this, table, columns, texts, length, limit, [&](size_t column, const Value& id) {
        return ReadSlices(table, columns[column].name, true, id, kMeasureSliceUnits);
      });
  std::vector<int> length_columns;
  const std::string list = HoldingBackSelectList(quoted, may_hold_back, length, limit,
                                                 &length_columns);
  std::unique_ptr<Cursor> rows = MakeHoldingBackCursor(
      Prepare("SELECT " + list + " FROM " + QuoteTableName(table), {}), std::move(length_columns));
  return MakeMeasuredTextCursor(std::move(rows), id_column, std::move(measured), std::move(texts));
}

std::unique_ptr<ValueReader> FreeTdsSession::ReadHeldBack(const std::string& table,
                                                          const std::string& column,
                                                          const Value& id, int64_t slice_length) {
  if (version_ == TdsVersion::kTds50) {
    return ReadSybaseHeldBack(*this, table, column, id, slice_length);
  }
  const std::vector<ColumnInfo> columns = TableColumns(table);
  const int index = FindColumn(columns, column);
  if (index < 0) throw DatabaseError(table + " has no column " + column);
  // For a text, a slice_length of 65536 becomes 32768 units, and 1 stays 1, since a slice of 0
  // units would read nothing.
  const bool text = columns[static_cast<size_t>(index)].type == FieldType::kMemo;
  // A text's code units take two bytes each on the wire.
  return ReadSlices(table, column, text, id, text ? std::max<int64_t>(1, slice_length / 2) : slice_length);
}

std::unique_ptr<ValueReader> FreeTdsSession::ReadSlices(const std::string& table,
                                                        const std::string& column, bool text,
                                                        const Value& id, int64_t slice_length) {
  const std::string where = " FROM " + QuoteTableName(table) + " WHERE " + FreeTdsQuotedName("ID") +
                            " = @id";
  if (!text) {
    return MakeSliceReader(
        Prepare("SELECT SUBSTRING(CAST(" + FreeTdsQuotedName(column) +
                    " AS varbinary(max)), @position, @length)" + where,
                {"id", "position", "length"}),
        id, slice_length);
  }
  // The outer cast sends the slice as raw bytes; as nvarchar it would be converted to UTF-8 on the
  // way, which can fail on half a surrogate pair.
  return MakeUtf16ToUtf8Reader(MakeSliceReader(
      Prepare("SELECT CAST(SUBSTRING(CAST(" + FreeTdsQuotedName(column) +
                  " AS nvarchar(max)), @position, @length) AS varbinary(max))" + where,
              {"id", "position", "length"}),
      id, slice_length));
}

// Nothing comes back both for no row and for a NULL, such as MAX over an empty table. Remaining
// rows are read so that the result is finished.
std::optional<int64_t> FreeTdsSession::QueryInteger(const std::string& sql) {
  FreeTdsStatement query(*this, sql, {});
  std::unique_ptr<Cursor> cursor = query.Open();
  std::optional<int64_t> integer;
  if (cursor->Fetch() && !cursor->Get(0).is_null()) integer = ValueAsInteger(cursor->Get(0));
  while (cursor->Fetch()) {
  }
  return integer;
}

std::string FreeTdsSession::SavepointStatement(SavepointStep step,
                                               const std::string& name) const {
  switch (step) {
    case SavepointStep::kSet: return "SAVE TRANSACTION " + name;
    case SavepointStep::kRollBack: return "ROLLBACK TRANSACTION " + name;
    // Transact-SQL has no statement that releases a savepoint; it lasts until its transaction
    // ends.
    case SavepointStep::kRelease: return std::string();
  }
  return std::string();
}

// @@TRANCOUNT rises with nested BEGIN TRANSACTION statements, so anything above zero means open.
// Asking the server also notices a transaction that it rolled back on its own.
bool FreeTdsSession::WriteTransactionOpen() {
  return QueryInteger("SELECT @@TRANCOUNT").value_or(0) > 0;
}

std::string FreeTdsSession::CurrentCatalog() const {
  const char* name = api_->dbname(process_.get());
  return name != nullptr ? name : "";
}

}  // namespace brixa
