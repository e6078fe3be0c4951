// Rows on their way from a cursor to a table writer (db/table_writer.h):
// the one container of the row path, whichever way the rows go. Each row
// has the same number of slots, one per column written: either a value, or
// nothing (the column keeps its default). Texts, bytes and decimal texts
// are copied into the batch, so a batch outlives the row it was read from;
// a value enters the batch in the form the writer stores it in. A value
// held back (Session::ReadTableHoldingBack) enters as its kind and length
// only: the writer reserves its room, and its bytes follow once the table's
// rows are written (TableWriter::FillHeldBack), never through a batch.
#ifndef BRIXA_DB_ROW_BATCH_H_
#define BRIXA_DB_ROW_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/value.h"

namespace brixa {

class RowBatch {
 public:
  // A batch is full once it holds this many rows, or this many bytes of
  // text: small enough to keep reading and writing in step, large enough
  // that handing it over costs nothing per row.
  static constexpr size_t kMaxRows = 512;
  static constexpr size_t kMaxBytes = 256 * 1024;

  RowBatch() = default;
  // A batch moved from is empty.
  RowBatch(RowBatch&& other) noexcept { *this = std::move(other); }
  RowBatch& operator=(RowBatch&& other) noexcept;

  // The next slot of the row being read: `value` (its text copied), or
  // nothing.
  void Add(const Value& value);
  void AddNothing();
  // A text or bytes (`kind`) of `length` bytes, held back.
  void AddHeldBack(Value::Kind kind, uint64_t length);
  // The row being read is complete / is dropped (its slots are forgotten).
  void EndRow();
  void DropPartialRow();

  size_t rows() const { return rows_; }
  size_t bytes() const { return bytes_.size(); }
  bool full() const { return rows_ >= kMaxRows || bytes_.size() >= kMaxBytes; }

  // A slot in 24 bytes: a table of narrow rows is mostly slots. A slot
  // held back is present, of kind kText or kBytes, with its length in
  // text.length and no bytes in the batch.
  struct Slot {
    bool present = false;
    bool held_back = false;
    Value::Kind kind = Value::Kind::kNull;
    union {
      int64_t integer;
      double real;
      struct {
        size_t offset;  // in the batch's bytes
        size_t length;
      } text;
      struct {
        int32_t year;
        int16_t millisecond;
        int8_t month, day, hour, minute, second;
      } date;
    };
  };
  const Slot& At(size_t row, size_t slots_per_row, size_t slot) const {
    return slots_[row * slots_per_row + slot];
  }
  // The text, bytes or decimal text of a slot of this batch.
  std::string_view TextOf(const Slot& slot) const {
    return std::string_view(bytes_.data() + slot.text.offset, slot.text.length);
  }
  // Where the batch's held-back values are, in the order they were added.
  struct HeldBackPlace {
    size_t row;
    size_t slot;
  };
  const std::vector<HeldBackPlace>& held_back() const { return held_back_; }

  // The value of a present slot of this batch, viewing the batch's memory
  // (valid until the batch is cleared or changed). Inline: a writer makes
  // one of every slot it binds.
  Value ValueOf(const Slot& slot) const;

  // Empties the batch for reuse; gives back memory that an unusually large
  // value made it take.
  void Clear();

 private:
  // Makes room for `length` more bytes: as std::string does for a batch of
  // short values; for a long one, just what it needs and a row more.
  void MakeRoom(size_t length);

  std::vector<Slot> slots_;
  std::string bytes_;
  std::vector<HeldBackPlace> held_back_;
  size_t rows_ = 0;
  size_t complete_slots_ = 0;  // slots of the complete rows
  size_t complete_bytes_ = 0;
  size_t complete_held_back_ = 0;
};

inline Value RowBatch::ValueOf(const Slot& slot) const {
  Value value;
  value.kind = slot.kind;
  switch (slot.kind) {
    case Value::Kind::kNull:
      break;
    case Value::Kind::kInteger:
      value.integer = slot.integer;
      break;
    case Value::Kind::kFloat:
      value.real = slot.real;
      break;
    case Value::Kind::kText:
    case Value::Kind::kBytes:
    case Value::Kind::kDecimal:
      value.text = TextOf(slot);
      break;
    case Value::Kind::kDateTime:
      value.date_time = {slot.date.year,   slot.date.month,  slot.date.day,
                         slot.date.hour,   slot.date.minute, slot.date.second,
                         slot.date.millisecond};
      break;
  }
  return value;
}

}  // namespace brixa

#endif  // BRIXA_DB_ROW_BATCH_H_
