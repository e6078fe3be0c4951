#include "db/mysql/mysql_statement.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>

#include "db/mysql/mysql_error.h"
#include "db/mysql/mysql_types.h"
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
  std::shared_ptr<MysqlLink> link_;
  MysqlStatementHandle statement_;
};

// The current row's cells and the rows read ahead into memory.
class MysqlRows {
 public:
  using Row = std::vector<std::optional<std::string>>;

  // The cell of the current row (nullopt for NULL).
  std::optional<std::string_view> Cell(int index) const { return current_.at(index); }
  // Points the current row at memory that the cursor owns until it moves.
  void SetCurrent(std::vector<std::optional<std::string_view>> cells) { current_ = std::move(cells); }
  // Copies the current row into memory of its own.
  void OwnCurrent();
  // Appends a copy of `cells` to the rows read ahead.
  void Keep(const std::vector<std::optional<std::string_view>>& cells);
  // Makes the oldest row read ahead the current one; false when none.
  bool NextKept();

 private:
  std::vector<std::optional<std::string_view>> current_;
  Row owned_;
  std::deque<Row> kept_;
};

// A result of the text protocol.
class MysqlTextCursor final : public Cursor, private MysqlStream {
 public:
  // Takes `result` (from mysql_use_result on `link`) and registers as the
  // link's streaming result.
  MysqlTextCursor(std::shared_ptr<MysqlLink> link, MysqlResult result);
  ~MysqlTextCursor() override;

  const std::vector<ColumnInfo>& Columns() const override { return infos_; }
  bool Fetch() override;
  Value Get(int index) override;

 private:
  void BufferRemainingRows() override;
  // Reads the next row from the server into `cells`; false at the end.
  bool ReadRow(std::vector<std::optional<std::string_view>>* cells);
  void EndResult();

  std::shared_ptr<MysqlLink> link_;
  MysqlResult result_;  // null once every row is read or buffered
  std::vector<MysqlColumn> columns_;
  std::vector<ColumnInfo> infos_;
  std::vector<std::string> scratch_;
  MysqlRows rows_;
  bool on_row_ = false;
};

// A result of a prepared statement.
class MysqlBinaryCursor final : public Cursor, private MysqlStream {
 public:
  // `statement` has been executed; `metadata` (taken) describes its result.
  MysqlBinaryCursor(std::shared_ptr<MysqlPreparedStatement> statement, MysqlResult metadata);
  ~MysqlBinaryCursor() override;

  const std::vector<ColumnInfo>& Columns() const override { return infos_; }
  bool Fetch() override;
  Value Get(int index) override;

 private:
  // How a column is fetched: DOUBLE and FLOAT in their binary form (the
  // library's text form of them is rounded), integers and dates in theirs
  // (the library would print them, and the cursor parse them back),
  // everything else as text. A date that reads as no date (a year 0, a
  // month 13) is fetched once more as text, which it then stays.
  enum class Bound { kText, kDouble, kFloat, kInteger, kDate };
  struct Slot {
    MysqlColumn column;
    Bound bound = Bound::kText;
    std::vector<char> buffer;
    double real = 0;
    float single = 0;
    long long integer = 0;
    MYSQL_TIME time{};
    // MySQL's own client library has a longer MYSQL_TIME (a zone field at
    // its end, after the fields read here): room for it to write.
    char time_spare[16] = {};
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
  };

  void BufferRemainingRows() override;
  bool ReadRow(std::vector<std::optional<std::string_view>>* cells);
  void BindSlots();
  void EndResult();

  std::shared_ptr<MysqlPreparedStatement> statement_;
  std::vector<Slot> slots_;
  std::vector<MYSQL_BIND> binds_;
  std::vector<ColumnInfo> infos_;
  std::vector<std::string> scratch_;
  MysqlRows rows_;
  bool streaming_ = true;
  bool on_row_ = false;
};

// The result of a statement that returned no result set: no columns, no
// rows.
class MysqlEmptyCursor final : public Cursor {
 public:
  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  bool Fetch() override { return false; }
  Value Get(int index) override;

 private:
  std::vector<ColumnInfo> columns_;
};

