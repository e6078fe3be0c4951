#include "db/sqlite/sqlite_statement.h"

#include <algorithm>
#include <deque>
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
#include "db/value_reader.h"
#include "util/ascii.h"
#include "util/error.h"
#include "util/zero_pages.h"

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
std::string Quoted(const std::string& name) { return QuotedIdentifier(name, '"'); }

// One column of the table written, as PRAGMA table_info describes it.
struct TableColumn {
  std::string name;
  std::string declared_type;
  std::optional<OwnedValue> default_value;  // evaluated declared default
  bool rowid_alias = false;                 // INTEGER PRIMARY KEY
  int slot = -1;                            // its slot in a batch row, or -1
};

// The forms of the declared types of the columns the slots name.
class SqliteStoredForms final : public StoredForms {
 public:
  void Add(std::string_view declared_type) { forms_.emplace_back(declared_type); }
  void Apply(size_t slot, Value* value, std::string* storage) const override {
    if (slot < forms_.size()) forms_[slot].ApplyInPlace(value, storage);
  }

 private:
  std::vector<SqliteColumnForm> forms_;
};

class SqliteTableWriter final : public TableWriter {
 public:
  SqliteTableWriter(SqliteSession& session, const std::string& table,
                    const std::vector<std::string>& columns)
      : TableWriter(columns.size()), session_(session), table_(table) {
    ReadTableInfo();
    if (columns_.empty()) throw DatabaseError("no such table: " + table_);
    auto forms = std::make_shared<SqliteStoredForms>();
    for (size_t slot = 0; slot < columns.size(); ++slot) {
      TableColumn* column = FindTableColumn(columns[slot]);
      if (column != nullptr) column->slot = static_cast<int>(slot);
      forms->Add(column != nullptr ? column->declared_type : std::string());
    }
    forms_ = std::move(forms);
    const int limit = session_.api().limit(session_.handle(), SQLITE_LIMIT_LENGTH, -1);
    length_limit_ = static_cast<uint64_t>(std::max(limit, 0));
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (AsciiEqualIgnoreCase(columns_[i].name, "ID")) id_column_ = static_cast<int>(i);
    }
  }

  std::shared_ptr<const StoredForms> Forms() const override { return forms_; }

  // Each value is bound where it lies in the batch, which stays put until
  // the insert has run; a held-back one gets its room, filled once the
  // table's rows are in (see the header).
  void Insert(const RowBatch& batch, size_t row) override {
    const int64_t position = rows_given_++;
    try {
      if (insert_ == nullptr) PrepareInsert();
      zero_values_.clear();
      for (size_t i = 0; i < columns_.size(); ++i) {
        const TableColumn& column = columns_[i];
        if (column.slot >= 0) {
          const RowBatch::Slot& value = batch.At(row, slots(), static_cast<size_t>(column.slot));
          if (value.present) {
            BindPresent(i, batch, row, value);
            continue;
          }
        }
        BindDefault(i);
      }
      insert_->Execute();
    } catch (const DatabaseError&) {
      failed_row_ = position;
      throw;
    }
  }

  int64_t FailedRow() const override { return failed_row_; }

  void FillHeldBack(const Value& id, size_t slot, ValueReader& reader) override {
    const TableColumn* column = ColumnOfSlot(slot);
    if (column == nullptr) throw DatabaseError("no column of " + table_ + " for slot " + std::to_string(slot));
    SqliteBlobHandle blob = OpenBlob(column->name, RowidOf(id));
    const size_t room = static_cast<size_t>(session_.api().blob_bytes(blob.get()));
    std::string piece;
    size_t offset = 0;
    while (reader.ReadPiece(&piece)) {
      if (piece.size() > room - offset) {
        throw DatabaseError(ValueDescription(column->name, id) +
                            " has grown beyond its length of " + std::to_string(room) +
                            " bytes while it was read");
      }
      WriteBlob(blob.get(), piece, offset);
      offset += piece.size();
    }
    if (offset != room) {
      throw DatabaseError(ValueDescription(column->name, id) + " has " + std::to_string(offset) +
                          " bytes instead of its length of " + std::to_string(room) +
                          " bytes");
    }
  }

  void Update(const RowBatch& batch, size_t row, const Value& key) override {
    std::string sql = "UPDATE " + Quoted(table_) + " SET ";
    std::vector<std::string> names;
    std::vector<Value> values;
    for (const TableColumn& column : columns_) {
      if (column.slot < 0) continue;
      const RowBatch::Slot& value = batch.At(row, slots(), static_cast<size_t>(column.slot));
      if (!value.present) continue;
      if (!names.empty()) sql += ", ";
      names.push_back("p" + std::to_string(names.size()));
      sql += Quoted(column.name) + " = :" + names.back();
      values.push_back(batch.ValueOf(value));
    }
    if (names.empty()) return;
    sql += " WHERE \"ID\" = :key";
    names.push_back("key");
    values.push_back(key);
    std::unique_ptr<SqliteStatement> statement = session_.PrepareStatement(sql, names);
    for (size_t i = 0; i < values.size(); ++i) statement->Bind(static_cast<int>(i), values[i]);
    statement->Execute();
  }

 private:
  // Binds the present slot `value` of `row` to column `i`: a held-back
  // value as zeros of its length, after its length is checked.
  void BindPresent(size_t i, const RowBatch& batch, size_t row, const RowBatch::Slot& value) {
    if (!value.held_back) {
      insert_->BindWithoutCopy(static_cast<int>(i), batch.ValueOf(value));
      return;
    }
    const size_t length = value.text.length;
    CheckLength(i, batch, row, length);
    zero_values_.emplace_back(length);
    const std::string_view zeros(zero_values_.back().data(), length);
    insert_->BindWithoutCopy(static_cast<int>(i), value.kind == Value::Kind::kBytes
                                                      ? Value::Bytes(zeros)
                                                      : Value::Text(zeros));
  }

  // Refuses a value of `length` bytes for column `i` that SQLite cannot
  // store.
  void CheckLength(size_t i, const RowBatch& batch, size_t row, uint64_t length) {
    if (length <= length_limit_) return;
    Value id = Value::Null();
    if (id_column_ >= 0 && columns_[static_cast<size_t>(id_column_)].slot >= 0) {
      const RowBatch::Slot& slot = batch.At(
          row, slots(), static_cast<size_t>(columns_[static_cast<size_t>(id_column_)].slot));
      if (slot.present && !slot.held_back) id = batch.ValueOf(slot);
    }
    throw DatabaseError(ValueDescription(columns_[i].name, id) + " has " +
                        std::to_string(length) + " bytes, more than SQLite can store (" +
                        std::to_string(length_limit_) + " bytes)");
  }

  // "the value of foto.Bild in the row with ID 7", for messages.
  std::string ValueDescription(const std::string& column, const Value& id) const {
    return "the value of " + table_ + "." + column + " in the row with ID " +
           (id.is_null() ? std::string("(none)") : ValueAsText(id));
  }

  const TableColumn* ColumnOfSlot(size_t slot) const {
    for (const TableColumn& column : columns_) {
      if (column.slot == static_cast<int>(slot)) return &column;
    }
    return nullptr;
  }

  // The rowid of the row whose "ID" is `id`: the ID itself where it is the
  // rowid (every application table), else looked up.
  sqlite3_int64 RowidOf(const Value& id) {
    if (id_column_ >= 0 && columns_[static_cast<size_t>(id_column_)].rowid_alias &&
        id.kind == Value::Kind::kInteger) {
      return id.integer;
    }
    auto find = session_.PrepareStatement(
        "SELECT rowid FROM " + Quoted(table_) + " WHERE \"ID\" = :id", {"id"});
    find->Bind(0, id);
    auto rows = find->Open();
    if (!rows->Fetch()) {
      throw DatabaseError("no row of " + table_ + " has the ID " + ValueAsText(id));
    }
    return ValueAsInteger(rows->Get(0));
  }

  SqliteBlobHandle OpenBlob(const std::string& column, sqlite3_int64 rowid) {
    const SqliteApi& api = session_.api();
    sqlite3_blob* blob = nullptr;
    const int rc = api.blob_open(session_.handle(), "main", table_.c_str(), column.c_str(), rowid,
                                 1, &blob);
    SqliteBlobHandle owned(blob, {&api});
    if (rc != SQLITE_OK) {
      ThrowSqliteError(api, session_.handle(), rc, "opening " + table_ + "." + column);
    }
    return owned;
  }

  void WriteBlob(sqlite3_blob* blob, std::string_view bytes, size_t offset) {
    const SqliteApi& api = session_.api();
    const int rc = api.blob_write(blob, bytes.data(), static_cast<int>(bytes.size()),
                                  static_cast<int>(offset));
    if (rc != SQLITE_OK) ThrowSqliteError(api, session_.handle(), rc, "writing " + table_);
  }

  TableColumn* FindTableColumn(const std::string& name) {
    for (TableColumn& column : columns_) {
      if (AsciiEqualIgnoreCase(column.name, name)) return &column;
    }
    return nullptr;
  }

  // Column `i` of the table, not given a value: its declared default, NULL
  // for the row id (SQLite numbers the row).
  void BindDefault(size_t i) {
    const TableColumn& column = columns_[i];
    if (column.default_value && !column.rowid_alias) {
      insert_->BindWithoutCopy(static_cast<int>(i), column.default_value->value());
    } else {
      insert_->BindWithoutCopy(static_cast<int>(i), Value::Null());
    }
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
  std::shared_ptr<const StoredForms> forms_;
  std::unique_ptr<SqliteStatement> insert_;
  int64_t rows_given_ = 0;
  int64_t failed_row_ = -1;
  uint64_t length_limit_ = 0;
  int id_column_ = -1;  // the column "ID", or -1
  // The zeros that the row being inserted binds its held-back values from.
  std::deque<ZeroPages> zero_values_;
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
  if (rc != SQLITE_DONE) throw DatabaseError(error);
  return api_.changes64(db_);
}

std::unique_ptr<Cursor> SqliteStatement::Open() {
  api_.reset(statement_.get());
  // The cursor steps the statement (and resets it when it goes).
  reset_ = false;
  return std::make_unique<SqliteCursor>(api_, db_, statement_.get());
}

std::unique_ptr<TableWriter> MakeSqliteTableWriter(SqliteSession& session, const std::string& table,
                                                   const std::vector<std::string>& columns) {
  return std::make_unique<SqliteTableWriter>(session, table, columns);
}

}  // namespace brixa
