/*
 * Inserts rows through one prepared INSERT, many rows to an execution, with the values laid out in
 * one set of arrays per column. Insert gathers rows in held_ and bytes_ until a limit or a change
 * of type makes Send bind the arrays and execute them. A row that cannot join a batch is sent
 * alone, after the held ones, which keeps the order of the rows. An error in a held row can
 * therefore surface at a later Insert, Update or Finish. Finish has to run before the writer is
 * destroyed, or the rows still held are lost.
 */
#include "db/mysql/mysql_bulk_writer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "db/mysql/mysql_error.h"
#include "db/mysql/mysql_types.h"
#include "db/row_batch.h"

namespace brixa {

namespace {

// Room in a packet for what is not a value: the command's header, the
// parameter types, and per value its indicator and length.
constexpr size_t kPacketOverhead = 64 * 1024;
constexpr size_t kValueOverhead = 10;

// The client library's own errors (CR_*, 2000-2999) say nothing about a row.
bool IsClientError(unsigned int code) { return code >= 2000 && code < 3000; }

// Whether the column's values of `type` lie in its text arrays.
bool IsTextType(enum_field_types type) {
  // Decimals belong here because their digits are held and bound as text. MYSQL_TYPE_NULL does
  // not, so a NULL adds nothing to a row's size beyond the overhead.
  return type == MYSQL_TYPE_STRING || type == MYSQL_TYPE_BLOB || type == MYSQL_TYPE_NEWDECIMAL;
}

}  // namespace

bool MysqlBulkWriter::ServerTakesBulk(const MysqlLink& link) {
  const MysqlApi& api = link.api();
  // A client library without this function cannot tell what the server offers, which counts as no
  // bulk support.
  if (api.get_infov == nullptr) return false;
  unsigned long long capabilities = 0;
  if (api.get_infov(link.handle(), MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES,
                    &capabilities) != 0) {
    return false;
  }
  // The constant places the flag in the full 64 bits of capabilities, while the library returns
  // the upper 32 on their own, hence the shift.
  return (capabilities & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

// send_limit_ bounds the bytes of a batch. With a max_packet of 1048576 it is 1048576 - 65536 =
// 983040, or kSendBytes if that is less; with 131072 or below it is 65536 under the same cap. The
// deleter of statement_ takes its table from link_, so link_ has to be initialised first.
MysqlBulkWriter::MysqlBulkWriter(Session& session, std::shared_ptr<MysqlLink> link,
                                 const std::string& table,
                                 const std::vector<std::string>& columns, size_t max_packet)
    : TableWriter(columns.size()),
      session_(session),
      state_(session, table, columns),
      link_(std::move(link)),
      table_(table),
      columns_(columns),
      statement_(nullptr, {&link_->api()}),
      max_packet_(max_packet),
      send_limit_(std::min(kSendBytes, max_packet > 2 * kPacketOverhead
                                           ? max_packet - kPacketOverhead
                                           : kPacketOverhead)),
      held_(columns.size()),
      binds_(columns.size()) {
  std::string names;
  std::string values;
  for (const std::string& column : columns_) {
    names += (names.empty() ? "" : ", ") + CheckedServerName(column);
    // One placeholder per column in the order of columns_, so a slot's index is also its
    // parameter's index.
    values += values.empty() ? "?" : ", ?";
  }
  const std::string sql = "INSERT INTO " + session_.QuoteTableName(table_) + " (" + names +
                          ") VALUES (" + values + ")";
  const MysqlApi& api = link_->api();
  // The protocol takes no new command while a result is still being streamed, so the connection is
  // freed before the prepare, as it is in Send and SendAlone.
  link_->FreeConnection();
  MysqlStatementHandle statement(api.stmt_init(link_->handle()), {&api});
  if (statement == nullptr) ThrowMysqlError(api, link_->handle());
  if (api.stmt_prepare(statement.get(), sql.data(), sql.size()) != 0) {
    ThrowMysqlStatementError(api, statement.get());
  }
  statement_ = std::move(statement);
}

// Rows still held are not sent here. The statement is closed after this body, and closing it sends
// a command, so the connection is freed first.
MysqlBulkWriter::~MysqlBulkWriter() {
  // A failure there leaves the statement to be freed with the connection.
  try {
    link_->FreeConnection();
  } catch (const std::exception&) {
  }
}

void MysqlBulkWriter::Insert(const RowBatch& batch, size_t row) {
  state_.ThrowIfFailed();
  const int64_t ordinal = state_.NextRow();
  const size_t bytes = RowBytes(batch, row);
  // Alone: a row too large for the limit (its long values in pieces), and
  // a row with absent slots, through a statement of its own that leaves
  // their columns out (in a bulk execution DEFAULT would give an
  // AUTO_INCREMENT column 0 under NO_AUTO_VALUE_ON_ZERO).
  const bool complete = EverySlotPresent(batch, row);
  const bool alone = bytes > send_limit_ || !complete;
  // The held rows go first so that they reach the table ahead of this one. A change of type also
  // ends the batch, since a column has one type per execution.
  if (held_rows_ > 0 &&
      (alone || held_bytes_ + bytes > send_limit_ || TypesDiffer(batch, row))) {
    Send();
  }
  if (alone) {
    state_.Failing(ordinal, [&] {
      // Checked before anything of the row is sent, and also for a small batch limit's sake: a row
      // above send_limit_ may still be acceptable.
      CheckFitsPacket(batch, row);
      if (complete) {
        SendAlone(batch, row);
      } else {
        state_.Statements().Insert(batch, row);
      }
    });
    return;
  }
  // Set by the first row of a batch. Lone rows empty the batch before they go, so the held rows
  // have consecutive ordinals and Refusal can count from this one.
  if (held_rows_ == 0) state_.set_first_held(ordinal);
  Hold(batch, row);
  held_bytes_ += bytes;
  if (held_rows_ >= kMaxHeldRows) Send();
}

void MysqlBulkWriter::Update(const RowBatch& batch, size_t row, const Value& key) {
  // The rows inserted earlier have to be in the table before the update runs, as it may concern
  // one of them.
  Finish();
  state_.Statements().Update(batch, row, key);
}

void MysqlBulkWriter::Finish() {
  state_.ThrowIfFailed();
  if (held_rows_ > 0) Send();
}

// An estimate to hold against send_limit_: a row of three slots with one text of 100 bytes counts
// 3 * 10 + 100 = 130. Numbers and dates count as overhead alone.
size_t MysqlBulkWriter::RowBytes(const RowBatch& batch, size_t row) const {
  size_t bytes = 0;
  for (size_t slot = 0; slot < slots(); ++slot) {
    const RowBatch::Slot& value = batch.At(row, slots(), slot);
    bytes += kValueOverhead;
    if (value.present && IsTextType(MysqlParameterType(value.kind))) bytes += value.text.length;
  }
  return bytes;
}

void MysqlBulkWriter::CheckFitsPacket(const RowBatch& batch, size_t row) const {
  for (size_t slot = 0; slot < slots(); ++slot) {
    const RowBatch::Slot& value = batch.At(row, slots(), slot);
    if (!value.present || !IsTextType(MysqlParameterType(value.kind))) continue;
    // Judged per value, since a lone row's long values travel in pieces. With a max_packet_ of
    // 1048576, a text of 983040 bytes passes and one of 983041 throws.
    if (value.text.length + kPacketOverhead <= max_packet_) continue;
    throw DatabaseError("MySQL: the value of column \"" + columns_[slot] + "\" (" +
                        std::to_string(value.text.length) +
                        " bytes) is larger than the server takes in one statement "
                        "(max_allowed_packet " + std::to_string(max_packet_) +
                        " bytes); raise max_allowed_packet on the server");
  }
}

bool MysqlBulkWriter::TypesDiffer(const RowBatch& batch, size_t row) const {
  for (size_t slot = 0; slot < slots(); ++slot) {
    const RowBatch::Slot& value = batch.At(row, slots(), slot);
    // A NULL fits a column of any type, and a column that has held nothing but NULLs takes any
    // type. An integer column meeting a double is a difference.
    if (!value.present || value.kind == Value::Kind::kNull) continue;
    const enum_field_types held = held_[slot].type;
    if (held != MYSQL_TYPE_NULL && held != MysqlParameterType(value.kind)) return true;
  }
  return false;
}

// Appends the row to the column arrays, which stay parallel: index r is held row r in the
// indicators, offsets, lengths and the array of the column's type. With `long_values`, texts above
// kLongPiece are not copied but listed as views into `batch`, which must stay unchanged until they
// are sent.
void MysqlBulkWriter::Hold(const RowBatch& batch, size_t row,
                           std::vector<std::pair<size_t, std::string_view>>* long_values) {
  for (size_t slot = 0; slot < slots(); ++slot) {
    const RowBatch::Slot& value = batch.At(row, slots(), slot);
    Column& column = held_[slot];
    // Every slot is present: Insert sends other rows alone.
    char indicator = STMT_INDICATOR_NONE;
    if (value.kind == Value::Kind::kNull) {
      indicator = STMT_INDICATOR_NULL;
    } else if (column.type == MYSQL_TYPE_NULL) {
      // The column's first value: the rows before it held none.
      column.type = MysqlParameterType(value.kind);
      // Fills the places of the earlier NULL rows. After three NULLs, an integer 7 finds three
      // zeros and lands at index 3, in line with its indicator. Texts need no filling, as offsets
      // and lengths grow with every row.
      column.integers.resize(column.type == MYSQL_TYPE_LONGLONG ? held_rows_ : 0);
      column.reals.resize(column.type == MYSQL_TYPE_DOUBLE ? held_rows_ : 0);
      column.times.resize(column.type == MYSQL_TYPE_DATETIME ? held_rows_ : 0);
    }
    column.indicators.push_back(indicator);
    const bool has = indicator == STMT_INDICATOR_NONE;
    switch (column.type) {
      case MYSQL_TYPE_LONGLONG: column.integers.push_back(has ? value.integer : 0); break;
      case MYSQL_TYPE_DOUBLE: column.reals.push_back(has ? value.real : 0); break;
      case MYSQL_TYPE_DATETIME:
        column.times.push_back(has ? ToMysqlTime(batch.ValueOf(value).date_time) : MYSQL_TIME{});
        break;
      default: break;
    }
    // Texts, and the empty places of a column without values so far.
    size_t length = 0;
    if (has && IsTextType(column.type) && long_values != nullptr &&
        batch.TextOf(value).size() > kLongPiece) {
      long_values->emplace_back(slot, batch.TextOf(value));
      column.offsets.push_back(0);
    } else if (has && IsTextType(column.type)) {
      const std::string_view text = batch.TextOf(value);
      // An offset rather than a pointer, because a later append may move the buffer.
      column.offsets.push_back(bytes_.size());
      bytes_.append(text);
      length = text.size();
    } else {
      column.offsets.push_back(0);
    }
    column.lengths.push_back(static_cast<unsigned long>(length));
  }
  ++held_rows_;
}

// Binds and executes `count` held rows from `first` on. Send has to have filled the pointer
// arrays, and nothing may be held in between. Refusal uses the same arrays with a count of 1.
bool MysqlBulkWriter::Execute(size_t first, size_t count) {
  const MysqlApi& api = link_->api();
  for (size_t slot = 0; slot < slots(); ++slot) {
    Column& column = held_[slot];
    MYSQL_BIND& bind = binds_[slot];
    std::memset(&bind, 0, sizeof bind);
    bind.u.indicator = column.indicators.data() + first;
    switch (column.type) {
      case MYSQL_TYPE_LONGLONG:
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = column.integers.data() + first;
        break;
      case MYSQL_TYPE_DOUBLE:
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = column.reals.data() + first;
        break;
      case MYSQL_TYPE_DATETIME:
        // Column-wise arrays of dates are arrays of pointers.
        bind.buffer_type = MYSQL_TYPE_DATETIME;
        bind.buffer = column.pointers.data() + first;
        break;
      default:
        // Texts; a column of NULLs and defaults only goes as empty texts.
        bind.buffer_type = column.type == MYSQL_TYPE_NULL ? MYSQL_TYPE_STRING : column.type;
        bind.buffer = column.pointers.data() + first;
        bind.length = column.lengths.data() + first;
        break;
    }
  }
  // Set at each execution, because SendAlone leaves the statement with an array size of 0.
  unsigned int size = static_cast<unsigned int>(count);
  MYSQL_STMT* statement = statement_.get();
  return api.stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &size) == 0 &&
         api.stmt_bind_param(statement, binds_.data()) == 0 &&
         api.stmt_execute(statement) == 0;
}

void MysqlBulkWriter::Send() {
  // The arrays of pointers, now that the bytes stay where they are.
  for (Column& column : held_) {
    column.pointers.resize(held_rows_);
    for (size_t row = 0; row < held_rows_; ++row) {
      column.pointers[row] = column.type == MYSQL_TYPE_DATETIME
                                 ? static_cast<const void*>(&column.times[row])
                                 : static_cast<const void*>(bytes_.data() + column.offsets[row]);
    }
  }
  link_->FreeConnection();
  if (!Execute(0, held_rows_)) {
    // -1 stands for no known row. The rows stay held on failure, since Refusal executes them
    // again; Clear runs after success.
    int64_t refused = -1;
    const DatabaseError error = Refusal(&refused);
    throw state_.Fail(error, refused);
  }
  Clear();
}

// Expects an empty batch, which Insert ensures, so the row's values lie at index 0 of the arrays.
void MysqlBulkWriter::SendAlone(const RowBatch& batch, size_t row) {
  std::vector<std::pair<size_t, std::string_view>> long_values;
  Hold(batch, row, &long_values);
  const MysqlApi& api = link_->api();
  MYSQL_STMT* statement = statement_.get();
  // One row, bound as single values: a NULL by its type.
  for (size_t slot = 0; slot < slots(); ++slot) {
    Column& column = held_[slot];
    MYSQL_BIND& bind = binds_[slot];
    std::memset(&bind, 0, sizeof bind);
    const bool null = column.indicators[0] == STMT_INDICATOR_NULL;
    bind.buffer_type = null ? MYSQL_TYPE_NULL : column.type;
    if (null) continue;
    switch (column.type) {
      case MYSQL_TYPE_LONGLONG: bind.buffer = column.integers.data(); break;
      case MYSQL_TYPE_DOUBLE: bind.buffer = column.reals.data(); break;
      case MYSQL_TYPE_DATETIME: bind.buffer = column.times.data(); break;
      default:
        bind.buffer = bytes_.data() + column.offsets[0];
        bind.buffer_length = column.lengths[0];
        bind.length = column.lengths.data();
        break;
    }
  }
  link_->FreeConnection();
  // An array size of 0 takes the statement out of bulk mode, so the binds are read as single
  // values.
  unsigned int single = 0;
  bool sent = api.stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &single) == 0 &&
              api.stmt_bind_param(statement, binds_.data()) == 0;
  for (const auto& [slot, text] : long_values) {
    // Pieces have to come after the bind and before the execution. A text of two and a half
    // kLongPiece goes in three, the last one half as long. The first failure stops both loops, so
    // the error read below is its own.
    for (size_t done = 0; sent && done < text.size(); done += kLongPiece) {
      const size_t piece = std::min(kLongPiece, text.size() - done);
      sent = api.stmt_send_long_data(statement, static_cast<unsigned int>(slot),
                                     text.data() + done, piece) == 0;
    }
  }
  sent = sent && api.stmt_execute(statement) == 0;
  // Cleared on failure too, so that the next row starts a fresh batch; the error is kept by the
  // statement, not by the arrays.
  Clear();
  if (!sent) {
    throw DatabaseError(MysqlErrorMessage(api.stmt_errno(statement), api.stmt_sqlstate(statement),
                                          api.stmt_error(statement)));
  }
}

DatabaseError MysqlBulkWriter::Refusal(int64_t* refused) {
  const MysqlApi& api = link_->api();
  MYSQL_STMT* statement = statement_.get();
  const unsigned int code = api.stmt_errno(statement);
  // Taken before the rows are tried singly, as those executions replace the statement's error.
  const std::string message =
      MysqlErrorMessage(code, api.stmt_sqlstate(statement), api.stmt_error(statement));
  if (code == 0 || IsClientError(code)) return DatabaseError(message);
  // None of the rows stayed: one at a time, the first one refused is the
  // row.
  const int64_t held_from = state_.first_held();
  for (size_t row = 0; row < held_rows_; ++row) {
    if (Execute(row, 1)) continue;
    const unsigned int row_code = api.stmt_errno(statement);
    const std::string row_message =
        MysqlErrorMessage(row_code, api.stmt_sqlstate(statement), api.stmt_error(statement));
    // With a first ordinal of 41, a refusal at index 2 names row 43. A client error on the way,
    // such as a lost connection, leaves *refused as it was.
    if (!IsClientError(row_code)) *refused = held_from + static_cast<int64_t>(row);
    return DatabaseError(row_message);
  }
  // Each row went through singly, so the batch's own message stands and no row is named.
  return DatabaseError(message);
}

void MysqlBulkWriter::Clear() {
  for (Column& column : held_) {
    // A column without a type takes its type from the next value held.
    column.type = MYSQL_TYPE_NULL;
    column.indicators.clear();
    column.integers.clear();
    column.reals.clear();
    column.times.clear();
    column.offsets.clear();
    column.lengths.clear();
  }
  // A batch of large values leaves no large buffer behind.
  if (bytes_.capacity() > 2 * send_limit_) {
    std::string().swap(bytes_);
  } else {
    bytes_.clear();
  }
  held_rows_ = 0;
  held_bytes_ = 0;
}

}  // namespace brixa
