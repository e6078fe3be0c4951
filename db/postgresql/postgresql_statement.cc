#include "db/postgresql/postgresql_statement.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "db/postgresql/postgresql_error.h"
#include "util/ascii.h"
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

// Whether `sql` is one SELECT statement: what COPY (...) TO STDOUT takes.
bool IsSingleSelect(const std::string& sql) {
  size_t start = 0;
  while (start < sql.size() && static_cast<unsigned char>(sql[start]) <= ' ') ++start;
  return sql.size() > start + 6 &&
         AsciiEqualIgnoreCase(std::string_view(sql).substr(start, 6), "SELECT") &&
         static_cast<unsigned char>(sql[start + 6]) <= ' ' && sql.find(';') == std::string::npos;
}

// The value of a field of COPY's text format, its backslash escapes
// resolved. COPY TO writes \b \f \n \r \t \v for those characters and a
// backslash before a backslash (its octal and hexadecimal forms are read by
// COPY FROM only, never written); a backslash before any other character
// stands for that character.
void Unescape(std::string_view field, std::string* out) {
  out->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    // The text up to the next backslash, in one piece.
    const size_t backslash = field.find('\\', i);
    const size_t run_end = backslash == std::string_view::npos ? field.size() : backslash;
    out->append(field.data() + i, run_end - i);
    i = run_end;
    if (i >= field.size()) break;
    if (i + 1 == field.size()) {
      out->push_back('\\');
      break;
    }
    switch (const char c = field[++i]) {
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'v': out->push_back('\v'); break;
      default: out->push_back(c); break;
    }
  }
}

}  // namespace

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
  session_.TakeConnection();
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

PostgresqlCursor::PostgresqlCursor(PostgresqlSession& session, const std::string& sql,
                                   const std::vector<PostgresqlParameter>& parameters)
    : session_(session), current_(session.Own(nullptr)) {
  session_.TakeConnection();
  if (parameters.empty() && session_.InSnapshot() && IsSingleSelect(sql)) {
    StartCopy(sql);
    return;
  }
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
  session_.SetStreamingCursor(this);

  PostgresqlResult first = NextFromConnection();
  if (first) {
    Describe(first.get());
    ahead_.push_back(std::move(first));
  }
}

PostgresqlCursor::~PostgresqlCursor() {
  if (streaming_) Abandon();
}

void PostgresqlCursor::Describe(const PGresult* result) {
  const PostgresqlApi& api = session_.api();
  int count = api.nfields(result);
  columns_.resize(static_cast<size_t>(count));
  types_.resize(static_cast<size_t>(count));
  buffers_.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Oid oid = api.ftype(result, i);
    types_[static_cast<size_t>(i)] = oid;
    ColumnInfo& column = columns_[static_cast<size_t>(i)];
    column.name = api.fname(result, i);
    column.type = FieldTypeForOid(oid);
    column.declared_type = TypeNameForOid(oid);
  }
}

PostgresqlResult PostgresqlCursor::NextFromConnection() {
  const PostgresqlApi& api = session_.api();
  while (streaming_) {
    PostgresqlResult result = session_.Own(api.get_result(session_.handle()));
    if (!result) {
      streaming_ = false;
      if (session_.StreamingCursor() == this) session_.SetStreamingCursor(nullptr);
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
        if (session_.StreamingCursor() == this) session_.SetStreamingCursor(nullptr);
        throw error;
      }
    }
  }
  return session_.Own(nullptr);
}

bool PostgresqlCursor::Fetch() {
  if (copy_) {
    copy_on_row_ = false;
    copy_on_row_ = FetchCopyRow();
    return copy_on_row_;
  }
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
  if (copy_) return GetCopyValue(index);
  if (!current_) throw DatabaseError("PostgreSQL cursor has no current row");
  if (index < 0 || index >= static_cast<int>(columns_.size())) {
    throw DatabaseError("PostgreSQL result has no column " + std::to_string(index));
  }
  const PostgresqlApi& api = session_.api();
  if (api.getisnull(current_.get(), row_, index)) return Value::Null();
  std::string_view text(api.getvalue(current_.get(), row_, index),
                        static_cast<size_t>(api.getlength(current_.get(), row_, index)));
  return ValueFromText(types_[static_cast<size_t>(index)], text,
                       &buffers_[static_cast<size_t>(index)], session_.MoneyFractionDigits());
}

void PostgresqlCursor::Detach() {
  if (copy_) {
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
    return;
  }
  try {
    while (streaming_) {
      PostgresqlResult next = NextFromConnection();
      if (next) ahead_.push_back(std::move(next));
    }
  } catch (const DatabaseError& error) {
    deferred_error_ = error;
  }
}

