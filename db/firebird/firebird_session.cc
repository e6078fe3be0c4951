#include "db/firebird/firebird_session.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "db/firebird/firebird_attachment.h"
#include "db/firebird/firebird_error.h"
#include "db/firebird/firebird_sqlda.h"
#include "db/firebird/firebird_types.h"
#include "util/error.h"

namespace brixa {

namespace {

constexpr char kClientCharset[] = "UTF8";
constexpr unsigned short kDefaultDialect = 3;
// The longest text a parameter may carry outside a BLOB.
constexpr size_t kMaxTextParameter = std::numeric_limits<ISC_SHORT>::max();

// Reads one integer item of an info buffer: tag, 2-byte length, value.
// Returns the position after it.
const char* ReadInfoItem(const FirebirdApi& api, const char* at, const char* end, int* tag,
                         int64_t* value) {
  *tag = static_cast<unsigned char>(*at++);
  if (end - at < 2) return end;
  const auto length = static_cast<short>(api.vax_integer(at, 2));
  at += 2;
  if (length < 0 || end - at < length) return end;
  *value = length > 0 ? api.vax_integer(at, length) : 0;
  return at + length;
}

// What a bound parameter holds; text-like values own their bytes.
struct Parameter {
  Value value;
  std::string storage;
};

// The description that isc_dsql_describe_bind gave a parameter; binding
// changes the XSQLVAR to the form the value is sent in.
struct ParameterType {
  short sqltype;
  short subtype;
  short scale;
  short length;
};

class FirebirdStatement;

class FirebirdCursor : public Cursor {
 public:
  FirebirdCursor(FirebirdStatement* statement, std::unique_ptr<FirebirdTransaction> own,
                 isc_tr_handle* transaction, bool singleton, bool singleton_has_row);
  ~FirebirdCursor() override;

  const std::vector<ColumnInfo>& Columns() const override;
  bool Fetch() override;
  Value Get(int index) override;

 private:
  FirebirdStatement* statement_;
  std::unique_ptr<FirebirdTransaction> own_transaction_;
  isc_tr_handle* transaction_;
  bool singleton_;
  bool singleton_row_left_;
  bool on_row_ = false;
  std::vector<std::string> buffers_;
  std::vector<bool> loaded_;
};

class FirebirdStatement : public Statement {
 public:
  FirebirdStatement(std::shared_ptr<FirebirdAttachment> attachment, const std::string& sql);
  ~FirebirdStatement() override;

  int ParameterCount() const override { return input_.count(); }
  void Bind(int index, const Value& value) override;
  int64_t Execute() override;
  std::unique_ptr<Cursor> Open() override;

  FirebirdAttachment& attachment() { return *attachment_; }
  const FirebirdApi& api() const { return attachment_->api(); }
  isc_stmt_handle* handle() { return &handle_; }
  FirebirdSqlda& output() { return output_; }
  const std::vector<ColumnInfo>& columns() const { return columns_; }
  void CursorClosed() { cursor_open_ = false; }

 private:
  bool IsSelect() const {
    return type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd;
  }
  void Describe();
  int StatementType();
  int64_t RecordsAffected();
  void EncodeParameters(isc_tr_handle* transaction);
  void EncodeParameter(int index, isc_tr_handle* transaction);

