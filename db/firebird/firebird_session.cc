/*
 * Connects to a Firebird database, manages the transactions on that connection and moves BLOBs in
 * and out in pieces. FirebirdSession::Open turns the settings into a database string and a
 * parameter buffer, attaches, and wraps the attachment in a session; the statements and table
 * writers it hands out share that attachment. The attachment keeps the two long-lived
 * transactions, snapshot and write, of which at most one is open at a time, and a handle value of
 * 0 means that none is. The BLOB functions start no transaction themselves and work in the one the
 * caller passes.
 */
#include "db/firebird/firebird_session.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "db/firebird/firebird_error.h"
#include "db/firebird/firebird_numbering.h"
#include "db/firebird/firebird_table_writer.h"
#include "db/firebird/firebird_statement.h"
#include "db/held_back.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

constexpr char kClientCharset[] = "UTF8";
constexpr unsigned short kDefaultDialect = 3;

// How long a write waits for a row that another transaction holds before it
// fails, in seconds: a scheduled run must not hang on a forgotten lock.
constexpr unsigned char kLockTimeoutSeconds = 60;

// Transaction parameter buffers, one per FirebirdTransactionMode.
const char kWriteTpb[] = {isc_tpb_version3, isc_tpb_write,       isc_tpb_read_committed,
                          isc_tpb_rec_version, isc_tpb_wait,     isc_tpb_lock_timeout,
                          4, static_cast<char>(kLockTimeoutSeconds), 0, 0, 0};
// With rec_version a reader takes the last committed version of a row that another transaction is
// changing, so it need not wait for that one to finish.
const char kReadTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                         isc_tpb_rec_version, isc_tpb_nowait};
const char kSnapshotTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency,
                             isc_tpb_nowait};

// Segments are at most 64 KB - 1; reads and writes move 32 KB at a time.
constexpr unsigned short kSegmentSize = 32768;

// The handle must hold 0 on entry, as the client library requires for a new transaction; the Begin
// methods check this first. When the server refuses, this throws and no transaction is open.
void StartTransaction(FirebirdAttachment& attachment, FirebirdTransactionMode mode,
                      isc_tr_handle* handle) {
  const char* tpb = kReadTpb;
  short length = sizeof kReadTpb;
  if (mode == FirebirdTransactionMode::kWrite) {
    tpb = kWriteTpb;
    // The size of the array is used because the timeout's four bytes contain zeros, so the buffer
    // cannot be measured as a string.
    length = sizeof kWriteTpb;
  } else if (mode == FirebirdTransactionMode::kSnapshot) {
    tpb = kSnapshotTpb;
    length = sizeof kSnapshotTpb;
  }
  FirebirdStatus status;
  attachment.api().start_transaction(status, handle, 1, attachment.handle(), length, tpb);
  CheckFirebird(attachment.api(), status, "cannot start a transaction");
}

// Commits the transaction `handle`; when that fails, rolls it back and
// throws the commit's error (`what` and the server's reason). The handle
// is let go either way.
void CommitOrRollBack(const FirebirdApi& api, isc_tr_handle* handle, const char* what) {
  FirebirdStatus status;
  api.commit_transaction(status, handle);
  if (FirebirdFailed(status)) {
    // The message is taken before the rollback, which writes its own result into the same status
    // and would wipe out the commit's reason.
    const std::string message = FirebirdErrorMessage(api, status, what);
    api.rollback_transaction(status, handle);
    *handle = 0;
    throw DatabaseError(message);
  }
  *handle = 0;
}

// Closes `blob`; throws DatabaseError. A BLOB that does not close is
// cancelled when its handle goes.
void CloseBlob(const FirebirdApi& api, FirebirdBlobHandle& blob) {
  FirebirdStatus status;
  api.close_blob(status, blob.get());
  CheckFirebird(api, status, "cannot close a BLOB");
}

}  // namespace

// The handles are made from *api_, so api_ must stay declared before them. Members are destroyed
// in reverse order, so both transactions go before the attachment they belong to, and the API
// table goes last.
FirebirdAttachment::FirebirdAttachment(std::shared_ptr<const FirebirdApi> api,
                                       const std::string& database, const std::string& dpb,
                                       unsigned short dialect)
    : api_(std::move(api)),
      handle_(NewFirebirdHandle<FirebirdAttachmentHandle>(*api_)),
      snapshot_(NewFirebirdHandle<FirebirdTransactionHandle>(*api_)),
      write_(NewFirebirdHandle<FirebirdTransactionHandle>(*api_)),
      dialect_(dialect) {
  FirebirdStatus status;
  api_->attach_database(status, 0, database.c_str(), handle_.get(),
                        static_cast<short>(dpb.size()), dpb.data());
  CheckFirebird(*api_, status, "cannot connect to Firebird database " + database);
}

