#include "engine/table_copy.h"

#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "db/row_batch.h"
#include "db/row_writer.h"
#include "engine/batch_queue.h"
#include "engine/column_transfer.h"
#include "schema/guid.h"
#include "util/ascii.h"
#include "util/signal_block.h"

namespace brixa {

std::string UnreadDatesWarning(const std::string& table, const UnreadDates& unread) {
  const int64_t count = unread.kept_as_text + unread.set_to_null;
  return "W: " + table + "." + unread.column + ": " + std::to_string(count) +
         (count == 1 ? " value" : " values") + " not readable as a date: " +
         std::to_string(unread.kept_as_text) + " kept as text, " +
         std::to_string(unread.set_to_null) + " set to NULL";
}

namespace {

// Reads every row of `source`'s open result into batches for the writer,
// each value in the form `plan` gives it and then in the form `writer`
// stores it; runs on the reading thread. Whatever ends the reading ends the
// queue: the rows read completely before an error are handed over first,
// so that the writer gets as far as it would have reading them itself.
void ReadRows(TQuery& source, std::vector<ColumnPlan>& plan, const RowWriter& writer,
              BatchQueue* queue) {
  RowBatch batch;
  try {
    batch = queue->TakeEmpty();
    std::string transferred;
    std::string stored;
    while (!source.Eof()) {
      for (size_t slot = 0; slot < plan.size(); ++slot) {
        ColumnPlan& column = plan[slot];
        if (column.transfer == Transfer::kSkip) {
          batch.AddNothing();
          continue;
        }
        Value value = source.GetValue(column.source);
        if (value.is_null()) {
          if (!TransfersNull(column)) {
            batch.AddNothing();
            continue;
          }
          transferred = NewGuidText();
          value = Value::Text(transferred);
        } else if (TransfersValue(column)) {
          TransferValue(&column, &value, &transferred);
        } else {
          batch.AddNothing();
          continue;
        }
        writer.ToStoredForm(slot, &value, &stored);
        batch.Add(value);
      }
      batch.EndRow();
      if (batch.full()) {
        if (!queue->Push(std::move(batch))) return;
        batch = queue->TakeEmpty();
      }
      source.Next();
    }
    if (batch.rows() > 0 && !queue->Push(std::move(batch))) return;
    queue->Finish(nullptr);
  } catch (...) {
    batch.DropPartialRow();
    if (batch.rows() > 0 && !queue->Push(std::move(batch))) return;
    queue->Finish(std::current_exception());
  }
}

// The reading thread of one table; whatever way the copy ends, the reader
// is told to stop and waited for before the source is touched again.
class Reader {
 public:
  Reader(TQuery& source, std::vector<ColumnPlan>& plan, const RowWriter& writer,
         BatchQueue* queue)
      : queue_(queue) {
    // Stop signals stay with the main thread, whose handler removes the
    // backup's temporary file.
    ScopedSignalBlock block;
    thread_ = std::thread(ReadRows, std::ref(source), std::ref(plan), std::cref(writer), queue);
  }
  ~Reader() {
    queue_->Stop();
    thread_.join();
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

 private:
  BatchQueue* queue_;
  std::thread thread_;
};

}  // namespace

CopiedTable CopyTable(TQuery& source, TQuery& backup, DatabaseKind kind, const std::string& table,
                      const CopyProgress& progress) {
  source.Close();
  source.SetSQL(source.connection().SessionSpeaking(kind).SelectAllFrom(table));
  backup.Close();
  const Session& backup_session = backup.connection().SessionSpeaking(dkSQLite);
  if (AsciiEqualIgnoreCase(table, "param")) {
    backup.SetSQL("DELETE FROM " + backup_session.QuoteTableName(table));
    backup.ExecSQL();
  }
  backup.SetSQL(backup_session.SelectAllFrom(table));
  source.Open();
  backup.Open();

  std::vector<ColumnPlan> plan = PlanColumns(source.Columns(), backup.Columns());
  // Rows go straight from the batches into the backup table's INSERT.
  RowWriter& writer = backup.Writer();
  std::vector<int> layout;
  for (const ColumnPlan& column : plan) layout.push_back(column.target);
  writer.SetBatchLayout(layout);
  int64_t rows = 0;
  if (progress) progress(table, 0, false);
  // The source is read on a thread of its own, a few batches ahead, while
  // this thread writes; the source is not used here until the reader ends.
  BatchQueue queue;
  {
    Reader reader(source, plan, writer, &queue);
    RowBatch batch;
    while (queue.Pop(&batch)) {
      for (size_t row = 0; row < batch.rows(); ++row) {
        writer.InsertRow(batch, row);
        ++rows;
        if (progress && rows % 4096 == 0) progress(table, rows, false);
      }
      queue.GiveBack(std::move(batch));
    }
  }
  if (queue.error()) std::rethrow_exception(queue.error());
  if (progress) progress(table, rows, true);
  CopiedTable copied;
  copied.rows = rows;
  for (const ColumnPlan& column : plan) {
    if (column.kept_as_text == 0 && column.set_to_null == 0) continue;
    copied.unread_dates.push_back(
        {backup.Column(column.target).name, column.kept_as_text, column.set_to_null});
  }
  return copied;
}

}  // namespace brixa