  std::shared_ptr<FirebirdAttachment> attachment_;
  std::string sql_;
  isc_stmt_handle handle_ = 0;
  int type_ = 0;
  FirebirdSqlda output_;
  FirebirdSqlda input_;
  std::vector<ColumnInfo> columns_;
  std::vector<ParameterType> parameter_types_;
  std::vector<Parameter> parameters_;
  bool cursor_open_ = false;
};

FirebirdStatement::FirebirdStatement(std::shared_ptr<FirebirdAttachment> attachment,
                                     const std::string& sql)
    : attachment_(std::move(attachment)), sql_(sql) {
  const FirebirdApi& api = attachment_->api();
  FirebirdStatus status;
  api.dsql_allocate_statement(status, attachment_->handle(), &handle_);
  CheckFirebird(api, status, "cannot allocate a statement");

  // Preparing reads metadata and needs a transaction: the snapshot's, or a
  // short read-only one.
  std::unique_ptr<FirebirdTransaction> own;
  isc_tr_handle* transaction = attachment_->snapshot();
  if (transaction == nullptr) {
    own = std::make_unique<FirebirdTransaction>(attachment_, FirebirdTransactionMode::kRead);
    transaction = own->handle();
  }
  api.dsql_prepare(status, transaction, &handle_, 0, sql_.c_str(), attachment_->dialect(), nullptr);
  CheckFirebird(api, status, "cannot prepare \"" + sql_ + "\"");
  if (own) own->Commit();
  Describe();
  type_ = StatementType();
}

FirebirdStatement::~FirebirdStatement() {
  FirebirdStatus status;
  if (handle_ != 0) api().dsql_free_statement(status, &handle_, DSQL_drop);
}

void FirebirdStatement::Describe() {
  const FirebirdApi& api = attachment_->api();
  FirebirdStatus status;
  api.dsql_describe(status, &handle_, SQLDA_VERSION1, output_.get());
  CheckFirebird(api, status, "cannot describe \"" + sql_ + "\"");
  if (output_.count() > output_.capacity()) {
    output_ = FirebirdSqlda(output_.count());
    api.dsql_describe(status, &handle_, SQLDA_VERSION1, output_.get());
    CheckFirebird(api, status, "cannot describe \"" + sql_ + "\"");
  }
  output_.AllocateBuffers();
  for (int i = 0; i < output_.count(); ++i) {
    const XSQLVAR& v = output_.var(i);
    ColumnInfo column;
    column.name.assign(v.aliasname, static_cast<size_t>(std::max<short>(v.aliasname_length, 0)));
    column.type = FirebirdFieldType(v.sqltype, v.sqlsubtype, v.sqlscale);
    column.declared_type = FirebirdTypeName(v);
    columns_.push_back(std::move(column));
  }

  api.dsql_describe_bind(status, &handle_, SQLDA_VERSION1, input_.get());
  CheckFirebird(api, status, "cannot describe the parameters of \"" + sql_ + "\"");
  if (input_.count() > input_.capacity()) {
    input_ = FirebirdSqlda(input_.count());
    api.dsql_describe_bind(status, &handle_, SQLDA_VERSION1, input_.get());
    CheckFirebird(api, status, "cannot describe the parameters of \"" + sql_ + "\"");
  }
  for (int i = 0; i < input_.count(); ++i) {
    const XSQLVAR& v = input_.var(i);
    parameter_types_.push_back({v.sqltype, v.sqlsubtype, v.sqlscale, v.sqllen});
  }
  parameters_.resize(static_cast<size_t>(input_.count()));
}

int FirebirdStatement::StatementType() {
  const FirebirdApi& api = attachment_->api();
  const char request[] = {isc_info_sql_stmt_type};
  char response[16] = {};
  FirebirdStatus status;
  api.dsql_sql_info(status, &handle_, sizeof request, request, sizeof response, response);
  CheckFirebird(api, status, "cannot read the type of \"" + sql_ + "\"");
  int tag = 0;
  int64_t value = 0;
  ReadInfoItem(api, response, response + sizeof response, &tag, &value);
  return tag == isc_info_sql_stmt_type ? static_cast<int>(value) : 0;
}

int64_t FirebirdStatement::RecordsAffected() {
  const FirebirdApi& api = attachment_->api();
  const char request[] = {isc_info_sql_records, isc_info_end};
  char response[64] = {};
  FirebirdStatus status;
  api.dsql_sql_info(status, &handle_, sizeof request, request, sizeof response, response);
  CheckFirebird(api, status, "cannot read the row count of \"" + sql_ + "\"");
  if (response[0] != isc_info_sql_records) return 0;
  const char* at = response + 3;  // tag and the 2-byte length of the group
  const char* end = response + sizeof response;
  int64_t total = 0;
  while (at < end && *at != isc_info_end) {
    int tag = 0;
    int64_t value = 0;
    at = ReadInfoItem(api, at, end, &tag, &value);
    if (tag == isc_info_req_insert_count || tag == isc_info_req_update_count ||
        tag == isc_info_req_delete_count) {
      total += value;
    }
  }
  return total;
}

void FirebirdStatement::Bind(int index, const Value& value) {
  if (index < 0 || index >= input_.count()) {
    throw DatabaseError("parameter " + std::to_string(index + 1) + " out of range: \"" + sql_ +
                        "\" has " + std::to_string(input_.count()));
  }
  Parameter& parameter = parameters_[static_cast<size_t>(index)];
  parameter.value = value;
  if (value.has_text()) {
    parameter.storage.assign(value.text);
    parameter.value.text = parameter.storage;
  }
}

void FirebirdStatement::EncodeParameters(isc_tr_handle* transaction) {
  for (int i = 0; i < input_.count(); ++i) EncodeParameter(i, transaction);
}

// Sends each value in the form closest to what it is; the server converts
// it to the parameter's declared type (text to numbers and dates, integers
// to scaled NUMERIC, timestamps to DATE or TIME). BLOB parameters are
// written as BLOBs in the statement's transaction first.
void FirebirdStatement::EncodeParameter(int index, isc_tr_handle* transaction) {
  XSQLVAR& v = input_.var(index);
  const ParameterType& declared = parameter_types_[static_cast<size_t>(index)];
  const Value& value = parameters_[static_cast<size_t>(index)].value;
  const int base = declared.sqltype & ~1;
  v.sqlscale = 0;
  v.sqlsubtype = 0;
  v.sqlind = input_.Indicator(index);
  *v.sqlind = 0;

  if (value.is_null()) {
    v.sqltype = static_cast<short>(declared.sqltype | 1);
    v.sqlsubtype = declared.subtype;
    v.sqlscale = declared.scale;
    v.sqllen = declared.length;
    v.sqldata = input_.Buffer(index, static_cast<size_t>(declared.length) + sizeof(ISC_USHORT));
    *v.sqlind = -1;
    return;
  }
  if (base == SQL_BLOB) {
    const std::string text_form =
        value.has_text() ? std::string(value.text) : ValueAsText(value);
    const ISC_QUAD id = WriteFirebirdBlob(*attachment_, transaction, text_form);
    v.sqltype = SQL_BLOB | 1;
    v.sqlsubtype = declared.subtype;
    v.sqllen = sizeof(ISC_QUAD);
    std::memcpy(v.sqldata = input_.Buffer(index, sizeof id), &id, sizeof id);
    return;
  }
  if (base == SQL_BOOLEAN && (value.kind == Value::Kind::kInteger ||
                              value.kind == Value::Kind::kFloat ||
                              value.text == "0" || value.text == "1")) {
    const FB_BOOLEAN flag = ValueAsInteger(value) != 0 ? FB_TRUE : FB_FALSE;
    v.sqltype = SQL_BOOLEAN | 1;
    v.sqllen = sizeof flag;
    std::memcpy(v.sqldata = input_.Buffer(index, sizeof flag), &flag, sizeof flag);
    return;
  }
  switch (value.kind) {
    case Value::Kind::kInteger: {
      const ISC_INT64 number = value.integer;
      v.sqltype = SQL_INT64 | 1;
      v.sqllen = sizeof number;
      std::memcpy(v.sqldata = input_.Buffer(index, sizeof number), &number, sizeof number);
      return;
    }
    case Value::Kind::kFloat: {
      const double number = value.real;
      v.sqltype = SQL_DOUBLE | 1;
      v.sqllen = sizeof number;
      std::memcpy(v.sqldata = input_.Buffer(index, sizeof number), &number, sizeof number);
      return;
    }
    case Value::Kind::kDateTime: {
      if (base == SQL_TYPE_DATE) {
        const ISC_DATE date = FirebirdDateFromDateTime(value.date_time);
        v.sqltype = SQL_TYPE_DATE | 1;
        v.sqllen = sizeof date;
        std::memcpy(v.sqldata = input_.Buffer(index, sizeof date), &date, sizeof date);
      } else if (base == SQL_TYPE_TIME) {
        const ISC_TIME time = FirebirdTimeFromDateTime(value.date_time);
        v.sqltype = SQL_TYPE_TIME | 1;
        v.sqllen = sizeof time;
        std::memcpy(v.sqldata = input_.Buffer(index, sizeof time), &time, sizeof time);
      } else {
        const ISC_TIMESTAMP stamp{FirebirdDateFromDateTime(value.date_time),
                                  FirebirdTimeFromDateTime(value.date_time)};
        v.sqltype = SQL_TIMESTAMP | 1;
        v.sqllen = sizeof stamp;
        std::memcpy(v.sqldata = input_.Buffer(index, sizeof stamp), &stamp, sizeof stamp);
      }
      return;
    }
    default: {
      if (value.text.size() > kMaxTextParameter) {
        throw DatabaseError("parameter " + std::to_string(index + 1) + " of \"" + sql_ +
                            "\" is longer than " + std::to_string(kMaxTextParameter) +
                            " bytes and its column is no BLOB");
      }
      v.sqltype = SQL_TEXT | 1;
      v.sqlsubtype = value.kind == Value::Kind::kBytes ? kFirebirdCharsetOctets
                                                       : kFirebirdCharsetUtf8;
      v.sqllen = static_cast<short>(value.text.size());
      // The text lives in the parameter's own storage until the next Bind.
      v.sqldata = value.text.empty() ? input_.Buffer(index, 1) : const_cast<char*>(value.text.data());
      return;
    }
  }
}

int64_t FirebirdStatement::Execute() {
  if (IsSelect()) {
    Open();
    return 0;
  }
  const FirebirdApi& api = attachment_->api();
  FirebirdTransaction transaction(attachment_, FirebirdTransactionMode::kWrite);
  EncodeParameters(transaction.handle());
  FirebirdStatus status;
  api.dsql_execute2(status, transaction.handle(), &handle_, attachment_->dialect(),
                    input_.count() > 0 ? input_.get() : nullptr,
                    output_.count() > 0 ? output_.get() : nullptr);
  CheckFirebird(api, status, "cannot execute \"" + sql_ + "\"");
  const int64_t rows = RecordsAffected();
  transaction.Commit();
  return rows;
}

std::unique_ptr<Cursor> FirebirdStatement::Open() {
  if (cursor_open_) throw DatabaseError("a result of \"" + sql_ + "\" is still open");
  const FirebirdApi& api = attachment_->api();
  const bool select = IsSelect();
  std::unique_ptr<FirebirdTransaction> own;
  isc_tr_handle* transaction = select ? attachment_->snapshot() : nullptr;
  if (transaction == nullptr) {
    own = std::make_unique<FirebirdTransaction>(
        attachment_, select ? FirebirdTransactionMode::kRead : FirebirdTransactionMode::kWrite);
    transaction = own->handle();
  }
  EncodeParameters(transaction);
  FirebirdStatus status;
  XSQLDA* input = input_.count() > 0 ? input_.get() : nullptr;
  if (select) {
    api.dsql_execute(status, transaction, &handle_, attachment_->dialect(), input);
  } else {
    // Procedures and statements with RETURNING give at most one row, here.
    api.dsql_execute2(status, transaction, &handle_, attachment_->dialect(), input,
                      output_.count() > 0 ? output_.get() : nullptr);
  }
  CheckFirebird(api, status, "cannot execute \"" + sql_ + "\"");
  if (!select) {
    // The write is stored before its row is handed out, so that a failed
    // commit is reported; BLOBs of the row are then read in a transaction
    // of their own.
    own->Commit();
    own = std::make_unique<FirebirdTransaction>(attachment_, FirebirdTransactionMode::kRead);
    transaction = own->handle();
  }
  cursor_open_ = select;
  return std::make_unique<FirebirdCursor>(this, std::move(own), transaction, !select,
                                          output_.count() > 0);
}

FirebirdCursor::FirebirdCursor(FirebirdStatement* statement,
                               std::unique_ptr<FirebirdTransaction> own,
                               isc_tr_handle* transaction, bool singleton, bool singleton_has_row)
    : statement_(statement),
      own_transaction_(std::move(own)),
      transaction_(transaction),
      singleton_(singleton),
      singleton_row_left_(singleton && singleton_has_row),
      buffers_(statement->columns().size()),
      loaded_(statement->columns().size(), false) {}

FirebirdCursor::~FirebirdCursor() {
  if (!singleton_) {
    FirebirdStatus status;
    statement_->api().dsql_free_statement(status, statement_->handle(), DSQL_close);
    statement_->CursorClosed();
  }
  if (own_transaction_) {
    try {
      own_transaction_->Commit();
    } catch (const Error&) {
      // The transaction is rolled back when it is destroyed; a read-only
      // one loses nothing.
    }
  }
}

const std::vector<ColumnInfo>& FirebirdCursor::Columns() const { return statement_->columns(); }

bool FirebirdCursor::Fetch() {
  std::fill(loaded_.begin(), loaded_.end(), false);
  for (std::string& buffer : buffers_) {
    // A large value's memory goes with its row.
    if (buffer.capacity() > (1u << 20)) std::string().swap(buffer);
  }
  if (singleton_) {
    on_row_ = singleton_row_left_;
    singleton_row_left_ = false;
    return on_row_;
  }
  const FirebirdApi& api = statement_->api();
  FirebirdStatus status;
  const ISC_STATUS result = api.dsql_fetch(status, statement_->handle(),
                                           statement_->attachment().dialect(),
                                           statement_->output().get());
  if (result == 100) {
    on_row_ = false;
    return false;
  }
  CheckFirebird(api, status, "cannot fetch a row");
  on_row_ = true;
  return true;
}

Value FirebirdCursor::Get(int index) {
  if (!on_row_) throw DatabaseError("no current row");
  if (index < 0 || index >= static_cast<int>(buffers_.size())) {
    throw DatabaseError("column " + std::to_string(index) + " out of range");
  }
  const XSQLVAR& v = statement_->output().var(index);
  std::string& buffer = buffers_[static_cast<size_t>(index)];
  if ((v.sqltype & ~1) != SQL_BLOB) return FirebirdColumnValue(v, &buffer);
  if ((v.sqltype & 1) != 0 && *v.sqlind < 0) return Value::Null();
  if (!loaded_[static_cast<size_t>(index)]) {
    ISC_QUAD id;
    std::memcpy(&id, v.sqldata, sizeof id);
    ReadFirebirdBlob(statement_->attachment(), transaction_, id, &buffer);
    loaded_[static_cast<size_t>(index)] = true;
  }
  return v.sqlsubtype == 1 ? Value::Text(buffer) : Value::Bytes(buffer);
}

class FirebirdSession : public Session {
 public:
  explicit FirebirdSession(std::shared_ptr<FirebirdAttachment> attachment)
      : attachment_(std::move(attachment)) {
    FirebirdStatement statement(attachment_,
                                "SELECT rdb$get_context('SYSTEM', 'DB_NAME') FROM rdb$database");
    auto cursor = statement.Open();
    if (cursor->Fetch()) catalog_ = ValueAsText(cursor->Get(0));
  }