namespace {

// The first size of a text buffer of a prepared statement's column; a longer
// value grows it to the value's length.
constexpr size_t kInitialBufferSize = 256;

// A date fetched in its binary form travels as the bytes of its MYSQL_TIME,
// one fetched as text as its text, which is always shorter: the length of
// the cell tells them apart.
static_assert(sizeof(MYSQL_TIME) > 32, "a date's text must be shorter than its MYSQL_TIME");

void CheckIndex(int index, size_t count, bool on_row) {
  if (!on_row) throw DatabaseError("no current row");
  if (index < 0 || static_cast<size_t>(index) >= count) {
    throw DatabaseError("column index " + std::to_string(index) + " out of range");
  }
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
    link_->ReleaseStream();
  } catch (const std::exception&) {
  }
}

// ---------------------------------------------------------------------------

void MysqlRows::OwnCurrent() {
  Row copy;
  copy.reserve(current_.size());
  for (const auto& cell : current_) {
    copy.push_back(cell ? std::optional<std::string>(std::string(*cell)) : std::nullopt);
  }
  owned_ = std::move(copy);
  for (size_t i = 0; i < owned_.size(); ++i) {
    current_[i] = owned_[i] ? std::optional<std::string_view>(*owned_[i]) : std::nullopt;
  }
}

void MysqlRows::Keep(const std::vector<std::optional<std::string_view>>& cells) {
  Row row;
  row.reserve(cells.size());
  for (const auto& cell : cells) {
    row.push_back(cell ? std::optional<std::string>(std::string(*cell)) : std::nullopt);
  }
  kept_.push_back(std::move(row));
}

bool MysqlRows::NextKept() {
  if (kept_.empty()) return false;
  owned_ = std::move(kept_.front());
  kept_.pop_front();
  current_.resize(owned_.size());
  for (size_t i = 0; i < owned_.size(); ++i) {
    current_[i] = owned_[i] ? std::optional<std::string_view>(*owned_[i]) : std::nullopt;
  }
  return true;
}

// ---------------------------------------------------------------------------

MysqlTextCursor::MysqlTextCursor(std::shared_ptr<MysqlLink> link, MysqlResult result)
    : link_(std::move(link)), result_(std::move(result)) {
  const MysqlApi& api = link_->api();
  unsigned int count = api.num_fields(result_.get());
  MYSQL_FIELD* fields = api.fetch_fields(result_.get());
  for (unsigned int i = 0; i < count; ++i) {
    columns_.push_back(DescribeMysqlField(fields[i]));
    infos_.push_back(columns_.back().info);
  }
  scratch_.resize(count);
  link_->SetStream(this);
}

MysqlTextCursor::~MysqlTextCursor() {
  if (result_ != nullptr) EndResult();
}

void MysqlTextCursor::EndResult() {
  // Freeing a streaming result reads its remaining rows off the connection.
  result_.reset();
  link_->ForgetStream(this);
}

bool MysqlTextCursor::ReadRow(std::vector<std::optional<std::string_view>>* cells) {
  const MysqlApi& api = link_->api();
  MYSQL_ROW row = api.fetch_row(result_.get());
  if (row == nullptr) {
    // The end of the rows, or a connection that failed on the way.
    if (api.error_number(link_->handle()) != 0) {
      std::string message = MysqlErrorMessage(api.error_number(link_->handle()),
                                               api.sqlstate(link_->handle()),
                                               api.error(link_->handle()));
      EndResult();
      throw DatabaseError(message);
    }
    EndResult();
    return false;
  }
  unsigned long* lengths = api.fetch_lengths(result_.get());
  cells->resize(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    (*cells)[i] = row[i] != nullptr ? std::optional<std::string_view>(std::string_view(row[i], lengths[i]))
                                    : std::nullopt;
  }
  return true;
}

bool MysqlTextCursor::Fetch() {
  on_row_ = false;
  if (result_ != nullptr) {
    std::vector<std::optional<std::string_view>> cells;
    if (!ReadRow(&cells)) return false;
    rows_.SetCurrent(std::move(cells));
    on_row_ = true;
    return true;
  }
  on_row_ = rows_.NextKept();
  return on_row_;
}

void MysqlTextCursor::BufferRemainingRows() {
  if (result_ == nullptr) return;
  if (on_row_) rows_.OwnCurrent();
  std::vector<std::optional<std::string_view>> cells;
  while (ReadRow(&cells)) rows_.Keep(cells);
}

