#include "db/postgresql/postgresql_statement.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "db/postgresql/postgresql_error.h"
#include "util/error.h"

namespace brixa {

namespace {

// Rows read away from an abandoned result before it is cancelled instead.
constexpr int kDrainBeforeCancel = 10000;

// The parameters in the arrays that PQexecParams and PQsendQueryParams
// take; they point into the parameters, which must outlive them.
struct ParameterArrays {
  explicit ParameterArrays(const std::vector<PostgresqlParameter>& parameters) {
    for (const PostgresqlParameter& parameter : parameters) {
      values.push_back(parameter.is_null ? nullptr : parameter.data.c_str());
      lengths.push_back(static_cast<int>(parameter.data.size()));
      formats.push_back(parameter.binary ? 1 : 0);
    }
  }
  int count() const { return static_cast<int>(values.size()); }

  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
};

// The columns of a result, with their type numbers, and one decoding
// buffer per column.
void Describe(const PostgresqlApi& api, const PGresult* result, std::vector<ColumnInfo>* columns,
              std::vector<Oid>* types, std::vector<std::string>* buffers) {
  *columns = PostgresqlColumnsOf(api, result);
  const size_t count = columns->size();
  types->resize(count);
  buffers->resize(count);
  for (size_t i = 0; i < count; ++i) (*types)[i] = api.ftype(result, static_cast<int>(i));
}

void CheckColumnIndex(int index, size_t count) {
  if (index < 0 || static_cast<size_t>(index) >= count) {
    throw DatabaseError("PostgreSQL result has no column " + std::to_string(index));
  }
}

// Reads away what is left of an abandoned command: inside a transaction all
// of it (a cancel would abort the transaction), outside it at most
// kDrainBeforeCancel pieces before the command is cancelled. `read_one`
// reads the next piece, false at the end.
template <typename ReadOne>
void Drain(PostgresqlSession& session, ReadOne read_one) {
  int budget = session.InTransaction() ? -1 : kDrainBeforeCancel;
  while (read_one()) {
    if (budget > 0 && --budget == 0) session.CancelCommand();
  }
}

}  // namespace

std::vector<ColumnInfo> PostgresqlColumnsOf(const PostgresqlApi& api, const PGresult* result) {
  std::vector<ColumnInfo> columns(static_cast<size_t>(api.nfields(result)));
  for (size_t i = 0; i < columns.size(); ++i) {
    const Oid oid = api.ftype(result, static_cast<int>(i));
    ColumnInfo& column = columns[i];
    column.name = api.fname(result, static_cast<int>(i));
    column.type = FieldTypeForOid(oid);
    column.declared_type = TypeNameForOid(oid);
    column.fraction_digits = FractionDigits(column.type, api.fmod(result, static_cast<int>(i)));
  }
  return columns;
}

// --- The statement -----------------------------------------------------------

PostgresqlStatement::PostgresqlStatement(PostgresqlSession& session, std::string sql,
                                         size_t parameter_count)
    : session_(session), sql_(std::move(sql)), parameters_(parameter_count) {}

void PostgresqlStatement::Bind(int index, const Value& value) {
  if (index < 0 || index >= ParameterCount()) {
    throw DatabaseError("PostgreSQL statement has no parameter " + std::to_string(index + 1));
  }
  parameters_[static_cast<size_t>(index)] = ParameterFromValue(value);
}

int64_t PostgresqlStatement::Execute() {
  session_.FreeConnection();
  const PostgresqlApi& api = session_.api();
  PostgresqlResult result = session_.Own(nullptr);
  if (parameters_.empty()) {
    // Without parameters the simple protocol runs scripts of several
    // statements as well.
    result = session_.Run(sql_);
  } else {
    const ParameterArrays arrays(parameters_);
    result = session_.Own(api.exec_params(session_.handle(), sql_.c_str(), arrays.count(), nullptr,
                                          arrays.values.data(), arrays.lengths.data(),
                                          arrays.formats.data(), 0));
    session_.Check(result.get());
  }
  const char* affected = result ? api.cmd_tuples(result.get()) : "";
  int64_t count = 0;
  std::from_chars(affected, affected + std::strlen(affected), count);
  return count;
}

std::unique_ptr<Cursor> PostgresqlStatement::Open() {
  return std::make_unique<PostgresqlCursor>(session_, sql_, parameters_);
}

// --- The single-row cursor ----------------------------------------------------

PostgresqlCursor::PostgresqlCursor(PostgresqlSession& session, const std::string& sql,
                                   const std::vector<PostgresqlParameter>& parameters)
    : session_(session), current_(session.Own(nullptr)) {
  session_.FreeConnection();
  const PostgresqlApi& api = session_.api();
  const ParameterArrays arrays(parameters);
  if (!api.send_query_params(session_.handle(), sql.c_str(), arrays.count(), nullptr,
                             arrays.values.data(), arrays.lengths.data(), arrays.formats.data(),
                             0)) {
    throw PostgresqlResultError(api, session_.handle(), nullptr);
  }
  // Without single-row mode the whole result would arrive at once; the rows
  // are still read correctly then, only not streamed.
  api.set_single_row_mode(session_.handle());
  streaming_ = true;
  session_.StreamStarted(this);

  PostgresqlResult first = NextFromConnection();
  if (first) {
    Describe(api, first.get(), &columns_, &types_, &buffers_);
    ahead_.push_back(std::move(first));
  }
}

PostgresqlCursor::~PostgresqlCursor() {
  if (!streaming_) return;
  const PostgresqlApi& api = session_.api();
  Drain(session_, [&] { return session_.Own(api.get_result(session_.handle())) != nullptr; });
  streaming_ = false;
  session_.StreamEnded(this);
}

PostgresqlResult PostgresqlCursor::NextFromConnection() {
  const PostgresqlApi& api = session_.api();
  while (streaming_) {
    PostgresqlResult result = session_.Own(api.get_result(session_.handle()));
    if (!result) {
      streaming_ = false;
      session_.StreamEnded(this);
      return result;
    }
    switch (api.result_status(result.get())) {
      case PGRES_SINGLE_TUPLE:
      case PGRES_TUPLES_OK:
        return result;
      case PGRES_COMMAND_OK:
      case PGRES_EMPTY_QUERY:
        continue;  // a statement without rows: no columns, no rows
      default: {
        DatabaseError error = PostgresqlResultError(api, session_.handle(), result.get());
        // Read up to the end so that the connection is free for the next
        // command, then report.
        while (PostgresqlResult rest = session_.Own(api.get_result(session_.handle()))) {
        }
        streaming_ = false;
        session_.StreamEnded(this);
        throw error;
      }
    }
  }
  return session_.Own(nullptr);
}

bool PostgresqlCursor::Fetch() {
  const PostgresqlApi& api = session_.api();
  if (current_ && row_ + 1 < api.ntuples(current_.get())) {
    ++row_;
    return true;
  }
  current_.reset();
  for (;;) {
    PostgresqlResult next = session_.Own(nullptr);
    if (!ahead_.empty()) {
      next = std::move(ahead_.front());
      ahead_.pop_front();
    } else if (deferred_error_) {
      DatabaseError error = *deferred_error_;
      deferred_error_.reset();
      throw error;
    } else if (streaming_) {
      next = NextFromConnection();
    }
    if (!next) return false;
    if (api.ntuples(next.get()) > 0) {
      current_ = std::move(next);
      row_ = 0;
      return true;
    }
  }
}

Value PostgresqlCursor::Get(int index) {
  if (!current_) throw DatabaseError("PostgreSQL cursor has no current row");
  CheckColumnIndex(index, columns_.size());
  const PostgresqlApi& api = session_.api();
  if (api.getisnull(current_.get(), row_, index)) return Value::Null();
  std::string_view text(api.getvalue(current_.get(), row_, index),
                        static_cast<size_t>(api.getlength(current_.get(), row_, index)));
  return ValueFromText(types_[static_cast<size_t>(index)], text,
                       &buffers_[static_cast<size_t>(index)], session_.MoneyFractionDigits());
}

void PostgresqlCursor::FreeConnection() {
  try {
    while (streaming_) {
      PostgresqlResult next = NextFromConnection();
      if (next) ahead_.push_back(std::move(next));
    }
  } catch (const DatabaseError& error) {
    deferred_error_ = error;
  }
}

// --- The COPY cursor ----------------------------------------------------------

PostgresqlCopyCursor::PostgresqlCopyCursor(PostgresqlSession& session, const std::string& select)
    : session_(session), cancel_(session.MakeCancel()), line_(nullptr, {&session.api()}) {
  session_.FreeConnection();
  const PostgresqlApi& api = session_.api();
  // The columns as the SELECT has them (COPY gives none); errors such as a
  // missing table show here.
  PostgresqlResult described = session_.Run("SELECT * FROM (" + select + ") AS copied LIMIT 0");
  Describe(api, described.get(), &columns_, &types_, &buffers_);
  described.reset();
  fields_.resize(columns_.size());
  field_null_.resize(columns_.size());
  unescaped_.resize(columns_.size());

  const std::string copy = "COPY (" + select + ") TO STDOUT";
  PostgresqlResult started = session_.Own(api.exec(session_.handle(), copy.c_str()));
  if (!started || api.result_status(started.get()) != PGRES_COPY_OUT) {
    DatabaseError error = PostgresqlResultError(api, session_.handle(), started.get());
    while (PostgresqlResult rest = session_.Own(api.get_result(session_.handle()))) {
      if (api.result_status(rest.get()) == PGRES_COPY_OUT) break;
    }
    throw error;
  }
  streaming_ = true;
  session_.StreamStarted(this);
}

PostgresqlCopyCursor::~PostgresqlCopyCursor() {
  if (!streaming_) return;
  const PostgresqlApi& api = session_.api();
  Drain(session_, [&] {
    char* line = nullptr;
    const bool more = api.get_copy_data(session_.handle(), &line, 0) > 0;
    PostgresqlCopyRow owned(line, {&api});
    return more;
  });
  try {
    EndCopy();
  } catch (const DatabaseError&) {
    // Abandoned: its end does not matter.
  }
}

bool PostgresqlCopyCursor::Fetch() {
  const PostgresqlApi& api = session_.api();
  on_row_ = false;
  line_.reset();
  if (!ahead_lines_.empty()) {
    ahead_line_ = std::move(ahead_lines_.front());
    ahead_lines_.pop_front();
    ParseLine(ahead_line_.data(), ahead_line_.size());
    return on_row_ = true;
  }
  if (deferred_error_) {
    DatabaseError error = *deferred_error_;
    deferred_error_.reset();
    throw error;
  }
  if (!streaming_) return false;
  char* line = nullptr;
  const int length = api.get_copy_data(session_.handle(), &line, 0);
  if (length > 0) {
    line_.reset(line);
    ParseLine(line, static_cast<size_t>(length));
    return on_row_ = true;
  }
  // -1: the rows are through; -2: the copy failed. The result says which.
  EndCopy();
  return false;
}

Value PostgresqlCopyCursor::Get(int index) {
  if (!on_row_) throw DatabaseError("PostgreSQL cursor has no current row");
  CheckColumnIndex(index, columns_.size());
  const size_t i = static_cast<size_t>(index);
  if (field_null_[i]) return Value::Null();
  return ValueFromText(types_[i], fields_[i], &buffers_[i], session_.MoneyFractionDigits());
}

void PostgresqlCopyCursor::Interrupt() { session_.CancelWith(cancel_.get()); }

void PostgresqlCopyCursor::FreeConnection() {
  const PostgresqlApi& api = session_.api();
  try {
    while (streaming_) {
      char* line = nullptr;
      const int length = api.get_copy_data(session_.handle(), &line, 0);
      if (length < 0) {
        EndCopy();
        break;
      }
      PostgresqlCopyRow owned(line, {&api});
      ahead_lines_.emplace_back(line, static_cast<size_t>(length));
    }
  } catch (const DatabaseError& error) {
    deferred_error_ = error;
  }
}

void PostgresqlCopyCursor::EndCopy() {
  const PostgresqlApi& api = session_.api();
  PostgresqlResult result = session_.Own(api.get_result(session_.handle()));
  std::optional<DatabaseError> error;
  if (!result || api.result_status(result.get()) != PGRES_COMMAND_OK) {
    error = PostgresqlResultError(api, session_.handle(), result.get());
  }
  // A connection that failed in the middle may stay in the copy state;
  // then there is nothing more to read.
  while (result && api.result_status(result.get()) != PGRES_COPY_OUT) {
    result = session_.Own(api.get_result(session_.handle()));
  }
  streaming_ = false;
  session_.StreamEnded(this);
  if (error) throw *error;
}

// A line holds the fields of one row separated by tabs (a tab inside a
// value comes escaped) and ends with a line feed; a field of a backslash
// and "N" alone is NULL.
void PostgresqlCopyCursor::ParseLine(const char* line, size_t length) {
  if (length > 0 && line[length - 1] == '\n') --length;
  const char* end = line + length;
  const char* field = line;
  const size_t count = columns_.size();
  for (size_t i = 0; i < count; ++i) {
    const char* tab =
        static_cast<const char*>(std::memchr(field, '\t', static_cast<size_t>(end - field)));
    const bool last = i + 1 == count;
    if (last ? tab != nullptr : tab == nullptr) {
      throw DatabaseError("PostgreSQL: a row of the copy does not have " + std::to_string(count) +
                          " fields");
    }
    const std::string_view text(field, static_cast<size_t>((last ? end : tab) - field));
    field_null_[i] = text.size() == 2 && text[0] == '\\' && text[1] == 'N';
    fields_[i] = CopyFieldText(text, &unescaped_[i]);
    if (!last) field = tab + 1;
  }
}

}  // namespace brixa
