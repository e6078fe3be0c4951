// Rows kept by a batch outlive the values they were read from, slot by
// slot, in every value kind.
#include "db/row_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/date_time_at.h"
#include "tests/support/value_text.h"

namespace brixa {
namespace {

using testing::DescribeValue;

// Fills batches with values of different kinds and checks that what is read back no longer depends
// on the memory it came from. Values are added slot by slot and EndRow completes a row; At then
// finds a slot by row, slots per row and index, and ValueOf turns it back into a value. The second
// test covers abandoning a row, the two limits that make a batch full, and emptying it by Clear or
// by a move.
TEST(RowBatchTest, EverySlotComesBackAsAddedAfterItsSourceIsGone) {
  const std::string with_nul("a\0b", 3);
  std::vector<Value> row = {
      Value::Integer(-9007199254740993LL),
      Value::Float(0.1),
      Value::Text("Widerstand 4,7 kΩ"),
      Value::Bytes(with_nul),
      Value::Decimal("-12.3400"),
      Value::Date(testing::At(2024, 2, 29, 23, 59, 58, 999)),
      Value::Date(testing::At(9999, 12, 31)),
      Value::Null(),
      Value::Text(""),
  };
  RowBatch batch;
  for (int copy = 0; copy < 3; ++copy) {
    // Each row's texts are built anew and dropped before the batch is read.
    std::vector<std::string> texts;
    for (const Value& value : row) texts.emplace_back(value.text);
    std::vector<Value> source = row;
    for (size_t i = 0; i < source.size(); ++i) {
      // The values refer to the strings in texts, which is complete by now; growing it later could
      // move short strings and leave these references dangling.
      if (source[i].has_text()) source[i].text = texts[i];
    }
    for (const Value& value : source) batch.Add(value);
    batch.AddNothing();
    batch.EndRow();
    // Overwritten at the same length, so a batch that kept references would read '#' characters.
    for (std::string& text : texts) text.assign(text.size(), '#');
  }
  const size_t slots = row.size() + 1;
  ASSERT_EQ(batch.rows(), 3u);
  for (size_t r = 0; r < batch.rows(); ++r) {
    for (size_t i = 0; i < row.size(); ++i) {
      const RowBatch::Slot& slot = batch.At(r, slots, i);
      ASSERT_TRUE(slot.present) << r << "/" << i;
      EXPECT_EQ(DescribeValue(batch.ValueOf(slot)), DescribeValue(row[i])) << r << "/" << i;
    }
    EXPECT_FALSE(batch.At(r, slots, row.size()).present);
  }
}

TEST(RowBatchTest, APartialRowIsDroppedAndFullnessCountsRowsAndBytes) {
  RowBatch batch;
  batch.Add(Value::Integer(1));
  batch.EndRow();
  batch.Add(Value::Text(std::string(1000, 'x')));
  batch.DropPartialRow();
  EXPECT_EQ(batch.rows(), 1u);
  // The dropped row gives back its 1000 bytes, and the integer kept in the first row counts for
  // none.
  EXPECT_EQ(batch.bytes(), 0u);
  batch.Add(Value::Integer(2));
  batch.EndRow();
  // The next row takes the index of the dropped one, with nothing of the old text left in its
  // slot.
  ASSERT_TRUE(batch.At(1, 1, 0).present);
  EXPECT_EQ(batch.ValueOf(batch.At(1, 1, 0)).integer, 2);

  while (batch.rows() < RowBatch::kMaxRows - 1) {
    batch.Add(Value::Integer(0));
    batch.EndRow();
  }
  EXPECT_FALSE(batch.full());
  batch.Add(Value::Integer(0));
  batch.EndRow();
  EXPECT_TRUE(batch.full());

  batch.Clear();
  EXPECT_EQ(batch.rows(), 0u);
  // A single row that reaches the byte limit is still accepted whole; it only makes the batch
  // full.
  batch.Add(Value::Bytes(std::string(RowBatch::kMaxBytes, 'b')));
  batch.EndRow();
  EXPECT_EQ(batch.rows(), 1u);
  EXPECT_TRUE(batch.full());

  // Handed over, the batch leaves an empty one behind.
  RowBatch taken = std::move(batch);
  EXPECT_EQ(taken.rows(), 1u);
  EXPECT_EQ(batch.rows(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(batch.bytes(), 0u);
  EXPECT_FALSE(batch.full());
}

}  // namespace
}  // namespace brixa
