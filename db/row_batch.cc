/*
 * Collects rows as one flat run of slots, with their texts end to end in a single string. Slots
 * refer to that string by offset, so it may grow and move without breaking them. EndRow marks the
 * sizes reached as complete, and DropPartialRow cuts back to those marks. Row lengths are not
 * stored: At multiplies by the slots per row, so every row must add the same number.
 */
#include "db/row_batch.h"

namespace brixa {

RowBatch& RowBatch::operator=(RowBatch&& other) noexcept {
  if (this == &other) return *this;
  slots_ = std::move(other.slots_);
  bytes_ = std::move(other.bytes_);
  held_back_ = std::move(other.held_back_);
  rows_ = std::exchange(other.rows_, 0);
  complete_slots_ = std::exchange(other.complete_slots_, 0);
  complete_bytes_ = std::exchange(other.complete_bytes_, 0);
  complete_held_back_ = std::exchange(other.complete_held_back_, 0);
  // A moved-from container has unspecified contents, so each is cleared to match the zeroed
  // counts.
  other.slots_.clear();
  other.bytes_.clear();
  other.held_back_.clear();
  return *this;
}

void RowBatch::Add(const Value& value) {
  Slot& slot = slots_.emplace_back();
  slot.present = true;
  slot.kind = value.kind;
  switch (value.kind) {
    case Value::Kind::kNull:
      slot.integer = 0;
      break;
    case Value::Kind::kInteger:
      slot.integer = value.integer;
      break;
    case Value::Kind::kFloat:
      slot.real = value.real;
      break;
    case Value::Kind::kText:
    case Value::Kind::kBytes:
    case Value::Kind::kDecimal:
      // Taken before the append: with 10 bytes held, a text of 5 gets offset 10 and the next one
      // 15.
      slot.text.offset = bytes_.size();
      slot.text.length = value.text.size();
      MakeRoom(value.text.size());
      bytes_.append(value.text);
      break;
    case Value::Kind::kDateTime: {
      const DateTime& d = value.date_time;
      slot.date = {d.year,
                   static_cast<int16_t>(d.millisecond),
                   static_cast<int8_t>(d.month),
                   static_cast<int8_t>(d.day),
                   static_cast<int8_t>(d.hour),
                   static_cast<int8_t>(d.minute),
                   static_cast<int8_t>(d.second)};
      break;
    }
  }
}

void RowBatch::AddNothing() { slots_.emplace_back(); }

void RowBatch::AddHeldBack(Value::Kind kind, uint64_t length) {
  // Noted before the slot is added, so the difference is its index in the row: after two rows of
  // three slots and one slot more, 7 - 6 gives row 2, slot 1.
  held_back_.push_back({rows_, slots_.size() - complete_slots_});
  Slot& slot = slots_.emplace_back();
  slot.present = true;
  slot.held_back = true;
  slot.kind = kind;
  slot.text.offset = 0;
  slot.text.length = static_cast<size_t>(length);
}

void RowBatch::EndRow() {
  ++rows_;
  complete_slots_ = slots_.size();
  complete_bytes_ = bytes_.size();
  complete_held_back_ = held_back_.size();
}

void RowBatch::DropPartialRow() {
  slots_.resize(complete_slots_);
  bytes_.resize(complete_bytes_);
  held_back_.resize(complete_held_back_);
}

void RowBatch::MakeRoom(size_t length) {
  const size_t needed = bytes_.size() + length;
  // With 200 KB held, a text of 1024 KB needs 1224 KB, above the 512 KB limit, so 1480 KB is
  // reserved.
  if (needed <= bytes_.capacity() || needed <= 2 * kMaxBytes) return;
  // Doubling would hold a long value's bytes three times at once (the old
  // buffer, and the new one twice its size) and keep room for a second.
  // The batch is full once it passes kMaxBytes: what may still follow is
  // the rest of this row.
  bytes_.reserve(needed + kMaxBytes);
}

void RowBatch::Clear() {
  slots_.clear();
  rows_ = 0;
  complete_slots_ = 0;
  complete_bytes_ = 0;
  held_back_.clear();
  complete_held_back_ = 0;
  // Clearing a string keeps its capacity, so a buffer above 1 MB is swapped away instead.
  if (bytes_.capacity() > 4 * kMaxBytes) {
    std::string().swap(bytes_);
  } else {
    bytes_.clear();
  }
}

}  // namespace brixa
