#include "db/firebird/firebird_table_writer.h"

#include <utility>

#include "db/firebird/firebird_statement.h"
#include "db/firebird/firebird_types.h"
#include "db/row_batch.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

// A column's name as a dialect 3 statement names it: upper case in double
// quotes, as unquoted names are kept, so that a name that is also a word
// of Firebird's ("Current") stays a name.
std::string QuotedColumn(const std::string& column) {
  return "\"" + AsciiUpper(CheckedServerName(column)) + "\"";
}

}  // namespace

// One prepared INSERT and the slots it binds, in order.
struct FirebirdTableWriter::Insertion {
  std::unique_ptr<FirebirdStatement> statement;
  std::vector<size_t> slots;
  bool returns_id = false;
};

FirebirdTableWriter::FirebirdTableWriter(Session& session,
                                         std::shared_ptr<FirebirdAttachment> attachment,
                                         const std::string& table,
                                         const std::vector<std::string>& columns)
    : TableWriter(columns.size()),
      session_(session),
      attachment_(std::move(attachment)),
      table_(table),
      quoted_table_(session.QuoteTableName(table)),
      columns_(columns) {
  for (size_t slot = 0; slot < columns_.size(); ++slot) {
    CheckedServerName(columns_[slot]);
    if (AsciiEqualIgnoreCase(columns_[slot], "ID")) id_slot_ = static_cast<int>(slot);
  }
}

FirebirdTableWriter::~FirebirdTableWriter() = default;

FirebirdTableWriter::Insertion& FirebirdTableWriter::InsertionFor(
    const std::vector<size_t>& present) {
  std::string signature;
  for (size_t slot : present) signature += std::to_string(slot) + ",";
  std::unique_ptr<Insertion>& insertion = insertions_[signature];
  if (insertion != nullptr) return *insertion;
  auto made = std::make_unique<Insertion>();
  made->slots = present;
  std::string sql = "INSERT INTO " + quoted_table_;
  if (present.empty()) {
    sql += " DEFAULT VALUES";
  } else {
    std::string names;
    std::string values;
    for (size_t slot : present) {
      if (!names.empty()) {
        names += ", ";
        values += ", ";
      }
      names += QuotedColumn(columns_[slot]);
      values += "?";
      if (static_cast<int>(slot) == id_slot_) made->returns_id = true;
    }
    sql += " (" + names + ") VALUES (" + values + ")";
  }
  if (made->returns_id) sql += " RETURNING " + QuotedColumn(columns_[static_cast<size_t>(id_slot_)]);
  made->statement = std::make_unique<FirebirdStatement>(attachment_, sql);
  insertion = std::move(made);
  return *insertion;
}

void FirebirdTableWriter::Insert(const RowBatch& batch, size_t row) {
  const int64_t position = rows_given_++;
  try {
    std::vector<size_t> present;
    for (size_t slot = 0; slot < slots(); ++slot) {
      if (batch.At(row, slots(), slot).present) present.push_back(slot);
    }
    Insertion& insertion = InsertionFor(present);
    for (size_t i = 0; i < insertion.slots.size(); ++i) {
      insertion.statement->BindInPlace(static_cast<int>(i),
                                       batch.ValueOf(batch.At(row, slots(), insertion.slots[i])));
    }
    insertion.statement->Run();
    if (!insertion.returns_id) return;
    const Value given = batch.ValueOf(batch.At(row, slots(), static_cast<size_t>(id_slot_)));
    if (given.is_null()) return;
    std::string scratch;
    const std::string got =
        ValueAsText(FirebirdColumnValue(insertion.statement->output().var(0), &scratch));
    if (got != ValueAsText(given)) {
      throw DatabaseError("a trigger of the table gave the row with ID " + ValueAsText(given) +
                          " the ID " + got +
                          "; a database whose triggers number rows that have an ID cannot be "
                          "restored into");
    }
  } catch (const DatabaseError&) {
    failed_row_ = position;
    throw;
  }
}

void FirebirdTableWriter::Update(const RowBatch& batch, size_t row, const Value& key) {
  if (updates_ == nullptr) updates_ = MakeStatementTableWriter(session_, table_, columns_);
  updates_->Update(batch, row, key);
}

}  // namespace brixa
