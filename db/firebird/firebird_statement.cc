/*
 * Prepares a statement once, keeps its described columns and parameters, and runs it as often as
 * asked with the values bound at that time. Binding just stores values; Run and Open encode them
 * into the input XSQLDA once the transaction is known, because a BLOB has to be written in that
 * transaction. Run commits a transaction it made itself, while Open leaves one with the cursor for
 * reading. The cursor uses the statement's handle and output XSQLDA, so the statement must outlive
 * it, and a SELECT's cursor must be destroyed before the next Open.
 */
#include "db/firebird/firebird_statement.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "db/firebird/firebird_error.h"
#include "util/error.h"

namespace brixa {

namespace {

// A statement as a message names it: a long one cut short, so that the
// server's reason, which follows it, still fits an error report.
std::string StatementInMessage(const std::string& sql) {
  constexpr size_t kShown = 60;
  if (sql.size() <= kShown) return "\"" + sql + "\"";
  // The cut moves back to the first byte of a UTF-8 character it would split: with a three-byte
  // character at bytes 58 to 60, it goes from 60 to 58 and the character is left out whole.
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + sql.substr(0, cut) + "...\"";
}

// Reads one integer item of an info buffer: tag, 2-byte length, value.
// Returns the position after it.
const char* ReadInfoItem(const FirebirdApi& api, const char* at, const char* end, int* tag,
                         int64_t* value) {
  *tag = static_cast<unsigned char>(*at++);
  // With no room for a length, end is returned, which stops a caller's loop, and the value stays
  // what the caller set it to.
  if (end - at < 2) return end;
  const auto length = static_cast<short>(api.vax_integer(at, 2));
  at += 2;
  if (length < 0 || end - at < length) return end;
  *value = length > 0 ? api.vax_integer(at, length) : 0;
  // With a length of 4, the position ends up 7 bytes after the tag's own: one for the tag, two for
  // the length, four for the value.
  return at + length;
}

// Walks the rows of one execution. A SELECT's rows are fetched one by one into the statement's
// output XSQLDA, each over the last; a singleton's row already lies there and is handed out once.
class FirebirdCursor final : public Cursor {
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
  // Taken from own_transaction_ when that is set, else from the attachment; BLOBs are read in it.
  isc_tr_handle* transaction_;
  bool singleton_;
  bool singleton_row_left_;
  bool on_row_ = false;
  // One per column, holding the bytes that a value from Get may view, so such a value is good
  // until the next Fetch at most.
  std::vector<std::string> buffers_;
  // Marks the BLOB columns already read for this row, so that a repeated Get does not read them
  // again.
  std::vector<bool> loaded_;
};

}  // namespace

FirebirdStatement::FirebirdStatement(std::shared_ptr<FirebirdAttachment> attachment,
                                     const std::string& sql)
    : attachment_(std::move(attachment)),
      sql_(sql),
      handle_(NewFirebirdHandle<FirebirdStatementHandle>(attachment_->api())) {
  const FirebirdApi& api = attachment_->api();
  FirebirdStatus status;
  api.dsql_allocate_statement(status, attachment_->handle(), handle_.get());
  CheckFirebird(api, status, "cannot allocate a statement");

  // Preparing reads metadata and needs a transaction: the snapshot's, the
  // write transaction's, or a short read-only one.
  std::unique_ptr<FirebirdTransaction> own;
  isc_tr_handle* transaction = attachment_->reading();
  if (transaction == nullptr) {
    own = std::make_unique<FirebirdTransaction>(attachment_, FirebirdTransactionMode::kRead);
    transaction = own->handle();
  }
  api.dsql_prepare(status, transaction, handle_.get(), 0, sql_.c_str(), attachment_->dialect(), nullptr);
  CheckFirebird(api, status, "cannot prepare " + StatementInMessage(sql_));
  // Describing needs just the prepared handle, so the short transaction need not last as long as
  // the statement.
  if (own) own->Commit();
  Describe();
  type_ = StatementType();
}

void FirebirdStatement::Describe() {
  const FirebirdApi& api = attachment_->api();
  FirebirdStatus status;
  api.dsql_describe(status, handle_.get(), SQLDA_VERSION1, output_.get());
  CheckFirebird(api, status, "cannot describe " + StatementInMessage(sql_));
  // The first describe has room for one variable, yet the server reports the full number. For five
  // columns count() is 5 and capacity() 1, so an XSQLDA for 5 is made and described again.
  if (output_.count() > output_.capacity()) {
    output_ = FirebirdSqlda(output_.count());
    api.dsql_describe(status, handle_.get(), SQLDA_VERSION1, output_.get());
    CheckFirebird(api, status, "cannot describe " + StatementInMessage(sql_));
  }
  // Buffers follow the last describe: their sizes come from it, and replacing output_ would
  // discard them.
  output_.AllocateBuffers();
  for (int i = 0; i < output_.count(); ++i) {
    const XSQLVAR& v = output_.var(i);
    ColumnInfo column;
    // The name comes with a length and is not relied on to end in a zero byte; a negative length
    // counts as empty.
    column.name.assign(v.aliasname, static_cast<size_t>(std::max<short>(v.aliasname_length, 0)));
    column.type = FirebirdFieldType(v.sqltype, v.sqlsubtype, v.sqlscale);
    column.declared_type = FirebirdTypeName(v);
    // TIMESTAMP and TIME keep ten-thousandths of a second.
    const int sqltype = v.sqltype & ~1;
    if (sqltype == SQL_TIMESTAMP || sqltype == SQL_TYPE_TIME) column.fraction_digits = 4;
    columns_.push_back(std::move(column));
  }

  api.dsql_describe_bind(status, handle_.get(), SQLDA_VERSION1, input_.get());
  CheckFirebird(api, status, "cannot describe the parameters of " + StatementInMessage(sql_));
  if (input_.count() > input_.capacity()) {
    input_ = FirebirdSqlda(input_.count());
    api.dsql_describe_bind(status, handle_.get(), SQLDA_VERSION1, input_.get());
    CheckFirebird(api, status, "cannot describe the parameters of " + StatementInMessage(sql_));
  }
  for (int i = 0; i < input_.count(); ++i) {
    const XSQLVAR& v = input_.var(i);
    // Kept apart from input_, which the encoders write to, so that the declared types are still
    // there for every later run.
    parameter_types_.push_back({v.sqltype, v.sqlsubtype, v.sqlscale, v.sqllen});
  }
  parameters_.resize(static_cast<size_t>(input_.count()));
}

int FirebirdStatement::StatementType() {
  const FirebirdApi& api = attachment_->api();
  const char request[] = {isc_info_sql_stmt_type};
  char response[16] = {};
  FirebirdStatus status;
  api.dsql_sql_info(status, handle_.get(), sizeof request, request, sizeof response, response);
  CheckFirebird(api, status, "cannot read the type of " + StatementInMessage(sql_));
  int tag = 0;
  int64_t value = 0;
  ReadInfoItem(api, response, response + sizeof response, &tag, &value);
  // Any other tag gives 0, which IsSelect takes as no SELECT.
  return tag == isc_info_sql_stmt_type ? static_cast<int>(value) : 0;
}

// The reply is a group holding one item for each kind of count. Inserts, updates and deletes are
// added up and other items passed over, so a MERGE that inserts 2 rows and updates 3 gives 5.
int64_t FirebirdStatement::RecordsAffected() {
  const FirebirdApi& api = attachment_->api();
  const char request[] = {isc_info_sql_records, isc_info_end};
  char response[64] = {};
  FirebirdStatus status;
  api.dsql_sql_info(status, handle_.get(), sizeof request, request, sizeof response, response);
  CheckFirebird(api, status, "cannot read the row count of " + StatementInMessage(sql_));
  if (response[0] != isc_info_sql_records) return 0;
  const char* at = response + 3;  // tag and the 2-byte length of the group
  const char* end = response + sizeof response;
  int64_t total = 0;
  // The loop ends at isc_info_end or, after an item that does not fit, at the end that
  // ReadInfoItem returns.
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
    // The copied value still views the caller's bytes, so it is pointed at the statement's copy.
    // That copy stays in place, since parameters_ is not resized after Describe.
    parameter.value.text = parameter.storage;
  }
}

