/*
 * Reads MySQL results row by row, over the text protocol or from a prepared statement, as one
 * cursor interface. A cursor registers with the link when built, and its rows stream from the
 * server until the end, a failure or another command. In the last case the link calls
 * BufferRemainingRows, which saves the current row, copies the rest into MysqlRows and ends the
 * result; Fetch then serves those copies in order. Cells are views, into library memory, slot
 * buffers or owned copies, so a row's cells hold only until the next Fetch. Get decodes a cell on
 * demand.
 */
#include "db/mysql/mysql_cursor.h"

#include <cstring>
#include <exception>

#include "db/mysql/mysql_error.h"
#include "util/error.h"

namespace brixa {

namespace {

// The first size of a text buffer of a prepared statement's column; a longer
// value grows it to the value's length.
constexpr size_t kInitialBufferSize = 256;

// The row is checked before the index, so a Get before the first Fetch or after the last reports
// the missing row whatever the index. With a count of 3, indexes 0 to 2 pass.
void CheckIndex(int index, size_t count, bool on_row) {
  if (!on_row) throw DatabaseError("no current row");
  if (index < 0 || static_cast<size_t>(index) >= count) {
    throw DatabaseError("column index " + std::to_string(index) + " out of range");
  }
}

}  // namespace

// ---------------------------------------------------------------------------

MysqlStmtHandle::MysqlStmtHandle(std::shared_ptr<MysqlLink> link)
    : link_(std::move(link)), stmt_(link_->api().stmt_init(link_->handle())) {
  if (stmt_ == nullptr) ThrowMysqlError(link_->api(), link_->handle());
}

// link_ is released only after this body has run, so the connection is still open when the
// statement closes.
MysqlStmtHandle::~MysqlStmtHandle() {
  // Closing sends a command: a result streaming on the connection must be
  // out of the way first. A failure there leaves the statement to be freed
  // with the connection.
  try {
    link_->ReleaseStream();
  } catch (const std::exception&) {
  }
  link_->api().stmt_close(stmt_);
}

// ---------------------------------------------------------------------------

void MysqlRows::OwnCurrent() {
  // The copy is finished before owned_ is replaced, so the cells are read while the memory they
  // view still exists. The cells are then pointed at the copy, which later reads from the server
  // cannot overwrite.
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
  // Replacing owned_ ends the life of the previous row's text, so every cell is pointed anew
  // below.
  owned_ = std::move(kept_.front());
  kept_.pop_front();
  current_.resize(owned_.size());
  for (size_t i = 0; i < owned_.size(); ++i) {
    current_[i] = owned_[i] ? std::optional<std::string_view>(*owned_[i]) : std::nullopt;
  }
  return true;
}

// ---------------------------------------------------------------------------

MysqlTextCursor::MysqlTextCursor(std::shared_ptr<MysqlLink> link, MYSQL_RES* result)
    : link_(std::move(link)), result_(result) {
  const MysqlApi& api = link_->api();
  unsigned int count = api.num_fields(result_);
  MYSQL_FIELD* fields = api.fetch_fields(result_);
  for (unsigned int i = 0; i < count; ++i) {
    columns_.push_back(DescribeMysqlField(fields[i]));
    infos_.push_back(columns_.back().info);
  }
  scratch_.resize(count);
  // Registering comes last, so that the link can ask for buffering only once the columns are
  // described.
  link_->SetStream(this);
}

MysqlTextCursor::~MysqlTextCursor() {
  if (result_ != nullptr) EndResult();
}

void MysqlTextCursor::EndResult() {
  // Freeing a streaming result reads its remaining rows off the connection.
  link_->api().free_result(result_);
  result_ = nullptr;
  link_->ForgetStream(this);
}

bool MysqlTextCursor::ReadRow(std::vector<std::optional<std::string_view>>* cells) {
  const MysqlApi& api = link_->api();
  MYSQL_ROW row = api.fetch_row(result_);
  if (row == nullptr) {
    // The end of the rows, or a connection that failed on the way.
    if (api.error_number(link_->handle()) != 0) {
      // The message is built before EndResult, because freeing the result uses the same connection
      // and could replace its error.
      std::string message = MysqlErrorMessage(api.error_number(link_->handle()),
                                               api.sqlstate(link_->handle()),
                                               api.error(link_->handle()));
      EndResult();
      throw DatabaseError(message);
    }
    EndResult();
    return false;
  }
  // The lengths come from the library because a value may contain zero bytes, where a C string
  // would end early.
  unsigned long* lengths = api.fetch_lengths(result_);
  cells->resize(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    (*cells)[i] = row[i] != nullptr ? std::optional<std::string_view>(std::string_view(row[i], lengths[i]))
                                    : std::nullopt;
  }
  return true;
}

bool MysqlTextCursor::Fetch() {
  on_row_ = false;
  // A null result_ means that the server has nothing more for this cursor. Rows can then come only
  // from those read ahead; when none were, NextKept returns false, so Fetch may be called again
  // after the end.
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
  // This must precede the first ReadRow, which lets the library reuse the memory the current cells
  // view. The caller can thus still Get the row it stands on after another command has run.
  if (on_row_) rows_.OwnCurrent();
  std::vector<std::optional<std::string_view>> cells;
  while (ReadRow(&cells)) rows_.Keep(cells);
}

Value MysqlTextCursor::Get(int index) {
  CheckIndex(index, columns_.size(), on_row_);
  std::optional<std::string_view> cell = rows_.Cell(index);
  if (!cell) return Value::Null();
  // Each column has its own scratch string, so decoding one column does not overwrite what another
  // left in its own.
  return DecodeMysqlText(columns_[index], *cell, &scratch_[index]);
}

// ---------------------------------------------------------------------------

namespace {

// The message of a failed fetch. The library leaves a failure of the
// connection itself (lost, killed by an administrator, server gone) on the
// connection handle, not on the statement, whose error number stays 0.
std::string FetchErrorMessage(const MysqlStmtHandle& statement) {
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
  // Neither handle holds an error, so the text is "MySQL error 0: the rows could not be read to
  // their end".
  return MysqlErrorMessage(0, nullptr, "the rows could not be read to their end");
}

}  // namespace

MysqlBinaryCursor::MysqlBinaryCursor(std::shared_ptr<MysqlStmtHandle> statement,
                                     MYSQL_RES* metadata)
    : statement_(std::move(statement)) {
  const MysqlApi& api = statement_->api();
  unsigned int count = api.num_fields(metadata);
  MYSQL_FIELD* fields = api.fetch_fields(metadata);
  slots_.resize(count);
  for (unsigned int i = 0; i < count; ++i) {
    Slot& slot = slots_[i];
    slot.column = DescribeMysqlField(fields[i]);
    infos_.push_back(slot.column.info);
    if (slot.column.decode == MysqlDecode::kDouble) {
      slot.bound = Bound::kDouble;
    } else if (slot.column.decode == MysqlDecode::kFloat) {
      slot.bound = Bound::kFloat;
    } else {
      slot.buffer.resize(kInitialBufferSize);
    }
  }
  // The metadata is freed before BindSlots, which may throw and would otherwise leak it.
  api.free_result(metadata);
  scratch_.resize(count);
  binds_.resize(count);
  BindSlots();
  // Reached only when binding succeeded, so a constructor that throws leaves no pointer to this
  // cursor in the link.
  statement_->link().SetStream(this);
}

MysqlBinaryCursor::~MysqlBinaryCursor() {
  if (streaming_) EndResult();
}

// Points the library at the slots' own members and buffers. The addresses hold because slots_ is
// never resized after construction; only a text buffer can move, and ReadRow binds again when one
// has grown.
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
  // Truncation is no failure here: it is how a text longer than its buffer shows up, and the loop
  // below fetches it again.
  if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) {
    std::string message = FetchErrorMessage(*statement_);
    EndResult();
    throw DatabaseError(message);
  }
  bool grown = false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    // The library reports the full length even when it stored less. A text of 300 bytes in a
    // 256-byte buffer gives length 300, so the buffer grows to 300 and the column is read again
    // from offset 0. A NULL is skipped, since its length means nothing.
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
  // The library keeps its own copy of the bindings from the last bind call, so without this the
  // next fetch would write to the old, freed buffer.
  if (grown) BindSlots();
  cells->resize(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    if (slot.is_null) {
      (*cells)[i] = std::nullopt;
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
  // The next fetch writes into the same slots the current cells view, so the row is copied out
  // first.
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
    // The cell holds the number's raw bytes, viewed in the slot or in a buffered string copy.
    // Copying them out avoids relying on the alignment of that string.
    std::memcpy(&value, cell->data(), sizeof value);
    return Value::Float(value);
  }
  if (slot.bound == Bound::kFloat) {
    float value;
    std::memcpy(&value, cell->data(), sizeof value);
    return Value::Float(WidenMysqlFloat(value));
  }
  return DecodeMysqlText(slot.column, *cell, &scratch_[index]);
}

// This cursor never stands on a row, so any index gets the error the other cursors give without
// one.
Value MysqlEmptyCursor::Get(int) { throw DatabaseError("no current row"); }

}  // namespace brixa