void PostgresqlCursor::Abandon() {
  const PostgresqlApi& api = session_.api();
  PGconn* connection = session_.handle();
  // Inside a transaction a cancel would abort it: read the rest instead.
  int budget = session_.InSnapshot() ? -1 : kDrainBeforeCancel;
  if (copy_) {
    char* line = nullptr;
    while (api.get_copy_data(connection, &line, 0) > 0) {
      PostgresqlCopyRow owned(line, {&api});
      if (budget > 0 && --budget == 0) {
        if (PostgresqlCancel cancel{api.get_cancel(connection), {&api}}) {
          char message[256];
          api.cancel(cancel.get(), message, sizeof message);
        }
      }
    }
    try {
      EndCopy();
    } catch (const DatabaseError&) {
      // Abandoned: its end does not matter.
    }
    return;
  }
  while (PostgresqlResult result = session_.Own(api.get_result(connection))) {
    if (budget > 0 && --budget == 0) {
      if (PostgresqlCancel cancel{api.get_cancel(connection), {&api}}) {
        char message[256];
        api.cancel(cancel.get(), message, sizeof message);
      }
    }
  }
  streaming_ = false;
  if (session_.StreamingCursor() == this) session_.SetStreamingCursor(nullptr);
}

// --- The COPY form --------------------------------------------------------

void PostgresqlCursor::StartCopy(const std::string& sql) {
  const PostgresqlApi& api = session_.api();
  // The columns as the SELECT has them (COPY gives none); errors such as a
  // missing table show here, at Open.
  PostgresqlResult described = session_.Run("SELECT * FROM (" + sql + ") AS copied LIMIT 0");
  Describe(described.get());
  described.reset();
  fields_.resize(columns_.size());
  field_null_.resize(columns_.size());
  unescaped_.resize(columns_.size());

  const std::string copy = "COPY (" + sql + ") TO STDOUT";
  PostgresqlResult started = session_.Own(api.exec(session_.handle(), copy.c_str()));
  if (!started || api.result_status(started.get()) != PGRES_COPY_OUT) {
    DatabaseError error = PostgresqlResultError(api, session_.handle(), started.get());
    while (PostgresqlResult rest = session_.Own(api.get_result(session_.handle()))) {
      if (api.result_status(rest.get()) == PGRES_COPY_OUT) break;
    }
    throw error;
  }
  copy_ = true;
  streaming_ = true;
  session_.SetStreamingCursor(this);
}

bool PostgresqlCursor::FetchCopyRow() {
  const PostgresqlApi& api = session_.api();
  copy_line_.reset();
  if (!ahead_lines_.empty()) {
    ahead_line_ = std::move(ahead_lines_.front());
    ahead_lines_.pop_front();
    ParseCopyLine(ahead_line_.data(), ahead_line_.size());
    return true;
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
    copy_line_ = PostgresqlCopyRow(line, {&api});
    ParseCopyLine(line, static_cast<size_t>(length));
    return true;
  }
  // -1: the rows are through; -2: the copy failed. The result says which.
  EndCopy();
  return false;
}

void PostgresqlCursor::EndCopy() {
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
  if (session_.StreamingCursor() == this) session_.SetStreamingCursor(nullptr);
  if (error) throw *error;
}

// A line holds the fields of one row separated by tabs (a tab inside a
// value comes escaped) and ends with a line feed; a field of a backslash
// and "N" alone is NULL.
void PostgresqlCursor::ParseCopyLine(const char* line, size_t length) {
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
    const char* backslash = static_cast<const char*>(std::memchr(text.data(), '\\', text.size()));
    if (backslash == nullptr) {
      fields_[i] = text;
    } else if (backslash == text.data() && text.size() >= 2 && text[1] == '\\' &&
               std::memchr(text.data() + 2, '\\', text.size() - 2) == nullptr) {
      // Only a leading escaped backslash, as in every bytea value (its
      // hexadecimal form starts with a backslash): the value is the rest of
      // the field, not copied.
      fields_[i] = text.substr(1);
    } else {
      Unescape(text, &unescaped_[i]);
      fields_[i] = unescaped_[i];
    }
    if (!last) field = tab + 1;
  }
}

Value PostgresqlCursor::GetCopyValue(int index) {
  if (!copy_on_row_) throw DatabaseError("PostgreSQL cursor has no current row");
  if (index < 0 || index >= static_cast<int>(columns_.size())) {
    throw DatabaseError("PostgreSQL result has no column " + std::to_string(index));
  }
  const size_t i = static_cast<size_t>(index);
  if (field_null_[i]) return Value::Null();
  return ValueFromText(types_[i], fields_[i], &buffers_[i], session_.MoneyFractionDigits());
}

}  // namespace brixa
