// Rows written in bulk through a writer that only knows single rows: each
// batch row reaches Insert with the columns its slots give, in the result's
// column numbering, and no others.
#include "db/row_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/row_batch.h"
#include "tests/support/value_text.h"

namespace brixa {
namespace {

using testing::DescribeValue;

// Records each inserted row as "column=value" items.
class RecordingWriter final : public RowWriter {
 public:
  void Insert(const RowValues& values) override {
    std::vector<std::string> row;
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i]) row.push_back(std::to_string(i) + "=" + DescribeValue(values[i]->value()));
    }
    rows.push_back(row);
  }
  void Update(const RowValues&, const Value&) override { ADD_FAILURE() << "no update expected"; }

  std::vector<std::vector<std::string>> rows;
};

TEST(RowWriterTest, BulkRowsReachInsertWithTheColumnsTheirSlotsGive) {
  RecordingWriter writer;
  // Slot 0 fills result column 3, slot 1 column 0, slot 2 column 5.
  writer.SetBatchLayout({3, 0, 5});
  RowBatch batch;
  std::string storage;
  Value first[] = {Value::Integer(7), Value::Text("x"), Value::Null()};
  for (size_t slot = 0; slot < 3; ++slot) {
    writer.ToStoredForm(slot, &first[slot], &storage);
    batch.Add(first[slot]);
  }
  batch.EndRow();
  batch.AddNothing();
  batch.Add(Value::Bytes("b"));
  batch.AddNothing();
  batch.EndRow();
  for (size_t row = 0; row < batch.rows(); ++row) writer.InsertRow(batch, row);
  const std::vector<std::vector<std::string>> expected = {
      {"0=" + DescribeValue(Value::Text("x")), "3=" + DescribeValue(Value::Integer(7)),
       "5=" + DescribeValue(Value::Null())},
      {"0=" + DescribeValue(Value::Bytes("b"))},
  };
  EXPECT_EQ(writer.rows, expected);
}

}  // namespace
}  // namespace brixa
