#include "db/sqlite/sqlite_session.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "db/date_time.h"
#include "db/sqlite/sqlite_error.h"
#include "db/sqlite/sqlite_types.h"
#include "util/error.h"

namespace brixa {

namespace {

// How long a statement waits for another connection's lock before it fails
// with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// The longest text or byte value a parameter takes.
constexpr int kMaxBoundBytes = std::numeric_limits<int>::max();

// Whether a decimal column's text value is a plain decimal number.
bool IsDecimalText(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

class SqliteCursor : public Cursor {
 public:
  // Steps to the first row right away, so that errors show at Open and the
  // columns without a declared type take the first value's type.
  SqliteCursor(const SqliteApi& api, sqlite3* db, sqlite3_stmt* statement)
      : api_(api), db_(db), statement_(statement) {
    pending_ = Step();
    const int count = api_.column_count(statement_);
    columns_.reserve(count);
    for (int i = 0; i < count; ++i) {
      ColumnInfo column;
      const char* name = api_.column_name(statement_, i);
      column.name = name ? name : "";
      const char* declared = api_.column_decltype(statement_, i);
      column.declared_type = declared ? declared : "";
      column.type = FieldTypeFromDeclaredType(column.declared_type);
      if (column.type == FieldType::kUnknown) {
        column.type = pending_ ? FieldTypeFromStorageClass(api_.column_type(statement_, i))
                               : FieldType::kString;
      }
      columns_.push_back(std::move(column));
    }
  }

  ~SqliteCursor() override { api_.reset(statement_); }

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }

  bool Fetch() override {
    if (first_) {
      first_ = false;
      on_row_ = pending_;
    } else if (on_row_) {
      on_row_ = Step();
    }
    return on_row_;
  }

  Value Get(int index) override {
    if (!on_row_ || index < 0 || index >= static_cast<int>(columns_.size())) {
      throw DatabaseError("SQLite: no value at column " + std::to_string(index));
    }
    switch (api_.column_type(statement_, index)) {
      case SQLITE_INTEGER: return Value::Integer(api_.column_int64(statement_, index));
      case SQLITE_FLOAT: return Value::Float(api_.column_double(statement_, index));
      case SQLITE_TEXT: {
        const unsigned char* text = api_.column_text(statement_, index);
        std::string_view view(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(api_.column_bytes(statement_, index)));
        const FieldType type = columns_[index].type;
        if (HoldsDateTimeText(type)) {
          DateTime date_time;
          if (ParseDateTimeText(std::string(view), &date_time)) return Value::Date(date_time);
        }
        if (type == FieldType::kDecimal && IsDecimalText(view)) return Value::Decimal(view);
        return Value::Text(view);
      }
      case SQLITE_BLOB: {
        const void* blob = api_.column_blob(statement_, index);
        const int size = api_.column_bytes(statement_, index);
        if (blob == nullptr) return Value::Bytes(std::string_view());
        return Value::Bytes(std::string_view(static_cast<const char*>(blob), size));
      }
      default: return Value::Null();
    }
  }

 private:
  bool Step() {
    const int rc = api_.step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    ThrowSqliteError(api_, db_, rc, "reading a result");
  }

  const SqliteApi& api_;
  sqlite3* db_;
  sqlite3_stmt* statement_;
  std::vector<ColumnInfo> columns_;
  bool pending_ = false;
  bool first_ = true;
  bool on_row_ = false;
};

class SqliteStatement : public Statement {
 public:
  SqliteStatement(const SqliteApi& api, sqlite3* db, sqlite3_stmt* statement,
                  const std::vector<std::string>& names)
      : api_(api), db_(db), statement_(statement) {
    // A name used twice is one SQLite parameter; every occurrence binds it.
    for (const std::string& name : names) {
      const std::string spelled = ":" + name;
      indexes_.push_back(api_.bind_parameter_index(statement_, spelled.c_str()));
    }
  }

  ~SqliteStatement() override { api_.finalize(statement_); }

  int ParameterCount() const override { return static_cast<int>(indexes_.size()); }

  void Bind(int index, const Value& value) override {
    BindValue(index, value, SQLITE_TRANSIENT);
    std::erase(in_place_, indexes_[index]);
  }

  void BindInPlace(int index, const Value& value) override {
    BindValue(index, value, SQLITE_STATIC);
    const int position = indexes_[index];
    if (position != 0 && value.has_text()) in_place_.push_back(position);
  }

  int64_t Execute() override {
    api_.reset(statement_);
    int rc;
    while ((rc = api_.step(statement_)) == SQLITE_ROW) {
    }
    // The message is read before anything else is done with the statement:
    // binding a value clears the connection's error, and with it the
    // table, column and constraint the message names.
    std::string error = rc != SQLITE_DONE ? SqliteErrorMessage(api_, db_, rc, "") : std::string();
    api_.reset(statement_);
    ForgetInPlaceValues();
    if (rc != SQLITE_DONE) throw DatabaseError(error);
    return api_.changes64(db_);
  }