  std::string Placeholder(int, const std::string&) const override { return "?"; }

  std::unique_ptr<Statement> Prepare(const std::string& sql,
                                     const std::vector<std::string>&) override {
    return std::make_unique<FirebirdStatement>(attachment_, sql);
  }

  void ExecuteDirect(const std::string& sql) override {
    FirebirdStatement(attachment_, sql).Execute();
  }

  void BeginReadSnapshot() override { attachment_->BeginSnapshot(); }
  void EndReadSnapshot() override { attachment_->EndSnapshot(); }
  std::string CurrentCatalog() const override { return catalog_; }

 private:
  std::shared_ptr<FirebirdAttachment> attachment_;
  std::string catalog_;
};

// The value of property `name`, the name compared without regard to case.
std::string PropertyIgnoringCase(const ConnectionSettings& settings, const std::string& name) {
  for (const auto& [key, value] : settings.properties) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return std::string();
}

}  // namespace

std::string FirebirdDatabaseString(const std::string& host, int port, const std::string& database) {
  if (host.empty()) return database;
  std::string result = host;
  if (port != 0) result += "/" + std::to_string(port);
  return result + ":" + database;
}

std::string FirebirdDpb(const std::string& user, const std::string& password,
                        const std::string& role) {
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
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

std::unique_ptr<Session> OpenFirebirdSession(std::shared_ptr<const FirebirdApi> api,
                                             const ConnectionSettings& settings) {
  unsigned short dialect = kDefaultDialect;
  const std::string dialect_text = PropertyIgnoringCase(settings, "Dialect");
  if (dialect_text == "1") dialect = 1;
  const std::string dpb =
      FirebirdDpb(settings.user, settings.password, PropertyIgnoringCase(settings, "RoleName"));
  auto attachment = std::make_shared<FirebirdAttachment>(
      std::move(api), FirebirdDatabaseString(settings.host_name, settings.port, settings.database),
      dpb, dialect);
  return std::make_unique<FirebirdSession>(std::move(attachment));
}

}  // namespace brixa
