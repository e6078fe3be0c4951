// The FreeTDS table writer (db/freetds/freetds_table_writer.h) against the
// TDS test peer, where SQL Server's own rules decide: explicit identity
// values under IDENTITY_INSERT, set and cleared as the rows need it, and a
// refused batch whose error ended the server's transaction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/row_batch.h"
#include "db/table_writer.h"
#include "tests/tds_peer/tds_peer_process.h"
#include "tests/tds_peer/tds_test_support.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::ConnectToPeer;
using testing::ReadAll;
using testing::Scalar;
using testing::TdsPeer;
using testing::TdsPeerOptions;

TdsPeerOptions EmptyPeer() {
  TdsPeerOptions options;
  options.fixtures.clear();
  return options;
}

// Rows that give the ID and rows that leave it to the identity, in one
// writer and then in a second table's: each takes IDENTITY_INSERT as it
// needs it, and no table keeps it when its writer is done.
TEST(FreeTdsTableWriterTest, IdentityInsertFollowsTheRowsAndTheTables) {
  TdsPeer peer(EmptyPeer());
  ASSERT_NE(peer.port(), 0);
  auto session = ConnectToPeer(peer);
  for (const char* table : {"first", "second"}) {
    session->ExecuteDirect(std::string("CREATE TABLE ") + table +
                           " (ID int IDENTITY(1,1) PRIMARY KEY, Name nvarchar(20))");
  }
  RowBatch batch;
  const struct {
    int64_t id;  // 0: absent, the identity numbers the row
    const char* name;
  } rows[] = {{10, "ten"}, {0, "numbered"}, {20, "twenty"}, {0, "numbered too"}};
  for (const auto& row : rows) {
    if (row.id == 0) {
      batch.AddNothing();
    } else {
      batch.Add(Value::Integer(row.id));
    }
    batch.Add(Value::Text(row.name));
    batch.EndRow();
  }
  {
    WriteTransaction transaction(*session);
    for (const char* table : {"first", "second"}) {
      std::unique_ptr<TableWriter> writer = session->WriteTable(table, {"ID", "Name"});
      for (size_t row = 0; row < batch.rows(); ++row) writer->Insert(batch, row);
      writer->Finish();
    }
    transaction.Commit();
  }
  for (const char* table : {"first", "second"}) {
    SCOPED_TRACE(table);
    auto read = session->Prepare(std::string("SELECT ID, Name FROM ") + table + " ORDER BY ID", {});
    auto cursor = read->Open();
    EXPECT_EQ(ReadAll(*cursor), (std::vector<std::vector<std::string>>{
                                    {"int:10", "text:ten"},
                                    {"int:11", "text:numbered"},
                                    {"int:20", "text:twenty"},
                                    {"int:21", "text:numbered too"}}));
  }
  // Neither table is left taking explicit IDs.
  session->ExecuteDirect("INSERT INTO second (Name) VALUES (N'after')");
  EXPECT_EQ(Scalar(*session, "SELECT ID FROM second WHERE Name = N'after'"), "int:22");
}

// A text for an int column: SQL Server's conversion error ends the batch
// and rolls the transaction back. The rows are run again one at a time in a
// transaction of the writer's own, which it rolls back: the row is named,
// and nothing of the batch or of the rows before stays.
TEST(FreeTdsTableWriterTest, AConversionErrorIsNamedWithoutWritingOutsideATransaction) {
  TdsPeer peer(EmptyPeer());
  ASSERT_NE(peer.port(), 0);
  auto session = ConnectToPeer(peer);
  session->ExecuteDirect("CREATE TABLE converted (ID int PRIMARY KEY, N int, B varbinary(max))");
  const int64_t count = 250;
  const int64_t refused = 180;
  RowBatch batch;
  for (int64_t i = 0; i < count; ++i) {
    batch.Add(Value::Integer(i));
    // Texts from two rows before the refused one on: one batch, whose rows
    // before it the search writes again.
    batch.Add(i >= refused - 2 && i < refused + 3 ? Value::Text(i == refused ? "abc" : "7")
                                                   : Value::Integer(i));
    batch.Add(i % 2 == 0 ? Value::Bytes("\x01\x02") : Value::Null());
    batch.EndRow();
  }
  std::string message;
  int64_t named = -1;
  {
    WriteTransaction transaction(*session);
    std::unique_ptr<TableWriter> writer = session->WriteTable("converted", {"ID", "N", "B"});
    try {
      for (int64_t i = 0; i < count; ++i) writer->Insert(batch, static_cast<size_t>(i));
      writer->Finish();
      transaction.Commit();
    } catch (const DatabaseError& error) {
      message = error.what();
      named = writer->FailedRow();
    }
  }
  EXPECT_NE(message.find("server error 245"), std::string::npos) << message;
  EXPECT_EQ(named, refused) << message;
  EXPECT_EQ(Scalar(*session, "SELECT COUNT(*) FROM converted"), "int:0");
  EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:0");
}

}  // namespace
}  // namespace brixa
