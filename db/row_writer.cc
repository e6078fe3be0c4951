#include "db/row_writer.h"

#include <map>

#include "db/ascii.h"
#include "db/connection.h"
#include "db/sqlite/sqlite_session.h"
#include "db/sqlite_value_form.h"
#include "util/error.h"

namespace brixa {

namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#' || static_cast<unsigned char>(c) >= 0x80;
}

char ClosingQuote(char c) {
  switch (c) {
    case '"': return '"';
    case '`': return '`';
    case '[': return ']';
    case '\'': return '\'';
    default: return 0;
  }
}

// Reads one name part at `pos` (quoted or bare); returns it without quotes
// and advances `pos`. Empty when there is none.
std::string ReadNamePart(const std::string& sql, size_t* pos) {
  const char close = ClosingQuote(sql[*pos]);
  if (close != 0 && close != '\'') {
    size_t end = sql.find(close, *pos + 1);
    if (end == std::string::npos) return std::string();
    std::string bare = sql.substr(*pos + 1, end - *pos - 1);
    *pos = end + 1;
    return bare;
  }
  size_t start = *pos;
  while (*pos < sql.size() && IsWordChar(sql[*pos])) ++*pos;
  return sql.substr(start, *pos - start);
}

// A name for a server statement: only letters, digits and "_$#", so that
// nothing read from a result can change the statement.
const std::string& CheckedServerName(const std::string& name) {
  if (name.empty()) throw DatabaseError("empty column name");
  for (char c : name) {
    if (!IsWordChar(c) || static_cast<unsigned char>(c) >= 0x80) {
      throw DatabaseError("cannot write the column \"" + name + "\": unusual name");
    }
  }
  return name;
}

std::string SqliteQuoted(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// --- SQLite -----------------------------------------------------------------

struct TableColumn {
  std::string name;
  std::string declared_type;
  SqliteColumnForm form{""};                // of declared_type
  std::optional<OwnedValue> default_value;  // evaluated declared default
  bool rowid_alias = false;                 // INTEGER PRIMARY KEY
  int result_index = -1;                    // column of the opened result, or -1
};

class SqliteRowWriter : public RowWriter {
 public:
  SqliteRowWriter(SqliteSession& session, const SelectedTable& table,
                  const std::vector<ColumnInfo>& columns)
      : session_(session), table_(table.bare) {
    ReadTableInfo();
    if (columns_.empty()) throw DatabaseError("no such table: " + table_);
    for (TableColumn& column : columns_) {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (AsciiEqualIgnoreCase(columns[i].name, column.name)) {
          column.result_index = static_cast<int>(i);
          break;
        }
      }
    }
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
        insert_->BindInPlace(static_cast<int>(i), column.form.Apply(set->value(), &storage_[i]));
      } else if (column.default_value && !column.rowid_alias) {
        insert_->BindInPlace(static_cast<int>(i), column.default_value->value());
      } else {
        insert_->Bind(static_cast<int>(i), Value::Null());
      }
    }
    insert_->Execute();
  }

  void Update(const RowValues& values, const Value& key) override {
    std::string sql = "UPDATE " + SqliteQuoted(table_) + " SET ";
    std::vector<std::string> names;
    std::vector<const TableColumn*> targets;
    for (const TableColumn& column : columns_) {
      if (Find(values, column.result_index) == nullptr) continue;
      if (!names.empty()) sql += ", ";
      names.push_back("p" + std::to_string(names.size()));
      sql += SqliteQuoted(column.name) + " = :" + names.back();
      targets.push_back(&column);
    }
    if (names.empty()) return;
    sql += " WHERE \"ID\" = :key";
    names.push_back("key");
    auto statement = session_.Prepare(sql, names);
    std::string storage;
    for (size_t i = 0; i < targets.size(); ++i) {
      statement->Bind(static_cast<int>(i),
                      SqliteValueForm(Find(values, targets[i]->result_index)->value(),
                                      targets[i]->declared_type, &storage));
    }
    statement->Bind(static_cast<int>(targets.size()), key);
    statement->Execute();
  }

 private:
  static const OwnedValue* Find(const RowValues& values, int index) {
    if (index < 0 || index >= static_cast<int>(values.size())) return nullptr;
    const auto& value = values[static_cast<size_t>(index)];
    return value ? &*value : nullptr;
  }

  void ReadTableInfo() {
    auto info = session_.Prepare("PRAGMA table_info(" + SqliteQuoted(table_) + ")", {});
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
      auto evaluate = session_.Prepare("SELECT " + defaults[i], {});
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
      names_sql += SqliteQuoted(column.name);
      values_sql += ":" + names.back();
    }
    insert_ = session_.Prepare(
        "INSERT INTO " + SqliteQuoted(table_) + " (" + names_sql + ") VALUES (" + values_sql + ")",
        names);
  }

  SqliteSession& session_;
  std::string table_;
  std::vector<TableColumn> columns_;
  std::unique_ptr<Statement> insert_;
  // Per column, the text a value was converted to for the insert running.
  std::vector<std::string> storage_;
};

