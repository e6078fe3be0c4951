/*
 * Writes rows into one table, gathering successive rows that fill the same columns into a block
 * sent in one run. Insert finds or prepares the statements for the row's set of columns, then
 * binds the row into the block or, if it cannot be held, runs it alone. Rows go out in the order
 * given: held ones are sent before a row with another set of columns, a row that goes alone, or an
 * update. Finish has to be called at the end, since the destructor does not send the rows still
 * held.
 */
#include "db/firebird/firebird_table_writer.h"

#include <utility>

#include "db/firebird/firebird_insert_block.h"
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

DatabaseError ReplacedId(const std::string& given, const std::string& got) {
  return DatabaseError("a trigger of the table gave the row with ID " + given + " the ID " + got +
                       "; a database whose triggers number rows that have an ID cannot be "
                       "restored into");
}

}  // namespace

// The prepared statements for one set of filled columns: single takes one row, block several. With
// no columns filled there is no block.
struct FirebirdTableWriter::Insertion {
  // Column indexes in ascending order; the column at place i is parameter i of single.
  std::vector<size_t> slots;
  std::unique_ptr<FirebirdStatement> single;
  int id_place = -1;  // of the ID among the slots, or -1
  std::unique_ptr<FirebirdInsertBlock> block;
};

FirebirdTableWriter::FirebirdTableWriter(Session& session,
                                         std::shared_ptr<FirebirdAttachment> attachment,
                                         const std::string& table,
                                         const std::vector<std::string>& columns)
    : TableWriter(columns.size()),
      attachment_(std::move(attachment)),
      quoted_table_(session.QuoteTableName(table)),
      columns_(columns),
      state_(session, table, columns) {
  for (size_t slot = 0; slot < columns_.size(); ++slot) {
    CheckedServerName(columns_[slot]);
    if (AsciiEqualIgnoreCase(columns_[slot], "ID")) id_slot_ = static_cast<int>(slot);
  }
}

FirebirdTableWriter::~FirebirdTableWriter() = default;

FirebirdTableWriter::Insertion& FirebirdTableWriter::InsertionFor(
    const std::vector<size_t>& present) {
  // Slots 0 and 2 give "0,2,"; the commas keep slots 1 and 2 apart from slot 12. The Insertion
  // itself lies behind a pointer, so held_in_ stays good when further ones are added.
  std::string signature;
  for (size_t slot : present) signature += std::to_string(slot) + ",";
  std::unique_ptr<Insertion>& insertion = insertions_[signature];
  if (insertion != nullptr) return *insertion;
  // Stored in insertions_ as the last step: if preparing throws, the entry stays null and the next
  // call builds it anew.
  auto made = std::make_unique<Insertion>();
  made->slots = present;
  std::vector<std::string> names;
  for (size_t i = 0; i < present.size(); ++i) {
    names.push_back(QuotedColumn(columns_[present[i]]));
    if (static_cast<int>(present[i]) == id_slot_) made->id_place = static_cast<int>(i);
  }
  std::string sql = "INSERT INTO " + quoted_table_;
  if (present.empty()) {
    sql += " DEFAULT VALUES";
  } else {
    std::string list;
    std::string values;
    for (const std::string& name : names) {
      list += (list.empty() ? "" : ", ") + name;
      values += values.empty() ? "?" : ", ?";
    }
    sql += " (" + list + ") VALUES (" + values + ")";
  }
  // The ID is asked back so that RunAlone can tell whether a trigger replaced it.
  if (made->id_place >= 0) sql += " RETURNING " + QuotedColumn(columns_[static_cast<size_t>(id_slot_)]);
  made->single = std::make_unique<FirebirdStatement>(attachment_, sql);
  if (!present.empty()) {
    made->block = FirebirdInsertBlock::Make(attachment_, quoted_table_, names,
                                            made->single->parameter_types(), made->id_place);
  }
  insertion = std::move(made);
  return *insertion;
}

// A held value is copied by Bind, so a row with a text or byte value over kMaxHeldValue goes
// alone, bound in place.
bool FirebirdTableWriter::Holdable(const RowBatch& batch, size_t row,
                                   const std::vector<size_t>& present) const {
  for (size_t slot : present) {
    const RowBatch::Slot& value = batch.At(row, slots(), slot);
    if (value.kind != Value::Kind::kNull && batch.ValueOf(value).has_text() &&
        batch.ValueOf(value).text.size() > kMaxHeldValue) {
      return false;
    }
  }
  return true;
}