FirebirdAttachment::~FirebirdAttachment() {
  // The snapshot reads only: committed, it ends as it would rolled back.
  FirebirdStatus status;
  // The status is not looked at, since a destructor must not throw. An open write transaction is
  // not committed here: its handle rolls it back when it goes.
  if (*snapshot_ != 0) api_->commit_transaction(status, snapshot_.get());
}

// Calling this again while a snapshot is open keeps the same one, with the state it first saw.
// Calls are not counted, so the first EndSnapshot closes it.
void FirebirdAttachment::BeginSnapshot() {
  if (*snapshot_ != 0) return;
  // Refused because reading() prefers the snapshot: statements would then no longer see what the
  // write transaction has written.
  if (*write_ != 0) throw DatabaseError("Firebird: the write transaction is open");
  StartTransaction(*this, FirebirdTransactionMode::kSnapshot, snapshot_.get());
}

void FirebirdAttachment::EndSnapshot() {
  if (*snapshot_ == 0) return;
  CommitOrRollBack(*api_, snapshot_.get(), "cannot end the read snapshot");
}

// A second start throws instead of joining the open transaction, whose first commit would
// otherwise end it for both callers.
void FirebirdAttachment::BeginWrite() {
  if (*write_ != 0) throw DatabaseError("Firebird: a write transaction is open already");
  if (*snapshot_ != 0) throw DatabaseError("Firebird: the read snapshot is open");
  StartTransaction(*this, FirebirdTransactionMode::kWrite, write_.get());
}

void FirebirdAttachment::CommitWrite() {
  if (*write_ == 0) throw DatabaseError("Firebird: no write transaction is open");
  CommitOrRollBack(*api_, write_.get(), "cannot commit");
}

// After a failed CommitWrite the handle is already 0, so a caller that answers every error with a
// rollback does no harm here.
void FirebirdAttachment::RollbackWrite() {
  if (*write_ == 0) return;
  FirebirdStatus status;
  api_->rollback_transaction(status, write_.get());
  // A handle the server no longer knows (a lost connection) is let go.
  *write_ = 0;
  CheckFirebird(*api_, status, "cannot roll back");
}

// The handle is made through the member attachment_, as the parameter has been moved from by then;
// attachment_ must therefore stay declared first.
FirebirdTransaction::FirebirdTransaction(std::shared_ptr<FirebirdAttachment> attachment,
                                         FirebirdTransactionMode mode)
    : attachment_(std::move(attachment)),
      handle_(NewFirebirdHandle<FirebirdTransactionHandle>(attachment_->api())) {
  StartTransaction(*attachment_, mode, handle_.get());
}

void FirebirdTransaction::Commit() {
  if (*handle_ == 0) return;
  FirebirdStatus status;
  attachment_->api().commit_transaction(status, handle_.get());
  // When the commit failed this throws with the handle still set, so the transaction is rolled
  // back when the object is destroyed.
  CheckFirebird(attachment_->api(), status, "cannot commit");
  *handle_ = 0;
}

// Each pass appends one piece to the output until the server reports the end. If reading fails
// midway, the output keeps the pieces read so far, so it is of use only when this returns
// normally.
void ReadFirebirdBlob(FirebirdAttachment& attachment, isc_tr_handle* transaction,
                      const ISC_QUAD& id, std::string* out) {
  const FirebirdApi& api = attachment.api();
  FirebirdBlobHandle blob = NewFirebirdHandle<FirebirdBlobHandle>(api);
  // The call takes a pointer to a modifiable id, hence the copy.
  ISC_QUAD blob_id = id;
  FirebirdStatus status;
  api.open_blob2(status, attachment.handle(), transaction, blob.get(), &blob_id, 0, nullptr);
  CheckFirebird(api, status, "cannot open a BLOB");
  out->clear();
  for (;;) {
    const size_t used = out->size();
    // Room is made for a full piece, then cut back to what arrived. A BLOB stored as pieces of
    // 32768, 32768 and 4464 bytes grows the text to 32768, 65536 and 70000; the last call brings 0
    // bytes and the end mark.
    out->resize(used + kSegmentSize);
    unsigned short got = 0;
    const ISC_STATUS result =
        api.get_segment(status, blob.get(), &got, kSegmentSize, out->data() + used);
    out->resize(used + got);
    // isc_segment: the segment goes on in the next call.
    if (result == 0 || result == isc_segment) continue;
    if (result == isc_segstr_eof) break;
    CheckFirebird(api, status, "cannot read a BLOB");
    break;
  }
  CloseBlob(api, blob);
}

