// The hand-over between the reading and the writing thread: order, the
// bound on what waits in between, how either side ends the other.
#include "engine/batch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brixa {
namespace {

// A batch of one row whose single slot is `number`, with `bytes` of text.
RowBatch Numbered(int64_t number, size_t bytes = 0) {
  RowBatch batch;
  batch.Add(Value::Integer(number));
  if (bytes > 0) batch.Add(Value::Bytes(std::string(bytes, 'x')));
  batch.EndRow();
  return batch;
}

int64_t NumberOf(const RowBatch& batch) {
  const RowBatch::Slot& slot = batch.At(0, batch.bytes() > 0 ? 2 : 1, 0);
  EXPECT_TRUE(slot.present);
  return slot.integer;
}

// The count of batches the reader got in, once it has reached `at_least`
// (or 10 s passed) and then not changed for 100 ms: a reader that should be
// waiting has had its chance to run past its bound.
int64_t SettledCount(const std::atomic<int64_t>& pushed, int64_t at_least) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pushed.load() < at_least && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int64_t last = -1; last != pushed.load();) {
    last = pushed.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pushed.load();
}

TEST(BatchQueueTest, BatchesArriveInOrderThenTheReadersEnd) {
  struct Case {
    const char* name;
    bool fails;
  };
  for (const Case& c : {Case{"rows ended", false}, Case{"reading failed", true}}) {
    SCOPED_TRACE(c.name);
    BatchQueue queue;
    std::thread reader([&] {
      for (int64_t i = 0; i < 1000; ++i) {
        RowBatch batch = queue.TakeEmpty();
        EXPECT_EQ(batch.rows(), 0u);
        batch.Add(Value::Integer(i));
        batch.EndRow();
        ASSERT_TRUE(queue.Push(std::move(batch)));
      }
      queue.Finish(c.fails ? std::make_exception_ptr(std::runtime_error("connection lost"))
                           : nullptr);
    });
    std::vector<int64_t> seen;
    RowBatch batch;
    while (queue.Pop(&batch)) {
      seen.push_back(NumberOf(batch));
      queue.GiveBack(std::move(batch));
    }
    reader.join();
    ASSERT_EQ(seen.size(), 1000u);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int64_t>(i));
    if (c.fails) {
      ASSERT_TRUE(queue.error());
      try {
        std::rethrow_exception(queue.error());
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "connection lost");
      }
    } else {
      EXPECT_FALSE(queue.error());
    }
  }
}

TEST(BatchQueueTest, TheReaderWaitsWhileTheQueueHoldsItsBound) {
  struct Case {
    const char* name;
    size_t bytes_per_batch;
    int64_t queued_at_most;
  };
  const Case cases[] = {
      {"small batches: by count", 10, static_cast<int64_t>(BatchQueue::kMaxQueuedBatches)},
      {"large batches: by bytes", BatchQueue::kMaxQueuedBytes / 3, 3},
      // A batch larger than the bound passes alone, else nothing would.
      {"one batch over the bound", BatchQueue::kMaxQueuedBytes * 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchQueue queue;
    std::atomic<int64_t> pushed{0};
    std::thread reader([&] {
      for (int64_t i = 0; i < 50; ++i) {
        if (!queue.Push(Numbered(i, c.bytes_per_batch))) return;
        ++pushed;
      }
      queue.Finish(nullptr);
    });
    EXPECT_EQ(SettledCount(pushed, c.queued_at_most), c.queued_at_most);
    if (c.queued_at_most > 1) {
      EXPECT_LE(queue.queued_bytes(), BatchQueue::kMaxQueuedBytes);
    }

    // Taking one lets exactly one more in.
    RowBatch batch;
    ASSERT_TRUE(queue.Pop(&batch));
    EXPECT_EQ(NumberOf(batch), 0);
    EXPECT_EQ(SettledCount(pushed, c.queued_at_most + 1), c.queued_at_most + 1);

    // The writer stops: the waiting reader is let go and ends.
    queue.Stop();
    reader.join();
    EXPECT_EQ(pushed.load(), c.queued_at_most + 1);
  }
}

}  // namespace
}  // namespace brixa