void FirebirdStatement::BindInPlace(int index, const Value& value) {
  if (index < 0 || index >= input_.count()) {
    throw DatabaseError("parameter " + std::to_string(index + 1) + " out of range: \"" + sql_ +
                        "\" has " + std::to_string(input_.count()));
  }
  // Storage left by an earlier Bind is no longer viewed, so the two ways of binding can be mixed
  // between runs.
  parameters_[static_cast<size_t>(index)].value = value;
}

void FirebirdStatement::EncodeParameters(isc_tr_handle* transaction) {
  for (int i = 0; i < input_.count(); ++i) EncodeParameter(i, transaction);
}

// A BLOB parameter's value is written as a BLOB in the statement's
// transaction first, and its id sent; every other value in the form that
// EncodeFirebirdParameter gives it.
void FirebirdStatement::EncodeParameter(int index, isc_tr_handle* transaction) {
  const FirebirdParameterType& declared = parameter_types_[static_cast<size_t>(index)];
  const Value& value = parameters_[static_cast<size_t>(index)].value;
  // The lowest bit of sqltype says whether NULL is allowed and is masked off to compare types. A
  // null has no contents to write and takes the ordinary way below.
  if (!value.is_null() && (declared.sqltype & ~1) == SQL_BLOB) {
    // A text or byte value goes from where it lies, not copied once more.
    const ISC_QUAD id =
        value.has_text() ? WriteFirebirdBlob(*attachment_, transaction, value.text)
                         : WriteFirebirdBlob(*attachment_, transaction, ValueAsText(value));
    EncodeFirebirdBlobParameter(id, declared, index, &input_);
    return;
  }
  // BLOB parameters have returned by now, so the limit holds for values sent inside the message
  // itself. Parameters are counted from 1 in messages, from 0 in the code.
  if (value.has_text() && value.text.size() > kMaxFirebirdTextParameter) {
    throw DatabaseError("parameter " + std::to_string(index + 1) + " of \"" + sql_ +
                        "\" is longer than " + std::to_string(kMaxFirebirdTextParameter) +
                        " bytes and its column is no BLOB");
  }
  EncodeFirebirdParameter(value, declared, index, &input_);
}

