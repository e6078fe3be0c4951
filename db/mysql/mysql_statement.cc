/*
 * Executes SQL on the shared link and hands out its rows through a binary, a text or an empty
 * cursor. A statement with parameters is prepared when it is constructed, one without them at its
 * first Open, and the text protocol serves where there is no prepared handle. A streaming cursor
 * registers with the link and reads row by row into cells that view the driver's buffers. When
 * another command needs the connection, the link has the cursor copy its current row and the
 * remaining ones into MysqlRows, from which later fetches are served. Get decodes a cell the same
 * way in both cases.
 */
#include "db/mysql/mysql_statement.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "db/mysql/mysql_error.h"
#include "util/error.h"

namespace brixa {

// A prepared statement handle on its link, shared by the statement and its
// cursor.
class MysqlPreparedStatement {
 public:
  // Creates a statement handle on `link`. Throws DatabaseError.
  explicit MysqlPreparedStatement(std::shared_ptr<MysqlLink> link);
  // Closing sends a command: a result streaming on the connection is read
  // out of the way first.
  ~MysqlPreparedStatement();
  MysqlPreparedStatement(const MysqlPreparedStatement&) = delete;
  MysqlPreparedStatement& operator=(const MysqlPreparedStatement&) = delete;

  MysqlLink& link() const { return *link_; }
  const MysqlApi& api() const { return link_->api(); }
  MYSQL_STMT* get() const { return statement_.get(); }

