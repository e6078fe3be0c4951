// The FreeTDS table writer (db/freetds/freetds_table_writer.h) against the
// TDS test peer, where SQL Server's own rules decide: explicit identity
// values under IDENTITY_INSERT, set and cleared as the rows need it, and a
// refused batch whose error ended the server's transaction.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/row_batch.h"
#include "db/table_writer.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/tds_peer/tds_peer_process.h"
#include "tests/tds_peer/tds_test_support.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::ConnectToPeer;
using testing::ReadAll;
using testing::Scalar;
using testing::TdsPeer;

// Rows that give the ID and rows that leave it to the identity, in one
// writer and then in a second table's: each takes IDENTITY_INSERT as it
// needs it, and no table keeps it when its writer is done.
TEST(FreeTdsTableWriterTest, IdentityInsertFollowsTheRowsAndTheTables) {
  TdsPeer peer(testing::EmptyPeerOptions());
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
  TdsPeer peer(testing::EmptyPeerOptions());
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

// What a restore writes into columns of SQL Server's fixed-length, exact and
// offset types, and what a backup then reads back (TDS 7.4, the machine in
// a zone with summer time). A date-time for a datetimeoffset column is the
// machine's local time and goes with the offset it had then, so that it
// reads back as itself; the others are converted by the server: texts and
// bytes padded to the column's length, decimals exact. What a column would
// change is refused: by the writer (a smalldatetime keeps whole minutes) or
// by the server (overflow, truncation).
TEST(FreeTdsTableWriterTest, FixedLengthExactAndOffsetColumnsKeepWhatIsWritten) {
  testing::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  TdsPeer peer(testing::EmptyPeerOptions());
  ASSERT_NE(peer.port(), 0);
  auto session = ConnectToPeer(peer);
  session->ExecuteDirect(
      "CREATE TABLE restored (ID int PRIMARY KEY, dto datetimeoffset, sdt smalldatetime, "
      "ch char(5), nch nchar(4), bn binary(4), n5 numeric(5,2), d38 decimal(38,10))");
  const DateTime winter{2024, 3, 1, 12, 4, 56, 123};
  const DateTime summer{2024, 7, 2, 2, 0, 0, 0};
  const DateTime last_minute{2079, 6, 6, 23, 59, 0, 0};
  const DateTime half_minute{2024, 1, 1, 12, 0, 30, 0};
  const struct {
    const char* column;
    Value written;
    const char* read;     // as the backup reads it back; nullptr: refused
    const char* refusal;  // part of the error when refused
  } cases[] = {
      {"dto", Value::Date(winter), "date:2024-03-01 12:04:56.123", nullptr},
      {"dto", Value::Date(summer), "date:2024-07-02 02:00:00", nullptr},
      {"sdt", Value::Date(last_minute), "date:2079-06-06 23:59:00", nullptr},
      {"sdt", Value::Date(half_minute), nullptr, "keeps whole minutes"},
      {"ch", Value::Text("ab"), "text:ab   ", nullptr},
      {"ch", Value::Text("abcdef"), nullptr, "server error 2628"},
      {"nch", Value::Text("Ωμ"), "text:Ωμ  ", nullptr},
      {"bn", Value::Bytes(std::string("\x01\x02", 2)), "bytes:01020000", nullptr},
      {"n5", Value::Decimal("-123.45"), "decimal:-123.45", nullptr},
      {"n5", Value::Decimal("1234.5"), nullptr, "server error 8115"},
      {"d38", Value::Decimal("-1234567890123456789012345678.0123456789"),
       "decimal:-1234567890123456789012345678.0123456789", nullptr},
  };
  int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + testing::DescribeValue(c.written));
    ++id;
    RowBatch batch;
    batch.Add(Value::Integer(id));
    batch.Add(c.written);
    batch.EndRow();
    std::optional<std::string> error;
    {
      WriteTransaction transaction(*session);
      std::unique_ptr<TableWriter> writer = session->WriteTable("restored", {"ID", c.column});
      try {
        writer->Insert(batch, 0);
        writer->Finish();
        transaction.Commit();
      } catch (const DatabaseError& e) {
        error = e.what();
      }
    }
    const std::string read =
        Scalar(*session, "SELECT " + std::string(c.column) + " FROM restored WHERE ID = " + std::to_string(id));
    if (c.read == nullptr) {
      ASSERT_TRUE(error.has_value());
      EXPECT_NE(error->find(c.refusal), std::string::npos) << *error;
      EXPECT_EQ(read, "not one value");
    } else {
      EXPECT_FALSE(error.has_value()) << *error;
      EXPECT_EQ(read, c.read);
    }
  }
}

}  // namespace
}  // namespace brixa
