/*
 * Finds the table that a SELECT reads and writes rows to it with INSERT and UPDATE statements
 * whose values are bound. ParseSelectedTable supplies the table's text, MakeRowWriter joins it to
 * the session and the result's columns, and the writer builds SQL from the columns that hold a
 * value. Bulk rows take the same path: InsertRow spreads a batch row over the result's columns and
 * passes it to Insert, so SetBatchLayout has to come first. Insert statements are kept for reuse
 * by their set of columns; an update prepares its statement on each call.
 */
#include "db/row_writer.h"

#include <algorithm>
#include <map>

#include "db/row_batch.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 is negative there and would
// fail a plain comparison, which would cut a name in two.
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
  // A single quote opens a text, not a name, so it goes to the bare scan, which stops at once and
  // returns an empty part.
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
  // Names enter the SQL without quotes, so a space, a quote or a non-ASCII byte is refused rather
  // than escaped.
  for (char c : name) {
    if (!IsWordChar(c) || static_cast<unsigned char>(c) >= 0x80) {
      throw DatabaseError("cannot write the column \"" + name + "\": unusual name");
    }
  }
  return name;
}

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
      // The comma keeps the keys apart: columns 1 and 2 give "1,2,", column 12 gives "12,".
      signature += std::to_string(i) + ",";
    }
    auto& statement = inserts_[signature];
    // The entry stays null when a name is refused or Prepare throws, so the next row with these
    // columns builds the statement again.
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
        // The position is the count of names so far, from 0, and matches the Bind loop below: with
        // columns 0 and 2 set, column 2 has position 1.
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
    // With nothing to set, the SET list would be empty and the SQL invalid, so no statement is
    // sent.
    if (set.empty()) return;
    sql += " WHERE ID = " + session_.Placeholder(static_cast<int>(names.size()), "ID");
    names.push_back("ID");
    auto statement = session_.Prepare(sql, names);
    for (size_t i = 0; i < set.size(); ++i) {
      statement->Bind(static_cast<int>(i), values[static_cast<size_t>(set[i])]->value());
    }
    // The key follows the set columns: two of them bind at 0 and 1, the key at 2.
    statement->Bind(static_cast<int>(set.size()), key);
    statement->Execute();
  }

 private:
  // Held by reference, so the session must outlive this writer.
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
      // Quoted text is skipped whole, so a FROM inside it does not count; an unclosed quote skips
      // to the end and leads to the error below.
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
      // Each part replaces the one before: FROM [dbo].[Orders] leaves "Orders" here, while
      // `spelled` becomes "[dbo].[Orders]".
      table.bare = part;
      if (pos < sql.size() && sql[pos] == '.') {
        ++pos;
        continue;
      }
      break;
    }
    // This leaves the outer loop: after "FROM (" the search does not go on to a FROM inside the
    // parentheses.
    if (table.bare.empty()) break;
    table.spelled = sql.substr(name_start, pos - name_start);
    return table;
  }
  throw DatabaseError("cannot write rows: the statement names no table after FROM");
}

void RowWriter::ToStoredForm(size_t /*slot*/, Value* /*value*/, std::string* /*storage*/) const {}

void RowWriter::InsertRow(const RowBatch& batch, size_t row) {
  // The row reaches only to the highest column used: layout {2, -1, 0} gives three values, with
  // slot 0 going to column 2, slot 1 skipped and column 1 left unset. An empty layout gives no
  // values, which Insert turns into DEFAULT VALUES.
  const int last = layout_.empty() ? -1 : *std::max_element(layout_.begin(), layout_.end());
  RowValues values(static_cast<size_t>(last + 1));
  Value value;
  for (size_t slot = 0; slot < layout_.size(); ++slot) {
    if (layout_[slot] >= 0 && batch.Get(row, layout_.size(), slot, &value)) {
      values[static_cast<size_t>(layout_[slot])].emplace(value);
    }
  }
  Insert(values);
}

std::unique_ptr<RowWriter> Session::MakeRowWriter(const SelectedTable& table,
                                                  const std::vector<ColumnInfo>& columns) {
  return std::make_unique<ServerRowWriter>(*this, table, columns);
}

}  // namespace brixa