// Empty data writes no segment but still creates a BLOB, so the id returned stands for an empty
// value and not for NULL. The id is handed out only after the BLOB has closed without error.
ISC_QUAD WriteFirebirdBlob(FirebirdAttachment& attachment, isc_tr_handle* transaction,
                           std::string_view data) {
  const FirebirdApi& api = attachment.api();
  FirebirdBlobHandle blob = NewFirebirdHandle<FirebirdBlobHandle>(api);
  ISC_QUAD id{};
  FirebirdStatus status;
  api.create_blob2(status, attachment.handle(), transaction, blob.get(), &id, 0, nullptr);
  CheckFirebird(api, status, "cannot create a BLOB");
  while (!data.empty()) {
    // A piece is at most 32768 bytes, which fits the unsigned short that the call takes for its
    // length.
    const size_t piece = std::min<size_t>(data.size(), kSegmentSize);
    api.put_segment(status, blob.get(), static_cast<unsigned short>(piece), data.data());
    CheckFirebird(api, status, "cannot write a BLOB");
    data.remove_prefix(piece);
  }
  CloseBlob(api, blob);
  return id;
}

// Host "srv", port 3050 and path "/data/a.fdb" give "srv/3050:/data/a.fdb". Without a host the
// port is ignored.
std::string FirebirdDatabaseString(const std::string& host, int port, const std::string& database) {
  if (host.empty()) return database;
  std::string result = host;
  if (port != 0) result += "/" + std::to_string(port);
  return result + ":" + database;
}

std::string FirebirdDpb(const std::string& user, const std::string& password,
                        const std::string& role) {
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  // An entry is a tag byte, a length byte and the value, so a value of 5 bytes adds 7. The single
  // length byte is why longer values are refused: 256 would be written as 0 and the rest read as
  // further tags.
  auto add = [&dpb](char tag, const std::string& value, const char* what) {
    if (value.size() > 255) {
      throw DatabaseError(std::string("Firebird ") + what + " is longer than 255 bytes");
    }
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
  };
  if (!user.empty()) add(isc_dpb_user_name, user, "user name");
  if (!password.empty()) add(isc_dpb_password, password, "password");
  add(isc_dpb_lc_ctype, kClientCharset, "character set");
  if (!role.empty()) add(isc_dpb_sql_role_name, role, "role name");
  return dpb;
}

// The catalogue name is read once here, so CurrentCatalog needs no round trip. It stays empty when
// the query gives no row, and a failing query makes opening the session fail.
FirebirdSession::FirebirdSession(std::shared_ptr<FirebirdAttachment> attachment)
    : attachment_(std::move(attachment)) {
  FirebirdStatement statement(attachment_,
                              "SELECT rdb$get_context('SYSTEM', 'DB_NAME') FROM rdb$database");
  auto cursor = statement.Open();
  if (cursor->Fetch()) catalog_ = ValueAsText(cursor->Get(0));
}

std::unique_ptr<FirebirdSession> FirebirdSession::Open(std::shared_ptr<const FirebirdApi> api,
                                                       const ConnectionSettings& settings) {
  unsigned short dialect = kDefaultDialect;
  const std::string dialect_text = settings.Property("Dialect");
  // Only the exact text "1" selects dialect 1; an unset property or another value leaves 3.
  if (dialect_text == "1") dialect = 1;
  const std::string dpb =
      FirebirdDpb(settings.user, settings.password, settings.Property("RoleName"));
  auto attachment = std::make_shared<FirebirdAttachment>(
      std::move(api), FirebirdDatabaseString(settings.host_name, settings.port, settings.database),
      dpb, dialect);
  return std::unique_ptr<FirebirdSession>(new FirebirdSession(std::move(attachment)));
}

std::string FirebirdSession::Placeholder(int, const std::string&) const { return "?"; }

