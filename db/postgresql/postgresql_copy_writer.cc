#include "db/postgresql/postgresql_copy_writer.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "db/postgresql/postgresql_error.h"
#include "db/postgresql/postgresql_types.h"
#include "db/row_batch.h"

namespace brixa {

namespace {

// A buffer that a large value made grow beyond this is given back once
// sent.
constexpr size_t kKeptBufferBytes = 4 * PostgresqlCopyWriter::kSendBytes;

// The message with which an abandoned copy ends: the server fails the COPY
// with it.
constexpr const char* kAbandoned = "the writer was let go before its rows were finished";

}  // namespace

PostgresqlCopyWriter::PostgresqlCopyWriter(PostgresqlSession& session, const std::string& table,
                                           const std::vector<std::string>& columns)
    : TableWriter(columns.size()), session_(session), table_(table), columns_(columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) column_list_ += ", ";
    column_list_ += session_.QuoteColumnName(columns[i]);
  }
}

PostgresqlCopyWriter::~PostgresqlCopyWriter() {
  if (!copying_) return;
  // The buffered rows are dropped and the copy fails on the server, so
  // that none of its rows arrive (and a transaction around it knows).
  buffer_.clear();
  session_.api().put_copy_end(session_.handle(), kAbandoned);
  ReadCopyResult();
  copying_ = false;
  session_.StreamEnded(this);
}

void PostgresqlCopyWriter::Insert(const RowBatch& batch, size_t row) {
  ThrowIfFailed();
  const int64_t position = rows_given_++;
  // A COPY names at least one column.
  if (slots() == 0 || !EverySlotPresent(batch, row)) {
    // The rows before it go first, so that rows arrive in order.
    EndCopy();
    try {
      Statements().Insert(batch, row);
    } catch (const DatabaseError&) {
      failed_row_ = position;
      throw;
    }
    return;
  }
  // A text no PostgreSQL text can hold leaves its row out before any of
  // the row is sent; the writer goes on.
  for (size_t slot = 0; slot < slots(); ++slot) {
    const Value value = batch.ValueOf(batch.At(row, slots(), slot));
    if (value.kind != Value::Kind::kText && value.kind != Value::Kind::kDecimal) continue;
    if (value.text.find('\0') == std::string_view::npos) continue;
    failed_row_ = position;
    if (copying_) copy_left_row_out_ = true;
    try {
      ThrowNulInText();
    } catch (const DatabaseError& error) {
      throw DatabaseError(std::string(error.what()) + " (column \"" + columns_[slot] +
                          "\" of table \"" + table_ + "\")");
    }
  }
  if (!copying_) StartCopy(position);
  if (format_ == Format::kBinary && !AppendBinaryRow(batch, row)) {
    // This row and the rest of the table go in the text format.
    EndCopy();
    format_ = Format::kText;
    StartCopy(position);
  }
  if (format_ == Format::kText) AppendLine(batch, row);
  if (buffer_.size() >= send_bytes_) {
    send_bytes_ = kSendBytes;
    if (!SendBuffer()) EndCopy();
  }
}

void PostgresqlCopyWriter::Open() {
  ThrowIfFailed();
  if (!copying_) StartCopy(rows_given_);
}

void PostgresqlCopyWriter::AppendLine(const RowBatch& batch, size_t row) {
  for (size_t slot = 0; slot < slots(); ++slot) {
    if (slot > 0) buffer_.push_back('\t');
    // A long value goes out in pieces as it is encoded (a failure to send
    // them ends the copy with the server's error).
    AppendCopyFieldInPieces(batch.ValueOf(batch.At(row, slots(), slot)), &buffer_, kSendBytes,
                            [this] {
                              if (!SendBuffer()) EndCopy();
                            });
  }
  buffer_.push_back('\n');
}

bool PostgresqlCopyWriter::AppendBinaryRow(const RowBatch& batch, size_t row) {
  for (size_t slot = 0; slot < slots(); ++slot) {
    if (!TakesBinary(batch.ValueOf(batch.At(row, slots(), slot)), binary_columns_[slot])) {
      return false;
    }
  }
  AppendBinaryRowStart(static_cast<int>(slots()), &buffer_);
  for (size_t slot = 0; slot < slots(); ++slot) {
    const Value value = batch.ValueOf(batch.At(row, slots(), slot));
    if (!value.has_text() || value.text.size() <= kSendBytes) {
      AppendBinaryField(value, binary_columns_[slot], &buffer_);
      continue;
    }
    // A long value's bytes go out straight from the batch.
    AppendBinaryField(value, binary_columns_[slot], &buffer_, /*with_bytes=*/false);
    if (!SendBuffer() || !SendPieces(value.text)) EndCopy();
  }
  return true;
}

void PostgresqlCopyWriter::Update(const RowBatch& batch, size_t row, const Value& key) {
  ThrowIfFailed();
  EndCopy();
  Statements().Update(batch, row, key);
}

void PostgresqlCopyWriter::Finish() {
  ThrowIfFailed();
  EndCopy();
  if (statements_ != nullptr) statements_->Finish();
}

