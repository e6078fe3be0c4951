// The PostgreSQL driver's table writer (the session's WriteTable): rows
// sent in bulk through "COPY <table> (<columns>) FROM STDIN", gathered in a
// buffer that goes to the server whenever it passes kSendBytes: memory
// stays bounded whatever the number of rows. A long text or byte value
// goes out in pieces as it is encoded, never whole in the buffer.
//
// The rows go in COPY's binary format (postgresql_binary_copy.h) when every
// column of the copy has a binary form, which the writer learns from the
// table's result columns before its first copy; the server then reads no
// text it would have to parse. The first row holding a value whose binary
// form might store anything else than its text form would (a text for an
// integer column, say) ends the binary copy, and that row and every later
// one go in the text format, one line per row (AppendCopyField,
// postgresql_types.h), as they do for tables with other types.
//
// A COPY names its columns once and cannot ask for a column's default in
// one row only, so a row that leaves a slot absent is written by an INSERT
// of its present slots (MakeStatementTableWriter, db/table_writer.h) after
// the copy so far is ended: the server applies the column's default. The
// next complete row starts a new copy. Update goes through that statement
// writer as well.
//
// The server checks the rows as they arrive and reports the first it
// refuses (naming the line and the column) when the copy ends: at Finish,
// or at the Insert that needs the connection for its INSERT, or at any
// other command of the session, which ends the copy first
// (PostgresqlSession::FreeConnection). From then on the writer is failed:
// every further Insert and Finish throws that error again, and the rows of
// that copy are not in the table (inside the write transaction, the
// transaction cannot be committed). A writer destroyed with its copy open
// abandons it (PQputCopyEnd with an error message): none of its rows
// arrive.
#ifndef BRIXA_DB_POSTGRESQL_POSTGRESQL_COPY_WRITER_H_
#define BRIXA_DB_POSTGRESQL_POSTGRESQL_COPY_WRITER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/postgresql/postgresql_binary_copy.h"
#include "db/postgresql/postgresql_session.h"
#include "db/table_writer.h"
#include "util/error.h"

namespace brixa {

class PostgresqlCopyWriter final : public TableWriter, public PostgresqlStream {
 public:
  // Buffered lines go to the server once they hold this many bytes; the
  // first of a copy once they hold kFirstSendBytes, so that the server
  // starts on a table's rows soon.
  static constexpr size_t kSendBytes = 256 * 1024;
  static constexpr size_t kFirstSendBytes = 16 * 1024;

  // The writer of `table`, slot i of each row being the column columns[i]
  // (both named as the application spells them, quoted here). Nothing is
  // sent before the first Insert. The session must outlive the writer.
  PostgresqlCopyWriter(PostgresqlSession& session, const std::string& table,
                       const std::vector<std::string>& columns);
  ~PostgresqlCopyWriter() override;
  PostgresqlCopyWriter(const PostgresqlCopyWriter&) = delete;
  PostgresqlCopyWriter& operator=(const PostgresqlCopyWriter&) = delete;

  // The copies' format is chosen from these, without asking the server.
  void TakeTableColumns(const std::vector<ColumnInfo>& columns) override;
  // Starts the copy.
  void Open() override;
  // Adds the row to the copy (starting one when none is open). Throws
  // DatabaseError: the server's refusal of the COPY statement (a missing
  // table or column), a text holding a NUL character (naming the column;
  // the row is then left out and the writer goes on), a failure of the
  // rows sent so far (see above).
  void Insert(const RowBatch& batch, size_t row) override;
  // Ends the copy, then an UPDATE of the row's present slots.
  void Update(const RowBatch& batch, size_t row, const Value& key) override;
  // Sends what is buffered and ends the copy; throws the server's error.
  // Insert may follow: it starts a new copy.
  void Finish() override;
  // The row of a NUL character or of a refused statement, or the line of
  // the copy that the server names.
  int64_t FailedRow() const override { return failed_row_; }
  // The rows of every copy ended so far, as the server counted them in
  // its answers ("COPY n"); -1 once a row went through an INSERT.
  int64_t RowsStored() const override;

  // PostgresqlStream: ends the copy, as Finish does.
  void FreeConnection() override;

 private:
  // Throws the error that failed the writer, if any.
  void ThrowIfFailed() const;
  // Starts a copy whose first line is row `first_row`, in the format of
  // format_ (learnt first, when not known).
  void StartCopy(int64_t first_row);
  // Appends row `row` of `batch` as one line in the text format, or as one
  // row in the binary format; false, with nothing appended, when a value of
  // the row has no binary form for its column.
  void AppendLine(const RowBatch& batch, size_t row);
  bool AppendBinaryRow(const RowBatch& batch, size_t row);
  // The format of the table's copies: binary when every column has a
  // binary form (one round trip to learn the columns' types, unless they
  // were given).
  void ChooseFormat();
  // Sends the buffer in pieces of at most kSendBytes and empties it; false
  // when libpq could not take it (the copy's result then tells why).
  bool SendBuffer();
  // Sends `data` in pieces of at most kSendBytes; false as SendBuffer.
  bool SendPieces(std::string_view data);
  // Sends the buffer and the copy's end, and reads the server's verdict.
  void EndCopy();
  // Reads the results of the copy's end: the error, if any.
  std::optional<DatabaseError> ReadCopyResult();
  // The writer of the rows with absent slots, and of updates.
  TableWriter& Statements();

  PostgresqlSession& session_;
  std::string table_;
  std::vector<std::string> columns_;
  std::string column_list_;  // quoted, as the copies name them
  enum class Format { kUnknown, kBinary, kText };
  Format format_ = Format::kUnknown;
  std::vector<BinaryColumn> binary_columns_;  // per slot, once kBinary
  std::optional<std::vector<ColumnInfo>> table_columns_;  // as given
  std::string buffer_;  // complete lines not yet sent
  size_t send_bytes_ = kFirstSendBytes;  // sent once the buffer holds this
  bool copying_ = false;
  std::optional<DatabaseError> failed_;
  int64_t rows_given_ = 0;       // to Insert, in all
  int64_t copy_first_row_ = 0;   // the row on the open copy's first line
  bool copy_left_row_out_ = false;  // lines and rows no longer in step
  int64_t failed_row_ = -1;
  int64_t rows_copied_ = 0;  // as the server's answers to the copies count them
  std::unique_ptr<TableWriter> statements_;
};

}  // namespace brixa

#endif  // BRIXA_DB_POSTGRESQL_POSTGRESQL_COPY_WRITER_H_