// --- Servers ----------------------------------------------------------------

class ServerRowWriter : public RowWriter {
 public:
  ServerRowWriter(Session& session, const SelectedTable& table,
                  const std::vector<ColumnInfo>& columns)
      : session_(session), table_(table.spelled), columns_(columns) {}

  void Insert(const RowValues& values) override {
    std::string signature;
    std::vector<int> set;
    for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
      if (!values[i]) continue;
      set.push_back(static_cast<int>(i));
      signature += std::to_string(i) + ",";
    }
    auto& statement = inserts_[signature];
    if (statement == nullptr) {
      std::string names_sql;
      std::string values_sql;
      std::vector<std::string> names;
      for (int index : set) {
        const std::string& name = CheckedServerName(columns_[index].name);
        if (!names.empty()) {
          names_sql += ", ";
          values_sql += ", ";
        }
        values_sql += session_.Placeholder(static_cast<int>(names.size()), name);
        names_sql += name;
        names.push_back(name);
      }
      statement = session_.Prepare(
          set.empty() ? "INSERT INTO " + table_ + " DEFAULT VALUES"
                      : "INSERT INTO " + table_ + " (" + names_sql + ") VALUES (" + values_sql + ")",
          names);
    }
    for (size_t i = 0; i < set.size(); ++i) {
      statement->Bind(static_cast<int>(i), values[static_cast<size_t>(set[i])]->value());
    }
    statement->Execute();
  }

  void Update(const RowValues& values, const Value& key) override {
    std::string sql = "UPDATE " + table_ + " SET ";
    std::vector<std::string> names;
    std::vector<int> set;
    for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
      if (!values[i]) continue;
      const std::string& name = CheckedServerName(columns_[i].name);
      if (!names.empty()) sql += ", ";
      sql += name + " = " + session_.Placeholder(static_cast<int>(names.size()), name);
      names.push_back(name);
      set.push_back(static_cast<int>(i));
    }
    if (set.empty()) return;
    sql += " WHERE ID = " + session_.Placeholder(static_cast<int>(names.size()), "ID");
    names.push_back("ID");
    auto statement = session_.Prepare(sql, names);
    for (size_t i = 0; i < set.size(); ++i) {
      statement->Bind(static_cast<int>(i), values[static_cast<size_t>(set[i])]->value());
    }
    statement->Bind(static_cast<int>(set.size()), key);
    statement->Execute();
  }

 private:
  Session& session_;
  std::string table_;
  std::vector<ColumnInfo> columns_;
  std::map<std::string, std::unique_ptr<Statement>> inserts_;
};

}  // namespace

SelectedTable ParseSelectedTable(const std::string& sql) {
  size_t pos = 0;
  while (pos < sql.size()) {
    const char close = ClosingQuote(sql[pos]);
    if (close != 0) {
      size_t end = sql.find(close, pos + 1);
      pos = end == std::string::npos ? sql.size() : end + 1;
      continue;
    }
    if (!IsWordChar(sql[pos])) {
      ++pos;
      continue;
    }
    size_t start = pos;
    while (pos < sql.size() && IsWordChar(sql[pos])) ++pos;
    if (!AsciiEqualIgnoreCase(std::string_view(sql).substr(start, pos - start), "FROM")) continue;
    while (pos < sql.size() && static_cast<unsigned char>(sql[pos]) <= ' ') ++pos;
    SelectedTable table;
    const size_t name_start = pos;
    while (pos < sql.size()) {
      std::string part = ReadNamePart(sql, &pos);
      if (part.empty()) break;
      table.bare = part;
      if (pos < sql.size() && sql[pos] == '.') {
        ++pos;
        continue;
      }
      break;
    }
    if (table.bare.empty()) break;
    table.spelled = sql.substr(name_start, pos - name_start);
    return table;
  }
  throw DatabaseError("cannot write rows: the statement names no table after FROM");
}

std::unique_ptr<RowWriter> MakeRowWriter(TConnection& connection, const SelectedTable& table,
                                         const std::vector<ColumnInfo>& columns) {
  Session& session = connection.session();
  if (auto* sqlite = dynamic_cast<SqliteSession*>(&session)) {
    return std::make_unique<SqliteRowWriter>(*sqlite, table, columns);
  }
  return std::make_unique<ServerRowWriter>(session, table, columns);
}

}  // namespace brixa