int64_t FirebirdStatement::Execute() {
  if (IsSelect()) {
    // The returned cursor is destroyed at once, which closes it: the SELECT is executed, but no
    // row is fetched.
    Open();
    return 0;
  }
  Run();
  // The count is asked of the statement handle, so it can be read after Run has committed its own
  // transaction.
  return RecordsAffected();
}

void FirebirdStatement::Run() {
  const FirebirdApi& api = attachment_->api();
  // In the write transaction when one is open, else in one of its own.
  std::unique_ptr<FirebirdTransaction> own;
  isc_tr_handle* transaction = attachment_->write();
  if (transaction == nullptr) {
    own = std::make_unique<FirebirdTransaction>(attachment_, FirebirdTransactionMode::kWrite);
    transaction = own->handle();
  }
  EncodeParameters(transaction);
  FirebirdStatus status;
  // dsql_execute2 puts the one row, if there are output columns, straight into output_ and leaves
  // no cursor to close.
  api.dsql_execute2(status, transaction, handle_.get(), attachment_->dialect(),
                    input_.count() > 0 ? input_.get() : nullptr,
                    output_.count() > 0 ? output_.get() : nullptr);
  CheckFirebird(api, status, "cannot execute " + StatementInMessage(sql_));
  // Reached on success alone: an error above destroys the transaction uncommitted, which rolls it
  // back.
  if (own) own->Commit();
}