 private:
  // Must stay before statement_: the handle is created from the link's connection and has to be
  // closed before the link can go.
  std::shared_ptr<MysqlLink> link_;
  MysqlStatementHandle statement_;
};

namespace {

// The first size of a text buffer of a prepared statement's column; a longer
// value grows it to the value's length.
constexpr size_t kInitialBufferSize = 256;

// The bytes of a value fetched in its binary form, as a cell.
template <typename T>
std::string_view BytesOf(const T& value) {
  // The view points at the caller's variable, so it holds only as long as that variable does and
  // changes with it at the next fetch.
  return std::string_view(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

// ---------------------------------------------------------------------------

MysqlPreparedStatement::MysqlPreparedStatement(std::shared_ptr<MysqlLink> link)
    : link_(std::move(link)),
      statement_(link_->api().stmt_init(link_->handle()), {&link_->api()}) {
  if (statement_ == nullptr) ThrowMysqlError(link_->api(), link_->handle());
}

MysqlPreparedStatement::~MysqlPreparedStatement() {
  // A failure there leaves the statement to be freed with the connection.
  try {
    // The body runs before statement_ is destroyed, so the closing command finds the connection
    // free. An exception that left a destructor would end the program, so it is caught here.
    link_->FreeConnection();
  } catch (const std::exception&) {
  }
}

// ---------------------------------------------------------------------------

MysqlRows::Row MysqlRows::Copy(const MysqlCells& cells) {
  // A NULL stays nullopt and so remains distinct from an empty string.
  Row row;
  row.reserve(cells.size());
  for (const auto& cell : cells) {
    row.push_back(cell ? std::optional<std::string>(std::string(*cell)) : std::nullopt);
  }
  return row;
}

// Points current_ at the strings in owned_. It has to run after each change of owned_, because a
// short string keeps its bytes inside the object and they move with it.
void MysqlRows::ViewOwned() {
  current_.resize(owned_.size());
  for (size_t i = 0; i < owned_.size(); ++i) {
    current_[i] = owned_[i] ? std::optional<std::string_view>(*owned_[i]) : std::nullopt;
  }
}

// Copy finishes before owned_ is replaced, so the views in current_ are still good while they are
// read.
void MysqlRows::OwnCurrent() {
  owned_ = Copy(current_);
  ViewOwned();
}

void MysqlRows::Keep(const MysqlCells& cells) { kept_.push_back(Copy(cells)); }

bool MysqlRows::NextKept() {
  if (kept_.empty()) return false;
  // The row is moved out first, since pop_front destroys the element and views into it would
  // dangle. Taking from the front while Keep adds at the back preserves the server's order.
  owned_ = std::move(kept_.front());
  kept_.pop_front();
  ViewOwned();
  return true;
}

// ---------------------------------------------------------------------------

void MysqlStreamingCursor::AddColumn(const ColumnInfo& info) {
  // infos_ and scratch_ grow together, so a column's index is valid in both, and decoding one
  // column does not touch the scratch space of another.
  infos_.push_back(info);
  scratch_.emplace_back();
}

bool MysqlStreamingCursor::Fetch() {
  // Cleared first, so that after the last row, or after a read that throws, CurrentCell refuses
  // instead of giving out cells of the former row.
  on_row_ = false;
  if (streaming_) {
    MysqlCells cells;
    if (!ReadRow(&cells)) return false;
    rows_.SetCurrent(std::move(cells));
    on_row_ = true;
    return true;
  }
  // The stream has ended. What remains are the rows kept by ReadRestIntoMemory; if there are none,
  // fetching past the end just returns false again.
  on_row_ = rows_.NextKept();
  return on_row_;
}

void MysqlStreamingCursor::ReadRestIntoMemory() {
  if (!streaming_) return;
  // The next ReadRow reuses the buffers that the current cells view, so the row is copied first.
  // With the cursor on row 3 of 10, row 3 becomes owned and stays readable, rows 4 to 10 are kept,
  // and the next Fetch gives row 4.
  if (on_row_) rows_.OwnCurrent();
  MysqlCells cells;
  while (ReadRow(&cells)) rows_.Keep(cells);
}

// An empty result means SQL NULL; a missing row or a wrong index throws instead.
std::optional<std::string_view> MysqlStreamingCursor::CurrentCell(int index) const {
  if (!on_row_) throw DatabaseError("no current row");
  if (index < 0 || static_cast<size_t>(index) >= infos_.size()) {
    throw DatabaseError("column index " + std::to_string(index) + " out of range");
  }
  return rows_.Cell(index);
}

// ---------------------------------------------------------------------------

MysqlTextCursor::MysqlTextCursor(std::shared_ptr<MysqlLink> link, MysqlResult result)
    : link_(std::move(link)), result_(std::move(result)) {
  const MysqlApi& api = link_->api();
  unsigned int count = api.num_fields(result_.get());
  MYSQL_FIELD* fields = api.fetch_fields(result_.get());
  for (unsigned int i = 0; i < count; ++i) {
    columns_.push_back(DescribeMysqlField(fields[i]));
    AddColumn(columns_.back().info);
  }
  // Registered last: if something above throws, the destructor does not run, and the link would be
  // left with a pointer to a cursor that no longer exists.
  link_->SetStream(this);
}

MysqlTextCursor::~MysqlTextCursor() {
  // A cursor dropped before its last row must still clear the connection and take its pointer out
  // of the link.
  if (streaming()) EndResult();
}

void MysqlTextCursor::EndResult() {
  // Freeing a streaming result reads its remaining rows off the connection.
  result_.reset();
  EndStreaming();
  // Changes nothing when FreeConnection started the reading, since the link has cleared its
  // pointer by then.
  link_->ForgetStream(this);
}

bool MysqlTextCursor::ReadRow(MysqlCells* cells) {
  const MysqlApi& api = link_->api();
  MYSQL_ROW row = api.fetch_row(result_.get());
  if (row == nullptr) {
    // The end of the rows, or a connection that failed on the way.
    if (api.error_number(link_->handle()) != 0) {
      // The message is built before EndResult, because freeing the result works on the same
      // connection and may replace its error.
      std::string message = MysqlErrorMessage(api.error_number(link_->handle()),
                                               api.sqlstate(link_->handle()),
                                               api.error(link_->handle()));
      EndResult();
      throw DatabaseError(message);
    }
    EndResult();
    return false;
  }
  // The lengths are needed because a value may contain zero bytes. Both they and the row belong to
  // the result, so the cells hold only until the next fetch_row.
  unsigned long* lengths = api.fetch_lengths(result_.get());
  cells->resize(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    (*cells)[i] = row[i] != nullptr ? std::optional<std::string_view>(std::string_view(row[i], lengths[i]))
                                    : std::nullopt;
  }
  return true;
}

Value MysqlTextCursor::Get(int index) {
  // Checks the index as well, so columns_ may be indexed below without another test.
  std::optional<std::string_view> cell = CurrentCell(index);
  if (!cell) return Value::Null();
  return DecodeMysqlText(columns_[index], *cell, Scratch(index));
}

// ---------------------------------------------------------------------------

namespace {

// The message of a failed fetch. The library leaves a failure of the
// connection itself (lost, killed by an administrator, server gone) on the
// connection handle, not on the statement, whose error number stays 0.
std::string FetchErrorMessage(const MysqlPreparedStatement& statement) {
  const MysqlApi& api = statement.api();
  MYSQL_STMT* stmt = statement.get();
  if (api.stmt_errno(stmt) != 0) {
    return MysqlErrorMessage(api.stmt_errno(stmt), api.stmt_sqlstate(stmt), api.stmt_error(stmt));
  }
  MYSQL* connection = statement.link().handle();
  if (api.error_number(connection) != 0) {
    return MysqlErrorMessage(api.error_number(connection), api.sqlstate(connection),
                             api.error(connection));
  }
  // Neither handle names an error, so the message is given in our own words, with the number 0 and
  // no SQLSTATE.
  return MysqlErrorMessage(0, nullptr, "the rows could not be read to their end");
}

}  // namespace

MysqlBinaryCursor::MysqlBinaryCursor(std::shared_ptr<MysqlPreparedStatement> statement,
                                     MysqlResult metadata)
    : statement_(std::move(statement)) {
  const MysqlApi& api = statement_->api();
  unsigned int count = api.num_fields(metadata.get());
  MYSQL_FIELD* fields = api.fetch_fields(metadata.get());
  // Sized once, before BindSlots: the binds hold the addresses of members of the slots, and a
  // later resize would move them.
  slots_.resize(count);
  for (unsigned int i = 0; i < count; ++i) {
    Slot& slot = slots_[i];
    slot.column = DescribeMysqlField(fields[i]);
    slot.form = MysqlFetchFormOf(slot.column.decode);
    AddColumn(slot.column.info);
    // Texts, and dates for the text of a date that is none.
    if (slot.form == MysqlFetchForm::kText || slot.form == MysqlFetchForm::kDate) {
      slot.buffer.resize(kInitialBufferSize);
    }
  }
  metadata.reset();
  binds_.resize(count);
  BindSlots();
  statement_->link().SetStream(this);
}

MysqlBinaryCursor::~MysqlBinaryCursor() {
  if (streaming()) EndResult();
}

void MysqlBinaryCursor::BindSlots() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    MYSQL_BIND& bind = binds_[i];
    // Members that are not set below must be zero for the library.
    std::memset(&bind, 0, sizeof bind);
    switch (slot.form) {
      case MysqlFetchForm::kDouble:
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &slot.real;
        bind.buffer_length = sizeof slot.real;
        break;
      case MysqlFetchForm::kFloat:
        bind.buffer_type = MYSQL_TYPE_FLOAT;
        bind.buffer = &slot.single;
        bind.buffer_length = sizeof slot.single;
        break;
      case MysqlFetchForm::kInteger:
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &slot.integer;
        bind.buffer_length = sizeof slot.integer;
        // Integers of each width are fetched into 64 bits. Without the flag the largest unsigned
        // value, 18446744073709551615, would be taken for -1.
        bind.is_unsigned = slot.column.decode == MysqlDecode::kUnsigned;
        break;
      case MysqlFetchForm::kDate:
        bind.buffer_type = MYSQL_TYPE_DATETIME;
        bind.buffer = &slot.time;
        bind.buffer_length = sizeof slot.time;
        break;
      case MysqlFetchForm::kText:
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = slot.buffer.data();
        bind.buffer_length = slot.buffer.size();
        break;
    }
    // The library fills these three at each fetch. The length is that of the whole value even if
    // the buffer was too short, which is how FetchLongTexts recognizes a cut text.
    bind.length = &slot.length;
    bind.is_null = &slot.is_null;
    bind.error = &slot.error;
  }
  // A result without columns has nothing to bind.
  if (!binds_.empty() && statement_->api().stmt_bind_result(statement_->get(), binds_.data())) {
    ThrowMysqlStatementError(statement_->api(), statement_->get());
  }
}

void MysqlBinaryCursor::EndResult() {
  EndStreaming();
  statement_->link().ForgetStream(this);
  // Discards rows not yet read and frees the result on the connection.
  statement_->api().stmt_free_result(statement_->get());
}

void MysqlBinaryCursor::FailFetch() {
  // Taken before EndResult, which can clear the error. The function does not return, so its
  // callers need no path for going on.
  std::string message = FetchErrorMessage(*statement_);
  EndResult();
  throw DatabaseError(message);
}

bool MysqlBinaryCursor::ReadRow(MysqlCells* cells) {
  int rc = statement_->api().stmt_fetch(statement_->get());
  if (rc == MYSQL_NO_DATA) {
    EndResult();
    return false;
  }
  // Truncation is no failure: it reports a value longer than its buffer, and FetchLongTexts reads
  // such texts again. That has to happen before CellOf makes views, as a growing buffer moves.
  if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) FailFetch();
  FetchLongTexts();
  cells->resize(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) (*cells)[i] = CellOf(i);
  return true;
}

void MysqlBinaryCursor::FetchLongTexts() {
  bool grown = false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (slot.form != MysqlFetchForm::kText || slot.is_null || slot.length <= slot.buffer.size()) {
      continue;
    }
    // A text of 1000 bytes meets the first buffer of 256, so the buffer grows to 1000 and the
    // column is read again from offset 0 while its row is still current. Buffers do not shrink, so
    // later texts of up to 1000 bytes fit at once.
    slot.buffer.resize(slot.length);
    binds_[i].buffer = slot.buffer.data();
    binds_[i].buffer_length = slot.buffer.size();
    if (statement_->api().stmt_fetch_column(statement_->get(), &binds_[i],
                                            static_cast<unsigned int>(i), 0) != 0) {
      FailFetch();
    }
    grown = true;
  }
  // The library still holds the old addresses of the grown buffers; without binding again the next
  // fetch would write into freed memory.
  if (grown) BindSlots();
}

