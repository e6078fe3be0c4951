#include "engine/read_ahead.h"

#include <exception>
#include <string>
#include <utility>

#include "schema/guid.h"

namespace brixa {

namespace {

// The kind in which `forms` stores, in slot `slot`, a held-back value of
// `column`: a text or bytes, or kNull for a column whose values are
// neither.
Value::Kind HeldBackKind(const ColumnPlan& column, size_t slot, const StoredForms& forms) {
  Value probe;
  if (column.transfer == Transfer::kText) {
    probe = Value::Text(std::string_view());
  } else if (column.transfer == Transfer::kBytes) {
    probe = Value::Bytes(std::string_view());
  } else {
    return Value::Kind::kNull;
  }
  std::string storage;
  forms.Apply(slot, &probe, &storage);
  const bool long_kind = probe.kind == Value::Kind::kText || probe.kind == Value::Kind::kBytes;
  return long_kind ? probe.kind : Value::Kind::kNull;
}

std::vector<Value::Kind> HeldBackKinds(const std::vector<ColumnPlan>& plan,
                                       const StoredForms& forms) {
  std::vector<Value::Kind> kinds;
  for (size_t slot = 0; slot < plan.size(); ++slot) {
    kinds.push_back(HeldBackKind(plan[slot], slot, forms));
  }
  return kinds;
}

}  // namespace

ReadAhead::ReadAhead(std::unique_ptr<Cursor> cursor, std::vector<ColumnPlan> plan,
                     std::shared_ptr<const StoredForms> forms)
    : cursor_(std::move(cursor)),
      plan_(std::move(plan)),
      forms_(std::move(forms)),
      held_back_kinds_(HeldBackKinds(plan_, *forms_)),
      counts_{0, std::vector<DateMisses>(plan_.size())},
      thread_([this] { Read(); }) {}


ReadAhead::~ReadAhead() {
  stop_ = true;
  queue_.Stop();
  // Only while the thread still reads: a cancel after the read ended could
  // hit the session's next command.
  if (reading_) cursor_->Interrupt();
  thread_.Join();
}

ReadCounts ReadAhead::Finish() {
  thread_.Join();
  if (queue_.error()) std::rethrow_exception(queue_.error());
  return std::move(counts_);
}

void ReadAhead::ReadRow(RowBatch* batch, std::string* transferred, std::string* stored) {
  for (size_t slot = 0; slot < plan_.size(); ++slot) {
    const ColumnPlan& column = plan_[slot];
    if (column.transfer == Transfer::kSkip) {
      batch->AddNothing();
      continue;
    }
    if (held_back_kinds_[slot] != Value::Kind::kNull) {
      const int64_t length = cursor_->HeldBackLength(column.source);
      if (length >= 0) {
        batch->AddHeldBack(held_back_kinds_[slot], static_cast<uint64_t>(length));
        continue;
      }
    }
    Value value = cursor_->Get(column.source);
    if (value.is_null()) {
      if (!TransfersNull(column)) {
        batch->AddNothing();
        continue;
      }
      if (column.transfer == Transfer::kIdGuid) {
        *transferred = NewGuidText();
        value = Value::Text(*transferred);
      }
    } else if (TransfersValue(column)) {
      TransferValue(column, &value, transferred, &counts_.misses[slot]);
    } else {
      batch->AddNothing();
      continue;
    }
    forms_->Apply(slot, &value, stored);
    batch->Add(value);
  }
  batch->EndRow();
}

// Whatever ends the reading ends the queue: the rows read completely before
// an error are handed over first, so that the writer gets as far as it
// would have reading them itself.
void ReadAhead::Read() {
  struct LeftCursor {
    std::atomic<bool>* reading;
    ~LeftCursor() { *reading = false; }
  } left{&reading_};
  RowBatch batch;
  try {
    batch = queue_.TakeEmpty();
    std::string transferred;
    std::string stored;
    while (!stop_ && cursor_->Fetch()) {
      ReadRow(&batch, &transferred, &stored);
      ++counts_.rows;
      if (batch.full()) {
        if (!queue_.Push(std::move(batch))) return;
        batch = queue_.TakeEmpty();
      }
    }
    if (batch.rows() > 0 && !queue_.Push(std::move(batch))) return;
    queue_.Finish(nullptr);
  } catch (...) {
    batch.DropPartialRow();
    if (batch.rows() > 0 && !queue_.Push(std::move(batch))) return;
    queue_.Finish(std::current_exception());
  }
}

}  // namespace brixa
