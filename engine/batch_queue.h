// The hand-over of row batches from the thread that reads a table to the
// thread that writes it (engine/read_ahead.h owns both ends). Reading runs
// ahead of writing by at most a few batches: the queue admits a batch while
// fewer than kMaxQueuedBatches wait in it and they hold, with the new one,
// at most kMaxQueuedBytes; an empty queue admits any batch. Memory stays
// bounded by the batch sizes and the largest value, not by the table.
// Batches the writer is done with go back to the reader for reuse.
//
// The reader ends with Finish (the rows ended, or reading failed with an
// exception that the writer rethrows after the rows read before it); the
// writer, when it fails itself, calls Stop, after which the reader's next
// Push answers false and the reader ends.
#ifndef BRIXA_ENGINE_BATCH_QUEUE_H_
#define BRIXA_ENGINE_BATCH_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "db/row_batch.h"

namespace brixa {

class BatchQueue {
 public:
  static constexpr size_t kMaxQueuedBytes = 1024 * 1024;
  static constexpr size_t kMaxQueuedBatches = 4;

  // Reader: an empty batch to fill (one given back by the writer, or new).
  RowBatch TakeEmpty();
  // Reader: queues `batch`, waiting while the queue is full. False when the
  // writer has stopped; the batch is then dropped.
  bool Push(RowBatch batch);
  // Reader: no more batches; `error` is how reading failed, or null.
  void Finish(std::exception_ptr error);

  // Writer: the next batch, waiting for it. False once the reader has
  // finished and every batch has been taken.
  bool Pop(RowBatch* batch);
  // Writer: `batch` is written; it goes back for reuse.
  void GiveBack(RowBatch batch);
  // Writer: no more batches are wanted; wakes a waiting reader.
  void Stop();
  // How reading ended, once Pop has answered false.
  std::exception_ptr error() const;

  // The bytes of the batches waiting now (for tests).
  size_t queued_bytes() const;

 private:
  bool Admits(const RowBatch& batch) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RowBatch> queued_;
  size_t queued_bytes_ = 0;
  std::vector<RowBatch> spare_;
  bool finished_ = false;
  bool stopped_ = false;
  std::exception_ptr error_;
};

}  // namespace brixa

#endif  // BRIXA_ENGINE_BATCH_QUEUE_H_