std::optional<std::string_view> MysqlBinaryCursor::CellOf(size_t index) {
  const Slot& slot = slots_[index];
  // Tested first, because for a NULL the slot's value does not belong to this row.
  if (slot.is_null) return std::nullopt;
  switch (slot.form) {
    case MysqlFetchForm::kInteger: return BytesOf(slot.integer);
    case MysqlFetchForm::kDouble: return BytesOf(slot.real);
    case MysqlFetchForm::kFloat: return BytesOf(slot.single);
    case MysqlFetchForm::kDate:
      if (!MysqlDateNeedsText(slot.time)) return BytesOf(slot.time);
      // The cell then holds text instead of a MYSQL_TIME, although the slot's form remains kDate.
      return FetchDateAsText(index);
    case MysqlFetchForm::kText: break;
  }
  // FetchLongTexts has made the buffer at least this long.
  return std::string_view(slot.buffer.data(), slot.length);
}

std::string_view MysqlBinaryCursor::FetchDateAsText(size_t index) {
  Slot& slot = slots_[index];
  // A bind of its own, so that the slot stays bound as a DATETIME for the following rows.
  MYSQL_BIND text;
  std::memset(&text, 0, sizeof text);
  text.buffer_type = MYSQL_TYPE_STRING;
  text.buffer = slot.buffer.data();
  text.buffer_length = slot.buffer.size();
  text.length = &slot.length;
  if (statement_->api().stmt_fetch_column(statement_->get(), &text,
                                          static_cast<unsigned int>(index), 0) != 0) {
    FailFetch();
  }
  // The library reports the full length even if the text did not fit, so the view is limited to
  // the buffer.
  return std::string_view(slot.buffer.data(), std::min<size_t>(slot.length, slot.buffer.size()));
}

