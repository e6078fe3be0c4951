/*
 * Passes row batches from a reading thread to a writing thread under one mutex and one condition
 * variable. Push waits for room and Pop for a batch or the end; a change to the queue or its flags
 * wakes the waiters to test again. Written batches return through spare_.
 */
#include "engine/batch_queue.h"

#include <utility>

namespace brixa {

RowBatch BatchQueue::TakeEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.empty()) return RowBatch();
  RowBatch batch = std::move(spare_.back());
  spare_.pop_back();
  return batch;
}

bool BatchQueue::Admits(const RowBatch& batch) const {
  // Without this a batch larger than kMaxQueuedBytes would wait forever.
  if (queued_.empty()) return true;
  return queued_.size() < kMaxQueuedBatches &&
         queued_bytes_ + batch.bytes() <= kMaxQueuedBytes;
}

bool BatchQueue::Push(RowBatch batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || Admits(batch); });
  if (stopped_) return false;
  // Counted before the move, which may leave the batch empty; Pop subtracts the amount again.
  queued_bytes_ += batch.bytes();
  queued_.push_back(std::move(batch));
  changed_.notify_all();
  return true;
}

void BatchQueue::Finish(std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  error_ = std::move(error);
  changed_.notify_all();
}

bool BatchQueue::Pop(RowBatch* batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !queued_.empty() || finished_; });
  // The end is reported only once the queue is empty, so rows read ahead of a failure still reach
  // the writer.
  if (queued_.empty()) return false;
  *batch = std::move(queued_.front());
  queued_.pop_front();
  queued_bytes_ -= batch->bytes();
  changed_.notify_all();
  return true;
}

void BatchQueue::GiveBack(RowBatch batch) {
  // Cleared before locking, so the other thread is not held up.
  batch.Clear();
  std::lock_guard<std::mutex> lock(mutex_);
  // Enough to keep one filling and the queue full; more would only hold
  // memory.
  if (spare_.size() <= kMaxQueuedBatches) spare_.push_back(std::move(batch));
}

void BatchQueue::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

std::exception_ptr BatchQueue::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

size_t BatchQueue::queued_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queued_bytes_;
}

}  // namespace brixa