Value MysqlTextCursor::Get(int index) {
  CheckIndex(index, columns_.size(), on_row_);
  std::optional<std::string_view> cell = rows_.Cell(index);
  if (!cell) return Value::Null();
  return DecodeMysqlText(columns_[index], *cell, &scratch_[index]);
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
  return MysqlErrorMessage(0, nullptr, "the rows could not be read to their end");
}

}  // namespace

MysqlBinaryCursor::MysqlBinaryCursor(std::shared_ptr<MysqlPreparedStatement> statement,
                                     MysqlResult metadata)
    : statement_(std::move(statement)) {
  const MysqlApi& api = statement_->api();
  unsigned int count = api.num_fields(metadata.get());
  MYSQL_FIELD* fields = api.fetch_fields(metadata.get());
  slots_.resize(count);
  for (unsigned int i = 0; i < count; ++i) {
    Slot& slot = slots_[i];
    slot.column = DescribeMysqlField(fields[i]);
    infos_.push_back(slot.column.info);
    switch (slot.column.decode) {
      case MysqlDecode::kDouble: slot.bound = Bound::kDouble; break;
      case MysqlDecode::kFloat: slot.bound = Bound::kFloat; break;
      case MysqlDecode::kSigned:
      case MysqlDecode::kUnsigned:
      case MysqlDecode::kBoolean: slot.bound = Bound::kInteger; break;
      case MysqlDecode::kDate:
      case MysqlDecode::kDateTime:
        slot.bound = Bound::kDate;
        slot.buffer.resize(kInitialBufferSize);  // for the text of a date that is none
        break;
      default: slot.buffer.resize(kInitialBufferSize); break;
    }
  }
  metadata.reset();
  scratch_.resize(count);
  binds_.resize(count);
  BindSlots();
  statement_->link().SetStream(this);
}

MysqlBinaryCursor::~MysqlBinaryCursor() {
  if (streaming_) EndResult();
}

void MysqlBinaryCursor::BindSlots() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    MYSQL_BIND& bind = binds_[i];
    std::memset(&bind, 0, sizeof bind);
    switch (slot.bound) {
      case Bound::kDouble:
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &slot.real;
        bind.buffer_length = sizeof slot.real;
        break;
      case Bound::kFloat:
        bind.buffer_type = MYSQL_TYPE_FLOAT;
        bind.buffer = &slot.single;
        bind.buffer_length = sizeof slot.single;
        break;
      case Bound::kInteger:
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &slot.integer;
        bind.buffer_length = sizeof slot.integer;
        bind.is_unsigned = slot.column.decode == MysqlDecode::kUnsigned;
        break;
      case Bound::kDate:
        bind.buffer_type = MYSQL_TYPE_DATETIME;
        bind.buffer = &slot.time;
        bind.buffer_length = sizeof slot.time;
        break;
      case Bound::kText:
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = slot.buffer.data();
        bind.buffer_length = slot.buffer.size();
        break;
    }
    bind.length = &slot.length;
    bind.is_null = &slot.is_null;
    bind.error = &slot.error;
  }
  if (!binds_.empty() && statement_->api().stmt_bind_result(statement_->get(), binds_.data())) {
    ThrowMysqlStatementError(statement_->api(), statement_->get());
  }
}

void MysqlBinaryCursor::EndResult() {
  streaming_ = false;
  statement_->link().ForgetStream(this);
  // Discards rows not yet read and frees the result on the connection.
  statement_->api().stmt_free_result(statement_->get());
}

