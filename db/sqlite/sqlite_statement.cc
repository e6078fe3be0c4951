#include "db/sqlite/sqlite_statement.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/date_time.h"
#include "db/owned_value.h"
#include "db/row_batch.h"
#include "db/sqlite/sqlite_error.h"
#include "db/sqlite/sqlite_session.h"
#include "db/sqlite/sqlite_types.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

// The longest text or byte value a parameter takes.
constexpr int kMaxBoundBytes = std::numeric_limits<int>::max();

// SQLite takes lengths as int: a longer value would be bound cut short (or
// read past its end) instead of refused.
inline void CheckBoundLength(size_t length) {
  if (length > static_cast<size_t>(kMaxBoundBytes)) {
    throw DatabaseError("SQLite: a value of " + std::to_string(length) +
                        " bytes is too long to store");
  }
}

class SqliteCursor final : public Cursor {
 public:
  // Steps to the first row right away, so that errors show at Open and the
  // columns without a declared type take the first value's type. The
  // statement belongs to the SqliteStatement, which outlives the cursor.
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
    return SqliteColumnValue(api_, statement_, index, columns_[index].type);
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

// A table or column name in double quotes, inner quotes doubled.
std::string Quoted(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// One column of the table written, as PRAGMA table_info describes it.
struct TableColumn {
  std::string name;
  std::string declared_type;
  SqliteColumnForm form{""};                // of declared_type
  std::optional<OwnedValue> default_value;  // evaluated declared default
  bool rowid_alias = false;                 // INTEGER PRIMARY KEY
  int result_index = -1;                    // column of the opened result, or -1
};

class SqliteRowWriter final : public RowWriter {
 public:
  SqliteRowWriter(SqliteSession& session, const SelectedTable& table,
                  const std::vector<ColumnInfo>& columns)
      : session_(session), table_(table.bare) {
    ReadTableInfo();
    if (columns_.empty()) throw DatabaseError("no such table: " + table_);
    for (TableColumn& column : columns_) column.result_index = FindColumn(columns, column.name);
  }

  void Insert(const RowValues& values) override {
    if (insert_ == nullptr) PrepareInsert();
    // Every value bound stays put until the insert has run (the row's
    // values, the column defaults, one converted text per column), so none
    // is copied on the way into the file.
    storage_.resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
      const TableColumn& column = columns_[i];
      const OwnedValue* set = Find(values, column.result_index);
      if (set != nullptr) {
        insert_->BindEveryRun(static_cast<int>(i), column.form.Apply(set->value(), &storage_[i]));
      } else {
        BindDefault(i);
      }
    }
    insert_->Execute();
  }

  void SetBatchLayout(const std::vector<int>& columns) override {
    RowWriter::SetBatchLayout(columns);
    slot_of_.assign(columns_.size(), -1);
    column_of_slot_.assign(columns.size(), nullptr);
    for (size_t slot = 0; slot < columns.size(); ++slot) {
      for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].result_index >= 0 && columns_[i].result_index == columns[slot]) {
          slot_of_[i] = static_cast<int>(slot);
          column_of_slot_[slot] = &columns_[i];
        }
      }
    }
  }

  void ToStoredForm(size_t slot, Value* value, std::string* storage) const override {
    const TableColumn* target = slot < column_of_slot_.size() ? column_of_slot_[slot] : nullptr;
    if (target != nullptr) target->form.ApplyInPlace(value, storage);
  }

  // As Insert, with each value bound straight from the batch: it is in its
  // stored form already and stays put until the insert has run.
  void InsertRow(const RowBatch& batch, size_t row) override {
    if (insert_ == nullptr) PrepareInsert();
    const size_t slots = layout().size();
    for (size_t i = 0; i < columns_.size(); ++i) {
      const int slot = slot_of_[i];
      if (slot >= 0) {
        const RowBatch::Slot& value = batch.At(row, slots, static_cast<size_t>(slot));
        if (value.present) {
          insert_->BindEveryRun(static_cast<int>(i), batch.ValueOf(value));
          continue;
        }
      }
      BindDefault(i);
    }
    insert_->Execute();
  }

  void Update(const RowValues& values, const Value& key) override {
    std::string sql = "UPDATE " + Quoted(table_) + " SET ";
    std::vector<std::string> names;
    std::vector<const TableColumn*> targets;
    for (const TableColumn& column : columns_) {
      if (Find(values, column.result_index) == nullptr) continue;
      if (!names.empty()) sql += ", ";
      names.push_back("p" + std::to_string(names.size()));
      sql += Quoted(column.name) + " = :" + names.back();
      targets.push_back(&column);
    }
    if (names.empty()) return;
    sql += " WHERE \"ID\" = :key";
    names.push_back("key");
    std::unique_ptr<SqliteStatement> statement = session_.PrepareStatement(sql, names);
    std::string storage;
    for (size_t i = 0; i < targets.size(); ++i) {
      statement->Bind(static_cast<int>(i),
                      targets[i]->form.Apply(Find(values, targets[i]->result_index)->value(),
                                             &storage));
    }
    statement->Bind(static_cast<int>(targets.size()), key);
    statement->Execute();
  }

 private:
  // Column `i` of the table, not given a value: its declared default, NULL
  // for the row id (SQLite numbers the row).
  void BindDefault(size_t i) {
    const TableColumn& column = columns_[i];
    if (column.default_value && !column.rowid_alias) {
      insert_->BindEveryRun(static_cast<int>(i), column.default_value->value());
    } else {
      insert_->BindEveryRun(static_cast<int>(i), Value::Null());
    }
  }

  static const OwnedValue* Find(const RowValues& values, int index) {
    if (index < 0 || index >= static_cast<int>(values.size())) return nullptr;
    const auto& value = values[static_cast<size_t>(index)];
    return value ? &*value : nullptr;
  }

  void ReadTableInfo() {
    auto info = session_.PrepareStatement("PRAGMA table_info(" + Quoted(table_) + ")", {});
    auto rows = info->Open();
    int primary_keys = 0;
    std::vector<std::string> defaults;
    while (rows->Fetch()) {
      TableColumn column;
      column.name = ValueAsText(rows->Get(1));
      column.declared_type = ValueAsText(rows->Get(2));
      column.form = SqliteColumnForm(column.declared_type);
      const Value dflt = rows->Get(4);
      defaults.push_back(dflt.is_null() ? std::string() : ValueAsText(dflt));
      if (ValueAsInteger(rows->Get(5)) > 0) {
        ++primary_keys;
        column.rowid_alias = AsciiEqualIgnoreCase(column.declared_type, "INTEGER");
      }
      columns_.push_back(std::move(column));
    }
    rows.reset();
    info.reset();
    // Only a single-column INTEGER PRIMARY KEY stands for the row id.
    if (primary_keys != 1) {
      for (TableColumn& column : columns_) column.rowid_alias = false;
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (defaults[i].empty()) continue;
      // The default is an expression of the table's own schema.
      auto evaluate = session_.PrepareStatement("SELECT " + defaults[i], {});
      auto result = evaluate->Open();
      if (result->Fetch()) columns_[i].default_value = OwnedValue(result->Get(0));
    }
  }

  void PrepareInsert() {
    std::string names_sql;
    std::string values_sql;
    std::vector<std::string> names;
    for (const TableColumn& column : columns_) {
      if (!names.empty()) {
        names_sql += ", ";
        values_sql += ", ";
      }
      names.push_back("p" + std::to_string(names.size()));
      names_sql += Quoted(column.name);
      values_sql += ":" + names.back();
    }
    insert_ = session_.PrepareStatement(
        "INSERT INTO " + Quoted(table_) + " (" + names_sql + ") VALUES (" + values_sql + ")",
        names);
  }

  SqliteSession& session_;
  std::string table_;
  std::vector<TableColumn> columns_;
  std::unique_ptr<SqliteStatement> insert_;
  // Per column, the text a value was converted to for the insert running.
  std::vector<std::string> storage_;
  // Per column, its slot in the rows of a batch, or -1; per slot, its
  // column or nullptr.
  std::vector<int> slot_of_;
  std::vector<const TableColumn*> column_of_slot_;
};

}  // namespace