// The names are ignored because the placeholders are plain question marks, bound by their place.
std::unique_ptr<Statement> FirebirdSession::Prepare(const std::string& sql,
                                                    const std::vector<std::string>&) {
  return std::make_unique<FirebirdStatement>(attachment_, sql);
}

void FirebirdSession::ExecuteDirect(const std::string& sql) {
  FirebirdStatement(attachment_, sql).Execute();
}

bool FirebirdSession::SpeaksKind(DatabaseKind kind) const { return kind == dkFirebird; }

// Views are listed in rdb$relations too, so a view's name also counts as existing.
bool FirebirdSession::TableExists(const std::string& table) {
  return ReturnsRow("SELECT 1 FROM rdb$relations where rdb$relation_name = ?", "Like1",
                    AsciiUpper(table));
}

std::string FirebirdSession::QuoteTableName(const std::string& table) const {
  return "\"" + AsciiUpper(table) + "\"";
}

namespace {

// A column's name as a dialect 3 statement names it: upper case in double
// quotes, as unquoted names are kept.
std::string QuoteColumn(const std::string& column) {
  return QuotedIdentifier(AsciiUpper(column), '"');
}

}  // namespace

// Selects the table's columns with each BLOB subject to the limit, and its length measured by the
// server. The places of the length columns are collected while the list is built and passed to the
// cursor, which needs them to tell lengths from values.
std::unique_ptr<Cursor> FirebirdSession::ReadTableHoldingBack(const std::string& table,
                                                              size_t limit) {
  const std::vector<ColumnInfo> columns = TableColumns(table);
  std::vector<std::string> quoted;
  std::vector<bool> may_hold_back;
  std::vector<bool> texts;
  for (const ColumnInfo& column : columns) {
    quoted.push_back(QuoteColumn(column.name));
    // This tests for a prefix, so a BLOB of another subtype may be held back too, while only the
    // exact subtype 1 below is measured as text.
    may_hold_back.push_back(column.declared_type.rfind("BLOB", 0) == 0);
    texts.push_back(column.declared_type == "BLOB SUB_TYPE 1");
  }
  std::vector<int> length_columns;
  const std::string list = HoldingBackSelectList(
      quoted, may_hold_back,
      [&](size_t i) {
        return texts[i] ? "OCTET_LENGTH(CAST(" + quoted[i] +
                              " AS BLOB SUB_TYPE TEXT CHARACTER SET UTF8))"
                        : "OCTET_LENGTH(" + quoted[i] + ")";
      },
      limit, &length_columns);
  return MakeHoldingBackCursor(Prepare("SELECT " + list + " FROM " + QuoteTableName(table), {}),
                               std::move(length_columns));
}

std::unique_ptr<ValueReader> FirebirdSession::ReadHeldBack(const std::string& table,
                                                           const std::string& column,
                                                           const Value& id,
                                                           int64_t slice_length) {
  // The parameters' types are named: Firebird cannot tell them here.
  const std::string sql = "SELECT SUBSTRING(" + QuoteColumn(column) +
                          " FROM CAST(? AS INTEGER) FOR CAST(? AS INTEGER)) FROM " +
                          QuoteTableName(table) + " WHERE \"ID\" = ?";
  // The places follow the question marks in the SQL: position first, length second, and the ID
  // last in the WHERE clause. Reordering the SQL means changing these numbers with it.
  return MakeSliceReader(Prepare(sql, {"position", "length", "id"}), id, slice_length,
                         SliceParameters{.id = 2, .position = 0, .length = 1});
}

void FirebirdSession::ContinueNumbering(const std::string& table, const std::string& id_column) {
  // 0 can stand for "not read yet" because ReadFirebirdMajorVersion throws rather than return 0.
  // If it throws, the next call asks the server again.
  if (major_version_ == 0) major_version_ = ReadFirebirdMajorVersion(*this);
  ContinueFirebirdNumbering(*this, major_version_, table, id_column);
}

std::unique_ptr<TableWriter> FirebirdSession::WriteTable(const std::string& table,
                                                         const std::vector<std::string>& columns) {
  return std::make_unique<FirebirdTableWriter>(*this, attachment_, table, columns);
}

// The snapshot belongs to the attachment, so it covers everything that shares the attachment, not
// just statements prepared after this call.
void FirebirdSession::BeginReadSnapshot() { attachment_->BeginSnapshot(); }

void FirebirdSession::EndReadSnapshot() { attachment_->EndSnapshot(); }

}  // namespace brixa