bool MysqlBinaryCursor::ReadRow(std::vector<std::optional<std::string_view>>* cells) {
  const MysqlApi& api = statement_->api();
  MYSQL_STMT* stmt = statement_->get();
  int rc = api.stmt_fetch(stmt);
  if (rc == MYSQL_NO_DATA) {
    EndResult();
    return false;
  }
  if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) {
    std::string message = FetchErrorMessage(*statement_);
    EndResult();
    throw DatabaseError(message);
  }
  bool grown = false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (slot.bound != Bound::kText || slot.is_null || slot.length <= slot.buffer.size()) continue;
    // A value longer than the buffer: grow it and fetch the whole value.
    slot.buffer.resize(slot.length);
    binds_[i].buffer = slot.buffer.data();
    binds_[i].buffer_length = slot.buffer.size();
    if (api.stmt_fetch_column(stmt, &binds_[i], static_cast<unsigned int>(i), 0) != 0) {
      std::string message = FetchErrorMessage(*statement_);
      EndResult();
      throw DatabaseError(message);
    }
    grown = true;
  }
  if (grown) BindSlots();
  cells->resize(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (slot.is_null) {
      (*cells)[i] = std::nullopt;
    } else if (slot.bound == Bound::kInteger) {
      (*cells)[i] =
          std::string_view(reinterpret_cast<const char*>(&slot.integer), sizeof slot.integer);
    } else if (slot.bound == Bound::kDate && !MysqlDateNeedsText(slot.time)) {
      (*cells)[i] = std::string_view(reinterpret_cast<const char*>(&slot.time), sizeof slot.time);
    } else if (slot.bound == Bound::kDate) {
      MYSQL_BIND text;
      std::memset(&text, 0, sizeof text);
      text.buffer_type = MYSQL_TYPE_STRING;
      text.buffer = slot.buffer.data();
      text.buffer_length = slot.buffer.size();
      text.length = &slot.length;
      if (api.stmt_fetch_column(stmt, &text, static_cast<unsigned int>(i), 0) != 0) {
        std::string message = FetchErrorMessage(*statement_);
        EndResult();
        throw DatabaseError(message);
      }
      (*cells)[i] = std::string_view(slot.buffer.data(),
                                     std::min<size_t>(slot.length, slot.buffer.size()));
    } else if (slot.bound == Bound::kDouble) {
      (*cells)[i] = std::string_view(reinterpret_cast<const char*>(&slot.real), sizeof slot.real);
    } else if (slot.bound == Bound::kFloat) {
      (*cells)[i] =
          std::string_view(reinterpret_cast<const char*>(&slot.single), sizeof slot.single);
    } else {
      (*cells)[i] = std::string_view(slot.buffer.data(), slot.length);
    }
  }
  return true;
}

bool MysqlBinaryCursor::Fetch() {
  on_row_ = false;
  if (streaming_) {
    std::vector<std::optional<std::string_view>> cells;
    if (!ReadRow(&cells)) return false;
    rows_.SetCurrent(std::move(cells));
    on_row_ = true;
    return true;
  }
  on_row_ = rows_.NextKept();
  return on_row_;
}

void MysqlBinaryCursor::BufferRemainingRows() {
  if (!streaming_) return;
  if (on_row_) rows_.OwnCurrent();
  std::vector<std::optional<std::string_view>> cells;
  while (ReadRow(&cells)) rows_.Keep(cells);
}

Value MysqlBinaryCursor::Get(int index) {
  CheckIndex(index, slots_.size(), on_row_);
  std::optional<std::string_view> cell = rows_.Cell(index);
  if (!cell) return Value::Null();
  const Slot& slot = slots_[index];
  if (slot.bound == Bound::kDouble) {
    double value;
    std::memcpy(&value, cell->data(), sizeof value);
    return Value::Float(value);
  }
  if (slot.bound == Bound::kFloat) {
    float value;
    std::memcpy(&value, cell->data(), sizeof value);
    return Value::Float(WidenMysqlFloat(value));
  }
  if (slot.bound == Bound::kInteger) {
    long long value;
    std::memcpy(&value, cell->data(), sizeof value);
    return DecodeMysqlInteger(slot.column, value, &scratch_[index]);
  }
  if (slot.bound == Bound::kDate && cell->size() == sizeof(MYSQL_TIME)) {
    MYSQL_TIME value;
    std::memcpy(&value, cell->data(), sizeof value);
    return DecodeMysqlDate(value);
  }
  return DecodeMysqlText(slot.column, *cell, &scratch_[index]);
}

Value MysqlEmptyCursor::Get(int) { throw DatabaseError("no current row"); }

// ---------------------------------------------------------------------------

MysqlStatement::MysqlStatement(std::shared_ptr<MysqlLink> link, std::string sql,
                               int parameter_count)
    : link_(std::move(link)), sql_(std::move(sql)) {
  if (parameter_count <= 0) return;
  link_->ReleaseStream();
  auto prepared = std::make_shared<MysqlPreparedStatement>(link_);
  const MysqlApi& api = link_->api();
  if (api.stmt_prepare(prepared->get(), sql_.data(), sql_.size()) != 0) {
    ThrowMysqlStatementError(api, prepared->get());
  }
  unsigned long count = api.stmt_param_count(prepared->get());
  if (count != static_cast<unsigned long>(parameter_count)) {
    throw DatabaseError("statement has " + std::to_string(count) + " parameters, " +
                        std::to_string(parameter_count) + " expected: " + sql_);
  }
  prepared_ = std::move(prepared);
  parameters_.resize(count);
}