SqliteStatement::SqliteStatement(const SqliteApi& api, sqlite3* db,
                                 SqliteStatementHandle statement,
                                 const std::vector<std::string>& names)
    : api_(api), db_(db), statement_(std::move(statement)) {
  // A name used twice is one SQLite parameter; every occurrence binds it.
  for (const std::string& name : names) {
    const std::string spelled = ":" + name;
    indexes_.push_back(api_.bind_parameter_index(statement_.get(), spelled.c_str()));
  }
}

// Every value of a row written passes here: kept inline in the binds.
inline int SqliteStatement::PositionToBind(int index) {
  if (index < 0 || index >= ParameterCount()) {
    throw DatabaseError("SQLite: no parameter " + std::to_string(index));
  }
  // SQLite binds only to a statement that is not running.
  if (!reset_) {
    api_.reset(statement_.get());
    reset_ = true;
  }
  return indexes_[index];
}

inline void SqliteStatement::BindValue(int index, const Value& value,
                                       sqlite3_destructor_type lifetime) {
  const int position = PositionToBind(index);
  if (position == 0) return;
  CheckBoundLength(value.text.size());
  sqlite3_stmt* statement = statement_.get();
  int rc = SQLITE_OK;
  switch (value.kind) {
    case Value::Kind::kNull: rc = api_.bind_null(statement, position); break;
    case Value::Kind::kInteger: rc = api_.bind_int64(statement, position, value.integer); break;
    case Value::Kind::kFloat: rc = api_.bind_double(statement, position, value.real); break;
    case Value::Kind::kText:
    case Value::Kind::kDecimal:
      rc = api_.bind_text(statement, position, value.text.empty() ? "" : value.text.data(),
                          static_cast<int>(value.text.size()), lifetime);
      break;
    case Value::Kind::kBytes:
      // A null pointer would bind NULL; an empty blob stays an empty blob.
      rc = api_.bind_blob(statement, position, value.text.empty() ? "" : value.text.data(),
                          static_cast<int>(value.text.size()), lifetime);
      break;
    case Value::Kind::kDateTime: {
      char text[kDateTimeTextCapacity];
      const size_t length = WriteDateTimeText(value.date_time, text);
      rc = api_.bind_text(statement, position, text, static_cast<int>(length), SQLITE_TRANSIENT);
      break;
    }
  }
  if (rc != SQLITE_OK) ThrowSqliteError(api_, db_, rc, "binding a parameter");
}

