#include "engine/read_ahead.h"

#include <exception>
#include <string>
#include <utility>

#include "schema/guid.h"

namespace brixa {

ReadAhead::ReadAhead(std::unique_ptr<Cursor> cursor, std::vector<ColumnPlan> plan,
                     std::shared_ptr<const StoredForms> forms)
    : cursor_(std::move(cursor)),
      plan_(std::move(plan)),
      forms_(std::move(forms)),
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
