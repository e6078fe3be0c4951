// A table's rows read from its cursor on a thread of their own, a few
// batches ahead of the thread that writes them (the copy of a table). The
// read-ahead owns the reading thread, the cursor and the queue between the
// two threads (engine/batch_queue.h); it shares with the writer only what
// is fixed before the thread starts: the column plan and the stored forms
// of the writer's slots. What the reading thread counts is handed over
// when it has ended.
//
// Each batch row has one slot per entry of the plan: the source value
// transferred (engine/column_transfer.h) and then put into its stored
// form, or nothing (the column keeps its default). A NULL leaves nothing,
// except that a NULL "IDGUID" gets a new GUID and a NULL of a column taken
// as stored (the restore) stays NULL. A value that the cursor held back
// (Session::ReadTableHoldingBack) enters the batch as its length and the
// kind its slot stores (RowBatch::AddHeldBack): it takes no room in the
// batch, and so none in the queue's bound.
#ifndef BRIXA_ENGINE_READ_AHEAD_H_
#define BRIXA_ENGINE_READ_AHEAD_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/backend.h"
#include "db/row_batch.h"
#include "db/table_writer.h"
#include "engine/batch_queue.h"
#include "engine/column_transfer.h"
#include "util/background_thread.h"

namespace brixa {

// What the reading thread counted.
struct ReadCounts {
  int64_t rows = 0;                 // read completely from the cursor
  std::vector<DateMisses> misses;  // per plan entry
};

class ReadAhead {
 public:
  // Starts reading every row of `cursor`, which nothing else may use from
  // now on (nor its session, until the read-ahead is finished or gone).
  ReadAhead(std::unique_ptr<Cursor> cursor, std::vector<ColumnPlan> plan,
            std::shared_ptr<const StoredForms> forms);
  // Stops the reading (an unfinished read ends after its current row, and
  // the cursor is asked to end the server's read: Cursor::Interrupt) and
  // waits for the thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next batch of rows, waiting for it. False once every batch has
  // been taken.
  bool Next(RowBatch* batch) { return queue_.Pop(batch); }
  // A batch written, for reuse.
  void GiveBack(RowBatch batch) { queue_.GiveBack(std::move(batch)); }

  // Once Next has answered false: waits for the thread and returns its
  // counts, or throws how reading failed (after every row read before the
  // failure was handed over).
  ReadCounts Finish();

 private:
  // The reading thread's work.
  void Read();
  // Reads the current row of the cursor into `*batch`.
  void ReadRow(RowBatch* batch, std::string* transferred, std::string* stored);

  // Fixed before the thread starts; the thread's alone while it runs.
  const std::unique_ptr<Cursor> cursor_;
  const std::vector<ColumnPlan> plan_;
  const std::shared_ptr<const StoredForms> forms_;
  // Per plan entry: the kind a held-back value of its column is stored
  // as, or kNull where none is looked for (no text or bytes travel there).
  std::vector<Value::Kind> held_back_kinds_;
  // Written by the reading thread only; read after it is joined.
  ReadCounts counts_;
  // Shared, and safe to share.
  BatchQueue queue_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reading_{true};  // false once the thread left the cursor
  // Last: it starts once everything above exists, and goes first.
  BackgroundThread thread_;
};

}  // namespace brixa

#endif  // BRIXA_ENGINE_READ_AHEAD_H_