void SqliteStatement::Bind(int index, const Value& value) {
  BindValue(index, value, SQLITE_TRANSIENT);
  std::erase(in_place_, indexes_[index]);
}

void SqliteStatement::BindInPlace(int index, const Value& value) {
  BindValue(index, value, SQLITE_STATIC);
  const int position = indexes_[index];
  if (position != 0 && value.has_text()) in_place_.push_back(position);
}

int64_t SqliteStatement::Execute() {
  sqlite3_stmt* statement = statement_.get();
  if (!reset_) api_.reset(statement);
  reset_ = false;
  int rc;
  while ((rc = api_.step(statement)) == SQLITE_ROW) {
  }
  // The message is read before anything else is done with the statement:
  // binding a value clears the connection's error, and with it the
  // table, column and constraint the message names.
  std::string error = rc != SQLITE_DONE ? SqliteErrorMessage(api_, db_, rc, "") : std::string();
  api_.reset(statement);
  reset_ = true;
  ForgetInPlaceValues();
  if (rc != SQLITE_DONE) throw DatabaseError(error);
  return api_.changes64(db_);
}

std::unique_ptr<Cursor> SqliteStatement::Open() {
  api_.reset(statement_.get());
  // The cursor steps the statement (and resets it when it goes).
  reset_ = false;
  return std::make_unique<SqliteCursor>(api_, db_, statement_.get());
}

// Values bound in place may be gone once Execute returns: SQLite must not
// keep pointers to them.
void SqliteStatement::ForgetInPlaceValues() {
  for (int position : in_place_) api_.bind_null(statement_.get(), position);
  in_place_.clear();
}

std::unique_ptr<RowWriter> MakeSqliteRowWriter(SqliteSession& session, const SelectedTable& table,
                                               const std::vector<ColumnInfo>& columns) {
  return std::make_unique<SqliteRowWriter>(session, table, columns);
}

}  // namespace brixa