void PostgresqlCopyWriter::FreeConnection() { EndCopy(); }

void PostgresqlCopyWriter::ThrowIfFailed() const {
  if (failed_) throw *failed_;
}

void PostgresqlCopyWriter::TakeTableColumns(const std::vector<ColumnInfo>& columns) {
  table_columns_ = columns;
}

void PostgresqlCopyWriter::ChooseFormat() {
  binary_columns_.clear();
  if (table_columns_) {
    for (const std::string& name : columns_) {
      const int column = FindColumn(*table_columns_, name);
      binary_columns_.push_back(
          column < 0 ? BinaryColumn::kNone
                     : BinaryColumnFor(OidForTypeName(
                           (*table_columns_)[static_cast<size_t>(column)].declared_type)));
    }
  } else {
    PostgresqlResult columns =
        session_.Run("SELECT " + column_list_ + " FROM " + session_.QuoteTableName(table_) +
                     " WHERE false");
    const PostgresqlApi& api = session_.api();
    for (int i = 0; i < api.nfields(columns.get()); ++i) {
      binary_columns_.push_back(BinaryColumnFor(api.ftype(columns.get(), i)));
    }
  }
  format_ = binary_columns_.size() == slots() ? Format::kBinary : Format::kText;
  for (BinaryColumn column : binary_columns_) {
    if (column == BinaryColumn::kNone) format_ = Format::kText;
  }
}

void PostgresqlCopyWriter::StartCopy(int64_t first_row) {
  session_.FreeConnection();
  if (format_ == Format::kUnknown) ChooseFormat();
  const bool binary = format_ == Format::kBinary;
  const std::string sql = "COPY " + session_.QuoteTableName(table_) + " (" + column_list_ +
                          ") FROM STDIN" + (binary ? " (FORMAT binary)" : "");
  const PostgresqlApi& api = session_.api();
  PostgresqlResult started = session_.Own(api.exec(session_.handle(), sql.c_str()));
  if (!started || api.result_status(started.get()) != PGRES_COPY_IN) {
    throw PostgresqlResultError(api, session_.handle(), started.get());
  }
  copying_ = true;
  send_bytes_ = kFirstSendBytes;
  copy_first_row_ = first_row;
  copy_left_row_out_ = false;
  session_.StreamStarted(this);
  if (binary) AppendBinaryCopyHeader(&buffer_);
}

bool PostgresqlCopyWriter::SendBuffer() {
  const bool sent = SendPieces(buffer_);
  if (buffer_.capacity() > kKeptBufferBytes) {
    std::string().swap(buffer_);
  } else {
    buffer_.clear();
  }
  return sent;
}

bool PostgresqlCopyWriter::SendPieces(std::string_view data) {
  const PostgresqlApi& api = session_.api();
  for (size_t sent = 0; sent < data.size();) {
    const size_t piece = std::min(data.size() - sent, kSendBytes);
    // Blocking: 1 once libpq has taken the piece, -1 when it cannot.
    if (api.put_copy_data(session_.handle(), data.data() + sent, static_cast<int>(piece)) != 1) {
      return false;
    }
    sent += piece;
  }
  return true;
}

void PostgresqlCopyWriter::EndCopy() {
  if (!copying_) return;
  const PostgresqlApi& api = session_.api();
  if (format_ == Format::kBinary) AppendBinaryCopyTrailer(&buffer_);
  const bool sent = SendBuffer() && api.put_copy_end(session_.handle(), nullptr) == 1;
  std::optional<DatabaseError> error = ReadCopyResult();
  if (!error && !sent) error = PostgresqlResultError(api, session_.handle(), nullptr);
  copying_ = false;
  session_.StreamEnded(this);
  if (error) {
    failed_ = error;
    throw *error;
  }
}

std::optional<DatabaseError> PostgresqlCopyWriter::ReadCopyResult() {
  const PostgresqlApi& api = session_.api();
  std::optional<DatabaseError> error;
  PostgresqlResult result = session_.Own(api.get_result(session_.handle()));
  if (!result || api.result_status(result.get()) != PGRES_COMMAND_OK) {
    error = PostgresqlCopyError(api, session_.handle(), result.get());
    const int64_t line = CopyLineOf(api, result.get());
    failed_row_ = line > 0 && !copy_left_row_out_ ? copy_first_row_ + line - 1 : -1;
  } else {
    rows_copied_ += std::strtoll(api.cmd_tuples(result.get()), nullptr, 10);
  }
  // Up to the end of the command; a connection that failed in the middle
  // may stay in the copy state, with nothing more to read.
  while (result && api.result_status(result.get()) != PGRES_COPY_IN) {
    result = session_.Own(api.get_result(session_.handle()));
  }
  return error;
}

int64_t PostgresqlCopyWriter::RowsStored() const {
  return statements_ == nullptr ? rows_copied_ : -1;
}

TableWriter& PostgresqlCopyWriter::Statements() {
  if (statements_ == nullptr) statements_ = MakeStatementTableWriter(session_, table_, columns_);
  return *statements_;
}

}  // namespace brixa