Value MysqlBinaryCursor::Get(int index) {
  std::optional<std::string_view> cell = CurrentCell(index);
  if (!cell) return Value::Null();
  // Only the column and the form are used, which stay the same from row to row. The slot's value
  // may already come from a later row, so the bytes are taken from the cell.
  const Slot& slot = slots_[index];
  return DecodeMysqlFetchedCell(slot.column, slot.form, *cell, Scratch(index));
}

Value MysqlEmptyCursor::Get(int) { throw DatabaseError("no current row"); }

// ---------------------------------------------------------------------------

MysqlStatement::MysqlStatement(std::shared_ptr<MysqlLink> link, std::string sql,
                               int parameter_count)
    : link_(std::move(link)), sql_(std::move(sql)) {
  // Without parameters the preparing waits for Open, so a statement that is only executed goes out
  // as plain text.
  if (parameter_count <= 0) return;
  link_->FreeConnection();
  auto prepared = std::make_shared<MysqlPreparedStatement>(link_);
  const MysqlApi& api = link_->api();
  if (api.stmt_prepare(prepared->get(), sql_.data(), sql_.size()) != 0) {
    ThrowMysqlStatementError(api, prepared->get());
  }
  unsigned long count = api.stmt_param_count(prepared->get());
  // For example, two marks in the SQL with one name given are refused here, before anything is
  // executed. The handle is still local and is closed by the throw.
  if (count != static_cast<unsigned long>(parameter_count)) {
    throw DatabaseError("statement has " + std::to_string(count) + " parameters, " +
                        std::to_string(parameter_count) + " expected: " + sql_);
  }
  prepared_ = std::move(prepared);
  parameters_.resize(count);
}

