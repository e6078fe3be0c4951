#include "db/freetds/freetds_session.h"

#include "db/freetds/freetds_statement.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {
namespace {

// The most TEXTSIZE allows; without it the server cuts text and image
// values (to 4 KB, or to FreeTDS's configured "text size").
constexpr const char* kRaiseTextSize = "SET TEXTSIZE 2147483647";

std::string ServerName(const ConnectionSettings& settings) {
  std::string host = settings.host_name.empty() ? "localhost" : settings.host_name;
  if (settings.port > 0) host += ":" + std::to_string(settings.port);
  return host;
}

}  // namespace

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
  messages->Clear();
  FreeTdsProcess process(api->tdsdbopen(login.get(), server.c_str(), 0),
                         FreeTdsProcessCloser{api.get()});
  if (!process) ThrowFreeTdsError(*messages, "cannot connect to " + server);
  api->dbsetuserdata(process.get(), reinterpret_cast<BYTE*>(messages.get()));

  std::unique_ptr<FreeTdsSession> session(
      new FreeTdsSession(std::move(api), std::move(messages), std::move(process), version));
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
  if (open_cursor_ != nullptr) {
    open_cursor_->Abandon();
    open_cursor_ = nullptr;
    api_->dbcancel(process_.get());
  }
  messages_->Clear();
}

void FreeTdsSession::ForgetCursor(FreeTdsCursor* cursor) {
  if (open_cursor_ == cursor) open_cursor_ = nullptr;
}

void FreeTdsSession::Check(bool ok, const std::string& what) {
  if (ok && !messages_->HasError()) return;
  // Leave the connection ready for the next command.
  if (!api_->dbdead(process_.get())) api_->dbcancel(process_.get());
  if (open_cursor_ != nullptr) {
    open_cursor_->Abandon();
    open_cursor_ = nullptr;
  }
  const FreeTdsMessages reported = *messages_;
  messages_->Clear();
  ThrowFreeTdsError(reported, what + " failed");
}

int64_t FreeTdsSession::FinishCommand() {
  int64_t count = 0;
  for (;;) {
    const RETCODE status = api_->dbresults(process_.get());
    if (status == NO_MORE_RESULTS) break;
    Check(status == SUCCEED, "reading the results");
    if (api_->dbnumcols(process_.get()) > 0) {
      STATUS row;
      while ((row = api_->dbnextrow(process_.get())) != NO_MORE_ROWS) {
        Check(row != FAIL, "reading the results");
      }
    }
    const DBINT rows = api_->dbcount(process_.get());
    if (rows >= 0) count = rows;
  }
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

std::string FreeTdsSession::QuoteTableName(const std::string& table) const {
  return "[" + table + "]";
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
      const Value state = cursor->Get(0);
      allowed = state.kind == Value::Kind::kInteger && state.integer == 1;
    }
    while (cursor->Fetch()) {
    }
  } catch (const DatabaseError&) {
    allowed = false;  // a server without sys.databases has no snapshots
  }
  if (!allowed) return;
  ExecuteDirect("SET TRANSACTION ISOLATION LEVEL SNAPSHOT");
  ExecuteDirect("BEGIN TRANSACTION");
  in_snapshot_ = true;
}

void FreeTdsSession::EndReadSnapshot() {
  if (!in_snapshot_) return;
  in_snapshot_ = false;
  ExecuteDirect("COMMIT TRANSACTION");
  ExecuteDirect("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
}

std::string FreeTdsSession::CurrentCatalog() const {
  const char* name = api_->dbname(process_.get());
  return name != nullptr ? name : "";
}

}  // namespace brixa
