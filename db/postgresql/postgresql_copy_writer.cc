#include "db/postgresql/postgresql_copy_writer.h"

#include <algorithm>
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
  copy_sql_ = "COPY " + session_.QuoteTableName(table) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) copy_sql_ += ", ";
    copy_sql_ += session_.QuoteColumnName(columns[i]);
  }
  copy_sql_ += ") FROM STDIN";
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
  if (!copying_) {
    StartCopy();
    copy_first_row_ = position;
    copy_left_row_out_ = false;
  }
  const size_t line_start = buffer_.size();
  for (size_t slot = 0; slot < slots(); ++slot) {
    if (slot > 0) buffer_.push_back('\t');
    try {
      // A long value goes out in pieces as it is encoded (a failure to
      // send them ends the copy with the server's error).
      AppendCopyFieldInPieces(batch.ValueOf(batch.At(row, slots(), slot)), &buffer_,
                              kSendBytes, [this] {
                                if (!SendBuffer()) EndCopy();
                              });
    } catch (const DatabaseError& error) {
      if (!copying_) throw;  // the copy failed as a piece went out
      buffer_.resize(line_start);
      failed_row_ = position;
      copy_left_row_out_ = true;
      throw DatabaseError(std::string(error.what()) + " (column \"" + columns_[slot] +
                          "\" of table \"" + table_ + "\")");
    }
  }
  buffer_.push_back('\n');
  if (buffer_.size() >= kSendBytes && !SendBuffer()) EndCopy();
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

void PostgresqlCopyWriter::StartCopy() {
  session_.FreeConnection();
  const PostgresqlApi& api = session_.api();
  PostgresqlResult started = session_.Own(api.exec(session_.handle(), copy_sql_.c_str()));
  if (!started || api.result_status(started.get()) != PGRES_COPY_IN) {
    throw PostgresqlResultError(api, session_.handle(), started.get());
  }
  copying_ = true;
  session_.StreamStarted(this);
}

bool PostgresqlCopyWriter::SendBuffer() {
  const PostgresqlApi& api = session_.api();
  bool sent_all = true;
  for (size_t sent = 0; sent < buffer_.size();) {
    const size_t piece = std::min(buffer_.size() - sent, kSendBytes);
    // Blocking: 1 once libpq has taken the piece, -1 when it cannot.
    if (api.put_copy_data(session_.handle(), buffer_.data() + sent, static_cast<int>(piece)) != 1) {
      sent_all = false;
      break;
    }
    sent += piece;
  }
  if (buffer_.capacity() > kKeptBufferBytes) {
    std::string().swap(buffer_);
  } else {
    buffer_.clear();
  }
  return sent_all;
}

void PostgresqlCopyWriter::EndCopy() {
  if (!copying_) return;
  const PostgresqlApi& api = session_.api();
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
  }
  // Up to the end of the command; a connection that failed in the middle
  // may stay in the copy state, with nothing more to read.
  while (result && api.result_status(result.get()) != PGRES_COPY_IN) {
    result = session_.Own(api.get_result(session_.handle()));
  }
  return error;
}

TableWriter& PostgresqlCopyWriter::Statements() {
  if (statements_ == nullptr) statements_ = MakeStatementTableWriter(session_, table_, columns_);
  return *statements_;
}

}  // namespace brixa
