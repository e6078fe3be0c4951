/*
 * Writes batch rows into a table through a session's prepared statements, and supplies defaults
 * for the TableWriter base. For each row the writer lists the slots that hold a value, finds or
 * builds a statement for exactly those columns, binds the slots and executes it. Inserts share a
 * cache of statements, while an update prepares its own. The ascending slot list ties the SQL
 * text, the parameter names and the bound values together, so all three must come from the same
 * list.
 */
#include "db/table_writer.h"

#include <map>

#include "db/backend.h"
#include "db/row_batch.h"
#include "util/error.h"

namespace brixa {

void TableWriter::FillHeldBack(const Value&, size_t, ValueReader&) {
  throw DatabaseError("this table writer takes no value held back");
}

namespace {

bool IsPlainNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#';
}

class StatementTableWriter final : public TableWriter {
 public:
  StatementTableWriter(Session& session, const std::string& table,
                       const std::vector<std::string>& columns)
      : TableWriter(columns.size()),
        session_(session),
        table_(session.QuoteTableName(table)),
        columns_(columns) {}

  // One prepared INSERT per set of present slots, reused.
  void Insert(const RowBatch& batch, size_t row) override {
    // Counted before anything can throw, so a failed row takes a number too and later positions
    // stay right.
    const int64_t position = rows_given_++;
    try {
      std::vector<size_t> present = PresentSlots(batch, row);
      std::string signature;
      // The comma keeps the keys distinct: slots 1 and 12 give "1,12,", slots 11 and 2 could not
      // give the same.
      for (size_t slot : present) signature += std::to_string(slot) + ",";
      std::unique_ptr<Statement>& statement = inserts_[signature];
      // If preparing throws, the null entry stays in the map and the next row with these slots
      // tries again.
      if (statement == nullptr) statement = PrepareInsert(present);
      BindSlots(*statement, batch, row, present);
      statement->Execute();
    } catch (const DatabaseError&) {
      failed_row_ = position;
      throw;
    }
  }

  int64_t FailedRow() const override { return failed_row_; }

  void Update(const RowBatch& batch, size_t row, const Value& key) override {
    std::vector<size_t> present = PresentSlots(batch, row);
    // With no slot present the SET list would be empty, which is not valid SQL.
    if (present.empty()) return;
    std::string sql = "UPDATE " + table_ + " SET ";
    std::vector<std::string> names;
    for (size_t slot : present) {
      const std::string& name = CheckedServerName(columns_[slot]);
      if (!names.empty()) sql += ", ";
      sql += name + " = " + session_.Placeholder(static_cast<int>(names.size()), name);
      names.push_back(name);
    }
    sql += " WHERE ID = " + session_.Placeholder(static_cast<int>(names.size()), "ID");
    names.push_back("ID");
    std::unique_ptr<Statement> statement = session_.Prepare(sql, names);
    BindSlots(*statement, batch, row, present);
    // The key follows the slots: with two present they are parameters 0 and 1, and the key is
    // parameter 2, matching "ID" as the last name.
    statement->Bind(static_cast<int>(present.size()), key);
    statement->Execute();
  }

 private:
  std::vector<size_t> PresentSlots(const RowBatch& batch, size_t row) const {
    std::vector<size_t> present;
    for (size_t slot = 0; slot < slots(); ++slot) {
      if (batch.At(row, slots(), slot).present) present.push_back(slot);
    }
    return present;
  }

  std::unique_ptr<Statement> PrepareInsert(const std::vector<size_t>& present) {
    // An INSERT cannot have an empty column list in standard SQL, so a row without values gets
    // this form.
    if (present.empty()) return session_.Prepare("INSERT INTO " + table_ + " DEFAULT VALUES", {});
    std::string names_sql;
    std::string values_sql;
    std::vector<std::string> names;
    for (size_t slot : present) {
      // The name goes into the SQL text unquoted, so it has to pass the check first.
      const std::string& name = CheckedServerName(columns_[slot]);
      if (!names.empty()) {
        names_sql += ", ";
        values_sql += ", ";
      }
      values_sql += session_.Placeholder(static_cast<int>(names.size()), name);
      names_sql += name;
      names.push_back(name);
    }
    return session_.Prepare(
        "INSERT INTO " + table_ + " (" + names_sql + ") VALUES (" + values_sql + ")", names);
  }

  void BindSlots(Statement& statement, const RowBatch& batch, size_t row,
                 const std::vector<size_t>& present) const {
    for (size_t i = 0; i < present.size(); ++i) {
      // `i` is the parameter's position and `present[i]` the slot: with slots 0 and 3 present,
      // slot 3 is bound to parameter 1.
      statement.Bind(static_cast<int>(i), batch.ValueOf(batch.At(row, slots(), present[i])));
    }
  }

  // Held by reference, so the session must outlive this writer.
  Session& session_;
  std::string table_;
  std::vector<std::string> columns_;
  std::map<std::string, std::unique_ptr<Statement>> inserts_;
  int64_t rows_given_ = 0;
  // Keeps the latest failed insert's position; a later success does not reset it, and Update does
  // not set it.
  int64_t failed_row_ = -1;
};

}  // namespace

const std::string& CheckedServerName(const std::string& name) {
  if (name.empty()) throw DatabaseError("empty column name");
  for (char c : name) {
    if (!IsPlainNameChar(c)) {
      throw DatabaseError("cannot write the column \"" + name + "\": unusual name");
    }
  }
  // Returns the argument itself, so the reference is valid only as long as the caller's string.
  return name;
}

bool TableWriter::EverySlotPresent(const RowBatch& batch, size_t row) const {
  for (size_t slot = 0; slot < slots_; ++slot) {
    if (!batch.At(row, slots_, slot).present) return false;
  }
  return true;
}

std::shared_ptr<const StoredForms> TableWriter::Forms() const {
  // One shared object serves every writer that does not override Forms, which works because
  // StoredForms has no state.
  static const std::shared_ptr<const StoredForms> kAsTheyAre = std::make_shared<StoredForms>();
  return kAsTheyAre;
}

std::unique_ptr<TableWriter> MakeStatementTableWriter(Session& session, const std::string& table,
                                                      const std::vector<std::string>& columns) {
  return std::make_unique<StatementTableWriter>(session, table, columns);
}

}  // namespace brixa
