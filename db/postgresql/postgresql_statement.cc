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

}  // namespace brixa