  std::unique_ptr<Cursor> Open() override {
    api_.reset(statement_);
    return std::make_unique<SqliteCursor>(api_, db_, statement_);
  }

 private:
  // Binds `value`; `lifetime` tells SQLite whether to copy text and bytes.
  void BindValue(int index, const Value& value, sqlite3_destructor_type lifetime) {
    if (index < 0 || index >= ParameterCount()) {
      throw DatabaseError("SQLite: no parameter " + std::to_string(index));
    }
    api_.reset(statement_);
    const int position = indexes_[index];
    if (position == 0) return;
    // SQLite takes lengths as int: a longer value would be bound cut short
    // (or read past its end) instead of refused.
    if (value.text.size() > static_cast<size_t>(kMaxBoundBytes)) {
      throw DatabaseError("SQLite: a value of " + std::to_string(value.text.size()) +
                          " bytes is too long to store");
    }
    int rc = SQLITE_OK;
    switch (value.kind) {
      case Value::Kind::kNull: rc = api_.bind_null(statement_, position); break;
      case Value::Kind::kInteger: rc = api_.bind_int64(statement_, position, value.integer); break;
      case Value::Kind::kFloat: rc = api_.bind_double(statement_, position, value.real); break;
      case Value::Kind::kText:
      case Value::Kind::kDecimal:
        rc = api_.bind_text(statement_, position, value.text.empty() ? "" : value.text.data(),
                            static_cast<int>(value.text.size()), lifetime);
        break;
      case Value::Kind::kBytes:
        // A null pointer would bind NULL; an empty blob stays an empty blob.
        rc = api_.bind_blob(statement_, position, value.text.empty() ? "" : value.text.data(),
                            static_cast<int>(value.text.size()), lifetime);
        break;
      case Value::Kind::kDateTime: {
        const std::string text = FormatDateTimeText(value.date_time);
        rc = api_.bind_text(statement_, position, text.c_str(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc != SQLITE_OK) ThrowSqliteError(api_, db_, rc, "binding a parameter");
  }

  // Values bound in place may be gone once Execute returns: SQLite must not
  // keep pointers to them.
  void ForgetInPlaceValues() {
    for (int position : in_place_) api_.bind_null(statement_, position);
    in_place_.clear();
  }

  const SqliteApi& api_;
  sqlite3* db_;
  sqlite3_stmt* statement_;
  std::vector<int> indexes_;
  // Parameter positions bound in place since the last Execute.
  std::vector<int> in_place_;
};

bool OnlyBlanksAndSeparators(const char* text) {
  for (; text != nullptr && *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) > ' ' && *text != ';') return false;
  }
  return true;
}

}  // namespace

SqliteSession::SqliteSession(std::shared_ptr<const SqliteApi> api, const std::string& path)
    : api_(std::move(api)), path_(path) {
  sqlite3* db = nullptr;
  const int rc = api_->open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               nullptr);
  if (rc != SQLITE_OK) {
    std::string message = SqliteErrorMessage(*api_, db, rc, "cannot open " + path);
    api_->close_v2(db);
    throw DatabaseError(message);
  }
  db_ = db;
  api_->busy_timeout(db_, kBusyTimeoutMs);
}

SqliteSession::~SqliteSession() { api_->close_v2(db_); }

std::string SqliteSession::Placeholder(int, const std::string& name) const { return ":" + name; }

std::unique_ptr<Statement> SqliteSession::Prepare(const std::string& sql,
                                                  const std::vector<std::string>& names) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = api_->prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &raw, &tail);
  if (rc != SQLITE_OK) {
    api_->finalize(raw);
    ThrowSqliteError(*api_, db_, rc, "");
  }
  if (raw == nullptr) throw DatabaseError("SQLite: empty statement");
  auto statement = std::make_unique<SqliteStatement>(*api_, db_, raw, names);
  if (!OnlyBlanksAndSeparators(tail)) {
    throw DatabaseError("SQLite: more than one statement in: " + sql);
  }
  return statement;
}

void SqliteSession::ExecuteDirect(const std::string& sql) {
  char* error = nullptr;
  const int rc = api_->exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : api_->errstr(rc);
    api_->free(error);
    throw DatabaseError(message + " [SQLite " + std::to_string(rc) + "]");
  }
}

void SqliteSession::BeginReadSnapshot() { ExecuteDirect("BEGIN"); }

void SqliteSession::EndReadSnapshot() { ExecuteDirect("COMMIT"); }

}  // namespace brixa