void FirebirdTableWriter::Insert(const RowBatch& batch, size_t row) {
  state_.ThrowIfFailed();
  const int64_t place = state_.NextRow();
  std::vector<size_t> present;
  Insertion* insertion = nullptr;
  // Preparing the statement can fail too, so it is done under the row's place.
  state_.Failing(place, [&] {
    for (size_t slot = 0; slot < slots(); ++slot) {
      if (batch.At(row, slots(), slot).present) present.push_back(slot);
    }
    insertion = &InsertionFor(present);
  });
  // A block takes rows of one set of columns, so rows held for another set go out first.
  if (held_in_ != nullptr && held_in_ != insertion) SendHeldAlone();
  if (insertion->block == nullptr || !Holdable(batch, row, present)) {
    // The held rows came earlier and must reach the server before this one.
    SendHeldAlone();
    state_.Failing(place, [&] {
      for (size_t i = 0; i < insertion->slots.size(); ++i) {
        insertion->single->BindInPlace(static_cast<int>(i),
                                       batch.ValueOf(batch.At(row, slots(), insertion->slots[i])));
      }
      RunAlone(*insertion, insertion->id_place >= 0
                               ? batch.ValueOf(batch.At(row, slots(), static_cast<size_t>(id_slot_)))
                               : Value::Null());
    });
    return;
  }
  FirebirdInsertBlock& block = *insertion->block;
  // Parameters lie row after row: with 3 columns and 2 rows held, the new row starts at parameter
  // 6. Bind copies the values because the block may be sent long after this call, when the batch
  // has changed.
  const size_t first = held_places_.size() * block.columns();
  for (size_t i = 0; i < insertion->slots.size(); ++i) {
    block.statement().Bind(static_cast<int>(first + i),
                           batch.ValueOf(batch.At(row, slots(), insertion->slots[i])));
  }
  held_in_ = insertion;
  held_places_.push_back(place);
  if (held_places_.size() == block.rows()) SendBlock();
}

void FirebirdTableWriter::RunAlone(Insertion& insertion, const Value& given) {
  insertion.single->Run();
  // A row given no ID, or a null one, may be numbered by the database, so there is nothing to
  // compare.
  if (insertion.id_place < 0 || given.is_null()) return;
  std::string scratch;
  const std::string got =
      ValueAsText(FirebirdColumnValue(insertion.single->output().var(0), &scratch));
  if (got != ValueAsText(given)) throw ReplacedId(ValueAsText(given), got);
}

void FirebirdTableWriter::SendBlock() {
  FirebirdInsertBlock& block = *held_in_->block;
  std::string got;
  int replaced = -1;
  try {
    replaced = block.Run(&got);
  } catch (const DatabaseError&) {
    // None of the block's rows stayed: one at a time, the row the server
    // refuses is named. Rows that all go alone stay.
    SendHeldAlone();
    return;
  }
  if (replaced >= 0) {
    // With 3 columns, replaced row 2 and the ID at place 1, the given ID is parameter 2 * 3 + 1 =
    // 7.
    const Value& given = block.statement().Bound(
        static_cast<int>(static_cast<size_t>(replaced) * block.columns() +
                         static_cast<size_t>(held_in_->id_place)));
    throw state_.Fail(ReplacedId(ValueAsText(given), got),
                      held_places_[static_cast<size_t>(replaced)]);
  }
  held_in_ = nullptr;
  held_places_.clear();
}

void FirebirdTableWriter::SendHeldAlone() {
  // Callers need not ask first whether rows are held.
  if (held_in_ == nullptr) return;
  Insertion& insertion = *held_in_;
  FirebirdStatement& held = insertion.block->statement();
  const size_t columns = insertion.slots.size();
  for (size_t r = 0; r < held_places_.size(); ++r) {
    state_.Failing(held_places_[r], [&] {
      for (size_t i = 0; i < columns; ++i) {
        // Bound without another copy: the block's statement keeps its values while the loop runs,
        // as nothing binds to it here.
        insertion.single->BindInPlace(static_cast<int>(i),
                                      held.Bound(static_cast<int>(r * columns + i)));
      }
      RunAlone(insertion, insertion.id_place >= 0
                              ? held.Bound(static_cast<int>(
                                    r * columns + static_cast<size_t>(insertion.id_place)))
                              : Value::Null());
    });
  }
  held_in_ = nullptr;
  held_places_.clear();
}

void FirebirdTableWriter::Update(const RowBatch& batch, size_t row, const Value& key) {
  // The row to update may be among those still held.
  Finish();
  state_.Statements().Update(batch, row, key);
}

void FirebirdTableWriter::Finish() {
  state_.ThrowIfFailed();
  // A block is sent when full, so a remainder smaller than block.rows() goes row by row.
  SendHeldAlone();
}

}  // namespace brixa