MysqlStatement::~MysqlStatement() = default;

void MysqlStatement::Bind(int index, const Value& value) {
  // Without parameters the vector is empty, so any index is refused.
  if (index < 0 || static_cast<size_t>(index) >= parameters_.size()) {
    throw DatabaseError("parameter index " + std::to_string(index) + " out of range");
  }
  EncodeMysqlParameter(value, &parameters_[index]);
}

void MysqlStatement::ExecutePrepared() {
  // The streaming result may be that of an earlier cursor on this same statement; it must have its
  // rows in memory before the handle is executed again.
  link_->FreeConnection();
  const MysqlApi& api = link_->api();
  MYSQL_STMT* stmt = prepared_->get();
  std::vector<MYSQL_BIND> binds;
  binds.reserve(parameters_.size());
  // The binds are made from the addresses of the parameters, so parameters_ must not be resized
  // before stmt_execute is done.
  for (MysqlParameter& parameter : parameters_) binds.push_back(MysqlParameterBind(&parameter));
  if (api.stmt_bind_param(stmt, binds.data()) != 0 || api.stmt_execute(stmt) != 0) {
    ThrowMysqlStatementError(api, stmt);
  }
}
int64_t MysqlStatement::Execute() {
  // Once Open has prepared the statement, Execute uses that handle too.
  if (!prepared_) return link_->Execute(sql_);
  ExecutePrepared();
  const MysqlApi& api = link_->api();
  if (api.stmt_field_count(prepared_->get()) > 0) {
    // Rows nobody asked for: discard them.
    api.stmt_free_result(prepared_->get());
    return 0;
  }
  return static_cast<int64_t>(api.stmt_affected_rows(prepared_->get()));
}

std::unique_ptr<Cursor> MysqlStatement::Open() {
  const MysqlApi& api = link_->api();
  if (!prepared_) {
    // Rows are read through the binary protocol, which delivers FLOAT values
    // whole: the text protocol shows them with six digits only. A statement
    // the server cannot prepare is read through the text protocol.
    link_->FreeConnection();
    auto prepared = std::make_shared<MysqlPreparedStatement>(link_);
    // A failure is not reported here: the local handle is closed at the end of the block, and if
    // the SQL itself is wrong, Query below throws the server's error.
    if (api.stmt_prepare(prepared->get(), sql_.data(), sql_.size()) == 0) {
      prepared_ = std::move(prepared);
    }
  }
  if (!prepared_) {
    link_->Query(sql_);
    MysqlResult result = link_->UseResult();
    if (result == nullptr) {
      // Columns were announced but no result came, so reading failed. With a count of 0 the
      // statement simply returns no rows.
      if (api.field_count(link_->handle()) > 0) ThrowMysqlError(api, link_->handle());
      return std::make_unique<MysqlEmptyCursor>();
    }
    return std::make_unique<MysqlTextCursor>(link_, std::move(result));
  }
  ExecutePrepared();
  MysqlResult metadata(api.stmt_result_metadata(prepared_->get()), {&api});
  if (metadata == nullptr) {
    if (api.stmt_field_count(prepared_->get()) > 0) {
      ThrowMysqlStatementError(api, prepared_->get());
    }
    return std::make_unique<MysqlEmptyCursor>();
  }
  // The cursor shares the prepared handle, so it can go on reading after the statement object is
  // gone.
  return std::make_unique<MysqlBinaryCursor>(prepared_, std::move(metadata));
}

}  // namespace brixa