std::unique_ptr<Cursor> FirebirdStatement::Open() {
  // Two cursors would share one handle and one output XSQLDA, and each fetch would overwrite the
  // other's row.
  if (cursor_open_) throw DatabaseError("a result of \"" + sql_ + "\" is still open");
  const FirebirdApi& api = attachment_->api();
  const bool select = IsSelect();
  std::unique_ptr<FirebirdTransaction> own;
  isc_tr_handle* transaction = select ? attachment_->reading() : attachment_->write();
  if (transaction == nullptr) {
    own = std::make_unique<FirebirdTransaction>(
        attachment_, select ? FirebirdTransactionMode::kRead : FirebirdTransactionMode::kWrite);
    transaction = own->handle();
  }
  EncodeParameters(transaction);
  FirebirdStatus status;
  XSQLDA* input = input_.count() > 0 ? input_.get() : nullptr;
  if (select) {
    api.dsql_execute(status, transaction, handle_.get(), attachment_->dialect(), input);
  } else {
    // Procedures and statements with RETURNING give at most one row, here.
    api.dsql_execute2(status, transaction, handle_.get(), attachment_->dialect(), input,
                      output_.count() > 0 ? output_.get() : nullptr);
  }
  CheckFirebird(api, status, "cannot execute " + StatementInMessage(sql_));
  if (!select && own) {
    // The write is stored before its row is handed out, so that a failed
    // commit is reported; BLOBs of the row are then read in a transaction
    // of their own.
    own->Commit();
    own = std::make_unique<FirebirdTransaction>(attachment_, FirebirdTransactionMode::kRead);
    transaction = own->handle();
  }
  // Set after the execution has succeeded, so a failed one does not block the next Open. A
  // singleton has no server cursor and leaves the flag false.
  cursor_open_ = select;
  // Moving own leaves the FirebirdTransaction object where it is, so the handle taken from it
  // stays good.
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

// The server's cursor is closed while its transaction is still open. DSQL_close keeps the prepared
// statement, which can then be opened again.
FirebirdCursor::~FirebirdCursor() {
  if (!singleton_) {
    FirebirdStatus status;
    statement_->api().dsql_free_statement(status, statement_->handle(), DSQL_close);
    statement_->CursorClosed();
  }
  if (own_transaction_) {
    // A destructor must not let an exception out, so a failed commit ends here.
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
  // Without this, Get would return the previous row's BLOB from the buffer.
  std::fill(loaded_.begin(), loaded_.end(), false);
  for (std::string& buffer : buffers_) {
    // A large value's memory goes with its row.
    if (buffer.capacity() > (1u << 20)) std::string().swap(buffer);
  }
  if (singleton_) {
    // The first call gives the row dsql_execute2 left, if the statement has output columns; later
    // calls give false.
    on_row_ = singleton_row_left_;
    singleton_row_left_ = false;
    return on_row_;
  }
  const FirebirdApi& api = statement_->api();
  FirebirdStatus status;
  const ISC_STATUS result = api.dsql_fetch(status, statement_->handle(),
                                           statement_->attachment().dialect(),
                                           statement_->output().get());
  // 100 is dsql_fetch's answer for no more rows, not an error, so it is tested before the status
  // is checked.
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
  // The indicator counts just for a column that allows NULL. It is tested before the read because
  // a NULL has no BLOB id.
  if ((v.sqltype & 1) != 0 && *v.sqlind < 0) return Value::Null();
  if (!loaded_[static_cast<size_t>(index)]) {
    // The column's data is the BLOB's id, not its contents; memcpy takes it out of the char buffer
    // without a cast.
    ISC_QUAD id;
    std::memcpy(&id, v.sqldata, sizeof id);
    ReadFirebirdBlob(statement_->attachment(), transaction_, id, &buffer);
    // Set after the read, so that one that throws is tried again by the next Get.
    loaded_[static_cast<size_t>(index)] = true;
  }
  return v.sqlsubtype == 1 ? Value::Text(buffer) : Value::Bytes(buffer);
}

}  // namespace brixa
