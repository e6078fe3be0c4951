/*
 * Builds a select list that gives long values up for their lengths, reads such a result, and
 * fetches one long value in pieces. HoldingBackSelectList fills a vector that maps the table's
 * columns to their length columns. The same vector has to reach MakeHoldingBackCursor, whose
 * cursor uses its size to hide the added columns and its entries to tell a held-back value from an
 * ordinary one. The slice reader stands apart from both: it executes its statement once per piece
 * and moves the position on in between.
 */
#include "db/held_back.h"

#include <algorithm>
#include <utility>

#include "util/error.h"

namespace brixa {

namespace {

class HoldingBackCursor final : public Cursor {
 public:
  // `select` (may be null) is the statement that `rows` reads.
  HoldingBackCursor(std::unique_ptr<Statement> select, std::unique_ptr<Cursor> rows,
                    std::vector<int> length_columns)
      : select_(std::move(select)), rows_(std::move(rows)),
        length_columns_(std::move(length_columns)) {
    // The length columns follow the table's own, so cutting the list at length_columns_.size()
    // hides them; min keeps the copy in range when the result has fewer columns.
    const std::vector<ColumnInfo>& all = rows_->Columns();
    columns_.assign(all.begin(),
                    all.begin() + static_cast<std::ptrdiff_t>(
                                      std::min(all.size(), length_columns_.size())));
  }

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  bool Fetch() override { return rows_->Fetch(); }
  Value Get(int index) override {
    // Decided by the length column, not by the value, which under kCutByServer arrives cut short
    // rather than NULL.
    if (HeldBack(index)) return Value::Null();
    return rows_->Get(index);
  }
  void Interrupt() override { rows_->Interrupt(); }

  int64_t HeldBackLength(int index) override {
    // -1 also answers for a value that is NULL in the table: its length is NULL, the CASE
    // comparison does not hold, and the length column is NULL as well.
    if (!HeldBack(index)) return -1;
    return ValueAsInteger(rows_->Get(length_columns_[static_cast<size_t>(index)]));
  }

 private:
  // Whether the value of column `index` in the current row is held back:
  // its length column is not NULL.
  bool HeldBack(int index) {
    if (index < 0 || static_cast<size_t>(index) >= length_columns_.size()) return false;
    const int length_column = length_columns_[static_cast<size_t>(index)];
    return length_column >= 0 && !rows_->Get(length_column).is_null();
  }

  // Members are destroyed in reverse order of declaration, so this one has to stay ahead of rows_.
  std::unique_ptr<Statement> select_;  // outlives rows_
  std::unique_ptr<Cursor> rows_;
  std::vector<int> length_columns_;
  std::vector<ColumnInfo> columns_;
};

class SliceReader final : public ValueReader {
 public:
  SliceReader(std::unique_ptr<Statement> slice, const Value& id, int64_t slice_length,
              SliceParameters parameters)
      : slice_(std::move(slice)), id_(id), slice_length_(slice_length), parameters_(parameters) {}

  // With slices of 4, a value of 10 characters is asked for at positions 1, 5, 9 and 13; the
  // fourth slice is empty and gives false. A value thus costs one execution more than it has
  // pieces.
  bool ReadPiece(std::string* piece) override {
    piece->clear();
    if (ended_) return false;
    slice_->Bind(parameters_.id, id_.value());
    slice_->Bind(parameters_.position, Value::Integer(position_));
    slice_->Bind(parameters_.length, Value::Integer(slice_length_));
    std::unique_ptr<Cursor> rows = slice_->Open();
    if (rows->Fetch()) {
      // Copied out before the second Fetch moves the cursor off this row. A slice without text
      // leaves the piece empty and ends the value, as a missing row does.
      const Value value = rows->Get(0);
      if (value.has_text()) piece->assign(value.text.data(), value.text.size());
      if (rows->Fetch()) {
        throw DatabaseError("more than one row has the ID " + ValueAsText(id_.value()));
      }
    }
    position_ += slice_length_;
    // A slice shorter than asked for in bytes may still be a text's full
    // slice of characters: only an empty one ends the value.
    ended_ = piece->empty();
    return !ended_;
  }

 private:
  std::unique_ptr<Statement> slice_;
  OwnedValue id_;
  int64_t slice_length_;
  SliceParameters parameters_;
  int64_t position_ = 1;
  bool ended_ = false;
};

}  // namespace

std::string HoldingBackSelectList(const std::vector<std::string>& quoted,
                                  const std::vector<bool>& may_hold_back,
                                  const std::function<std::string(size_t)>& length,
                                  size_t limit, std::vector<int>* length_columns,
                                  LongValueInSelect in_select) {
  const std::string bound = std::to_string(limit);
  std::string list;
  std::string lengths;
  // Length columns are numbered from the end of the table's own. For columns a and b where b may
  // be held back, the list is a, b's CASE, b's length CASE, and length_columns becomes {-1, 2}.
  int next = static_cast<int>(quoted.size());
  length_columns->assign(quoted.size(), -1);
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (!list.empty()) list += ", ";
    if (!may_hold_back[i]) {
      list += quoted[i];
      continue;
    }
    const std::string bytes = length(i);
    if (in_select == LongValueInSelect::kNullByCase) {
      list += "CASE WHEN " + bytes + " <= " + bound + " THEN " + quoted[i] + " END AS " + quoted[i];
    } else {
      list += quoted[i];
    }
    // The leading comma needs no check: the column itself is already in list.
    lengths += ", CASE WHEN " + bytes + " > " + bound + " THEN " + bytes + " END";
    (*length_columns)[i] = next++;
  }
  return list + lengths;
}

std::unique_ptr<Cursor> MakeHoldingBackCursor(std::unique_ptr<Cursor> rows,
                                              std::vector<int> length_columns) {
  return std::make_unique<HoldingBackCursor>(nullptr, std::move(rows), std::move(length_columns));
}

std::unique_ptr<Cursor> MakeHoldingBackCursor(std::unique_ptr<Statement> select,
                                              std::vector<int> length_columns) {
  // Moving select afterwards hands over the pointer and leaves the statement at its address, so
  // the open cursor stays valid.
  std::unique_ptr<Cursor> rows = select->Open();
  return std::make_unique<HoldingBackCursor>(std::move(select), std::move(rows),
                                             std::move(length_columns));
}

std::unique_ptr<ValueReader> MakeSliceReader(std::unique_ptr<Statement> slice, const Value& id,
                                             int64_t slice_length, SliceParameters parameters) {
  return std::make_unique<SliceReader>(std::move(slice), id, slice_length, parameters);
}

}  // namespace brixa
