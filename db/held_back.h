// What the drivers that hold values back by SQL share (Session::
// ReadTableHoldingBack, Session::ReadHeldBack): a table's SELECT in which
// each long text or byte value gives way to NULL and its length in bytes
// travels in a column added after the table's own, the cursor that reads
// such a SELECT as if it were the table's, and the reader of a held-back
// value in slices by the row's ID, each slice a statement of its own in
// the session's read snapshot. The dialect's spelling (its length function,
// its substring, quoting) comes from the driver.
#ifndef BRIXA_DB_HELD_BACK_H_
#define BRIXA_DB_HELD_BACK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/owned_value.h"
#include "db/value_reader.h"

namespace brixa {

// How a long value gives way in a table's SELECT.
enum class LongValueInSelect {
  // "CASE WHEN length <= limit THEN name END": the server sends NULL.
  kNullByCase,
  // The column as it is: a dialect that takes no long value as a CASE
  // result has the server cut it short (Sybase's TEXTSIZE), and the cursor
  // gives NULL for it.
  kCutByServer,
};

// The select list of a table read holding back: for each column i, its
// quoted name quoted[i], or, where may_hold_back[i], the column as `in_select`
// says, under its own name; then, for each such column, the column "CASE
// WHEN length > limit THEN length END". `length(i)` is the dialect's
// expression of the length in bytes of a value of column i.
// `length_columns` gets, per column, the index of its length column in the
// select list, or -1.
std::string HoldingBackSelectList(const std::vector<std::string>& quoted,
                                  const std::vector<bool>& may_hold_back,
                                  const std::function<std::string(size_t)>& length,
                                  size_t limit, std::vector<int>* length_columns,
                                  LongValueInSelect in_select = LongValueInSelect::kNullByCase);

// A cursor over `rows`, a result with the select list above, that shows
// only the table's columns (the first length_columns.size()), gives the
// held-back values' lengths (Cursor::HeldBackLength) from their length
// columns and NULL for a held-back value, whatever the server sent there.
std::unique_ptr<Cursor> MakeHoldingBackCursor(std::unique_ptr<Cursor> rows,
                                              std::vector<int> length_columns);
// The same over the rows of `select` (opened here), which the cursor keeps.
std::unique_ptr<Cursor> MakeHoldingBackCursor(std::unique_ptr<Statement> select,
                                              std::vector<int> length_columns);

// The parameters of a slice statement (below), by their 0-based index.
struct SliceParameters {
  int id = 0;
  int position = 1;
  int length = 2;
};

// The reader of one held-back value through `slice`, a statement of the
// value's session with three parameters (`parameters` says which is
// which): the row's ID (`id`, copied), the 1-based position of a slice's
// first character (a text's) or byte, and its length in characters or
// bytes; it gives one row holding the slice,
// empty (or no row) past the value's end. Slices of `slice_length` are
// read one after the other. The statement refers to its session, which
// must outlive the reader.
std::unique_ptr<ValueReader> MakeSliceReader(std::unique_ptr<Statement> slice, const Value& id,
                                             int64_t slice_length,
                                             SliceParameters parameters = SliceParameters());

}  // namespace brixa

#endif  // BRIXA_DB_HELD_BACK_H_