MysqlStatement::~MysqlStatement() = default;

void MysqlStatement::Bind(int index, const Value& value) {
  if (index < 0 || static_cast<size_t>(index) >= parameters_.size()) {
    throw DatabaseError("parameter index " + std::to_string(index) + " out of range");
  }
  Parameter& p = parameters_[index];
  p.bytes.clear();
  switch (value.kind) {
    case Value::Kind::kNull:
      p.type = MYSQL_TYPE_NULL;
      break;
    case Value::Kind::kInteger:
      p.type = MYSQL_TYPE_LONGLONG;
      p.integer = value.integer;
      break;
    case Value::Kind::kFloat:
      p.type = MYSQL_TYPE_DOUBLE;
      p.real = value.real;
      break;
    case Value::Kind::kText:
      p.type = MYSQL_TYPE_STRING;
      p.bytes.assign(value.text);
      break;
    case Value::Kind::kBytes:
      p.type = MYSQL_TYPE_BLOB;
      p.bytes.assign(value.text);
      break;
    case Value::Kind::kDecimal:
      p.type = MYSQL_TYPE_NEWDECIMAL;
      p.bytes.assign(value.text);
      break;
    case Value::Kind::kDateTime: {
      // Local date and time, as DATETIME columns hold them.
      p.type = MYSQL_TYPE_DATETIME;
      std::memset(&p.time, 0, sizeof p.time);
      const DateTime& d = value.date_time;
      p.time.year = static_cast<unsigned int>(d.year);
      p.time.month = static_cast<unsigned int>(d.month);
      p.time.day = static_cast<unsigned int>(d.day);
      p.time.hour = static_cast<unsigned int>(d.hour);
      p.time.minute = static_cast<unsigned int>(d.minute);
      p.time.second = static_cast<unsigned int>(d.second);
      p.time.second_part = static_cast<unsigned long>(d.millisecond) * 1000;
      p.time.time_type = MYSQL_TIMESTAMP_DATETIME;
      break;
    }
  }
  p.length = static_cast<unsigned long>(p.bytes.size());
}

void MysqlStatement::ExecutePrepared() {
  link_->ReleaseStream();
  const MysqlApi& api = link_->api();
  MYSQL_STMT* stmt = prepared_->get();
  std::vector<MYSQL_BIND> binds(parameters_.size());
  for (size_t i = 0; i < parameters_.size(); ++i) {
    Parameter& p = parameters_[i];
    MYSQL_BIND& bind = binds[i];
    std::memset(&bind, 0, sizeof bind);
    bind.buffer_type = p.type;
    switch (p.type) {
      case MYSQL_TYPE_LONGLONG:
        bind.buffer = &p.integer;
        break;
      case MYSQL_TYPE_DOUBLE:
        bind.buffer = &p.real;
        break;
      case MYSQL_TYPE_DATETIME:
        bind.buffer = &p.time;
        break;
      case MYSQL_TYPE_NULL:
        break;
      default:
        bind.buffer = p.bytes.data();
        bind.buffer_length = p.length;
        bind.length = &p.length;
        break;
    }
  }
  if (api.stmt_bind_param(stmt, binds.data()) != 0 || api.stmt_execute(stmt) != 0) {
    ThrowMysqlStatementError(api, stmt);
  }
}

int64_t MysqlStatement::Execute() {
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
    link_->ReleaseStream();
    auto prepared = std::make_shared<MysqlPreparedStatement>(link_);
    if (api.stmt_prepare(prepared->get(), sql_.data(), sql_.size()) == 0) {
      prepared_ = std::move(prepared);
    }
  }
  if (!prepared_) {
    link_->Query(sql_);
    MysqlResult result = link_->UseResult();
    if (result == nullptr) {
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
  return std::make_unique<MysqlBinaryCursor>(prepared_, std::move(metadata));
}

}  // namespace brixa
