// The PostgreSQL driver's writer (COPY FROM STDIN) and write transaction
// against the test server: bounded memory, other commands while a copy is
// open, an abandoned copy, the server's refusal naming line and column, a
// text with a NUL character, the binary format storing what the text
// format does, the rows the server reports stored, and what the numbering
// leaves alone.
#include "db/postgresql/postgresql_copy_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/row_batch.h"
#include "tests/db/postgresql_test_database.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/value_text.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::HeapInUse;
using testing::PostgresqlTestDatabase;

class PostgresqlCopyWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BRIXA_REQUIRE_SERVER(testing::Server::kPostgreSQL, server);
    database_ = std::make_unique<PostgresqlTestDatabase>(server);
    session_ = database_->Connect();
    session_->ExecuteDirect("CREATE TABLE t (id integer PRIMARY KEY, code varchar(5))");
  }

  std::string QueryText(const std::string& sql) {
    auto statement = session_->Prepare(sql, {});
    auto cursor = statement->Open();
    EXPECT_TRUE(cursor->Fetch()) << sql;
    return ValueAsText(cursor->Get(0));
  }

  std::string Count() { return QueryText("SELECT count(*) FROM t"); }

  // A batch of rows (id, code) from `first` on.
  static RowBatch Rows(int first, const std::vector<std::string>& codes) {
    RowBatch batch;
    for (size_t i = 0; i < codes.size(); ++i) {
      batch.Add(Value::Integer(first + static_cast<int>(i)));
      batch.Add(Value::Text(codes[i]));
      batch.EndRow();
    }
    return batch;
  }

  static void InsertAll(TableWriter& writer, const RowBatch& batch) {
    for (size_t row = 0; row < batch.rows(); ++row) writer.Insert(batch, row);
  }

  std::unique_ptr<PostgresqlTestDatabase> database_;
  std::unique_ptr<Session> session_;
};

TEST_F(PostgresqlCopyWriterTest, ManyRowsTravelInBoundedMemory) {
  session_->ExecuteDirect("CREATE TABLE wide (id integer, payload text)");
  // 100,000 rows of 1,000 characters: about 100 MB if they were held.
  const std::string payload(1000, 'x');
  const int kRows = 100000;
  auto writer = session_->WriteTable("wide", {"id", "payload"});
  RowBatch batch;
  const size_t baseline = HeapInUse();
  size_t peak = baseline;
  for (int id = 1; id <= kRows; ++id) {
    batch.Add(Value::Integer(id));
    batch.Add(Value::Text(payload));
    batch.EndRow();
    if (batch.full() || id == kRows) {
      InsertAll(*writer, batch);
      batch.Clear();
      peak = std::max(peak, HeapInUse());
    }
  }
  writer->Finish();
  EXPECT_EQ(QueryText("SELECT count(*) FROM wide WHERE length(payload) = 1000"), "100000");
  EXPECT_EQ(QueryText("SELECT sum(id) FROM wide"),
            std::to_string(int64_t{kRows} * (kRows + 1) / 2));
  EXPECT_LT(peak - baseline, size_t{8} * 1024 * 1024);
}

// The command ends the copy, whose rows it then sees; the writer goes on
// with a new one.
TEST_F(PostgresqlCopyWriterTest, AnotherCommandEndsTheCopyFirst) {
  auto writer = session_->WriteTable("t", {"id", "code"});
  InsertAll(*writer, Rows(1, {"a", "b", "c"}));
  EXPECT_EQ(Count(), "3");
  InsertAll(*writer, Rows(4, {"d", "e"}));
  writer->Finish();
  EXPECT_EQ(Count(), "5");
}

TEST_F(PostgresqlCopyWriterTest, AWriterLetGoWithoutFinishWritesNothing) {
  for (bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in the write transaction" : "outside");
    if (in_transaction) session_->BeginWriteTransaction();
    {
      auto writer = session_->WriteTable("t", {"id", "code"});
      InsertAll(*writer, Rows(1, {"a", "b"}));
    }
    // The transaction knows that the copy failed.
    if (in_transaction) {
      EXPECT_THROW(session_->CommitWriteTransaction(), DatabaseError);
    }
    EXPECT_FALSE(session_->InWriteTransaction());
    EXPECT_EQ(Count(), "0");
  }
}

TEST_F(PostgresqlCopyWriterTest, TheServersRefusalNamesLineAndColumnAndStays) {
  auto writer = session_->WriteTable("t", {"id", "code"});
  InsertAll(*writer, Rows(1, {"a", "toolong", "c"}));
  try {
    writer->Finish();
    FAIL() << "a value too long was taken";
  } catch (const DatabaseError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("22001"), std::string::npos) << message;
    EXPECT_NE(message.find("line 2, column code"), std::string::npos) << message;
  }
  EXPECT_THROW(writer->Insert(Rows(9, {"x"}), 0), DatabaseError);
  EXPECT_THROW(writer->Finish(), DatabaseError);
  EXPECT_EQ(Count(), "0");
}

TEST_F(PostgresqlCopyWriterTest, ATextWithNulIsRefusedNamingTheColumn) {
  auto writer = session_->WriteTable("t", {"id", "code"});
  RowBatch batch = Rows(1, {std::string("a\0b", 3), "ok"});
  try {
    writer->Insert(batch, 0);
    FAIL() << "a NUL character was taken";
  } catch (const DatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find("NUL character (column \"code\" of table \"t\")"),
              std::string::npos)
        << error.what();
  }
  writer->Insert(batch, 1);
  writer->Finish();
  EXPECT_EQ(QueryText("SELECT code FROM t"), "ok");
}

// Each value goes into a table whose columns all have a binary form (the
// binary format, or the text format for a value that has none for its
// column), once with the writer asking for the columns' types and once
// told them, and into a table with a numeric column beside it (the text
// format throughout): the server must store the same, or refuse all with
// the same error.
TEST_F(PostgresqlCopyWriterTest, TheBinaryFormatStoresWhatTheTextFormatDoes) {
  testing::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  DateTime date_time{2024, 2, 29, 13, 14, 15, 123};
  DateTime summer{2023, 7, 1, 2, 30, 0, 0};
  DateTime early{1, 1, 1, 0, 0, 0, 0};
  const std::string long_text = std::string(PostgresqlCopyWriter::kSendBytes, 'x') + "\xc3\xa4";
  std::string long_bytes(PostgresqlCopyWriter::kSendBytes + 7, '\0');
  for (size_t i = 0; i < long_bytes.size(); ++i) long_bytes[i] = static_cast<char>(i * 7);
  const struct Case {
    const char* type;
    Value value;
  } cases[] = {
      {"smallint", Value::Integer(-32768)},
      {"smallint", Value::Integer(32768)},  // out of range: refused
      {"integer", Value::Integer(2147483647)},
      {"integer", Value::Integer(-2147483649LL)},
      {"integer", Value::Text("12")},  // parsed by the server
      {"integer", Value::Float(3)},
      {"bigint", Value::Integer(INT64_MIN)},
      {"double precision", Value::Float(0.1)},
      {"double precision", Value::Float(-0.0)},
      {"double precision", Value::Float(1e308)},
      {"double precision", Value::Float(std::numeric_limits<double>::quiet_NaN())},
      {"double precision", Value::Float(-std::numeric_limits<double>::infinity())},
      {"double precision", Value::Integer(9007199254740993LL)},
      {"double precision", Value::Text("2.5")},
      {"text", Value::Text("tab\there\nline \\ back \xe2\x82\xac")},
      {"text", Value::Text("")},
      {"text", Value::Text(long_text)},
      {"text", Value::Text("\xff")},  // no UTF-8: refused
      {"text", Value::Bytes("ab")},
      {"varchar(3)", Value::Text("abc")},
      {"varchar(3)", Value::Text("abcd")},  // too long: refused
      {"char(3)", Value::Text("a")},
      {"json", Value::Text("{\"a\": [1, 2.5]}")},
      {"json", Value::Text("{")},  // no JSON: refused
      {"bytea", Value::Bytes(std::string_view("\0\xff\\", 3))},
      {"bytea", Value::Bytes("")},
      {"bytea", Value::Bytes(long_bytes)},
      {"bytea", Value::Text("\\x41")},
      {"date", Value::Date(date_time)},
      {"date", Value::Date(early)},
      {"timestamp(3)", Value::Date(date_time)},
      {"timestamp(3)", Value::Date(early)},
      {"timestamp(0)", Value::Date(date_time)},  // rounded by both
      {"timestamp(3)", Value::Text("2024-02-29 13:14:15.5")},
      {"timestamptz", Value::Date(date_time)},
      {"timestamptz", Value::Date(summer)},
      {"integer", Value::Null()},
      {"bytea", Value::Null()},
  };
  int table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + testing::DescribeValue(c.value).substr(0, 60));
    std::string stored[3];
    std::string refused[3];
    for (int way = 0; way < 3; ++way) {
      const bool text_only = way == 2;
      const bool told = way == 1;
      const std::string name = "c" + std::to_string(table++);
      session_->ExecuteDirect("CREATE TABLE " + name + " (id integer, v " + c.type +
                              (text_only ? ", x numeric)" : ")"));
      std::vector<std::string> columns = {"id", "v"};
      if (text_only) columns.push_back("x");
      auto writer = session_->WriteTable(name, columns);
      if (told) writer->TakeTableColumns(session_->TableColumns(name));
      RowBatch batch;
      batch.Add(Value::Integer(1));
      batch.Add(c.value);
      if (text_only) batch.Add(Value::Null());
      batch.EndRow();
      try {
        writer->Insert(batch, 0);
        writer->Finish();
        stored[way] = QueryText("SELECT coalesce(v::text, 'NULL') FROM " + name);
      } catch (const DatabaseError& error) {
        const std::string message = error.what();
        refused[way] = message.substr(0, message.find(':'));  // the SQLSTATE
      }
    }
    for (int way : {0, 1}) {
      EXPECT_EQ(stored[way], stored[2]) << way;
      EXPECT_EQ(refused[way], refused[2]) << way;
    }
  }
}

// Rows go in the binary format until a value has no binary form for its
// column; that row and the rest go as text, each in its place, and a
// refusal after the change names its line.
TEST_F(PostgresqlCopyWriterTest, AValueWithoutBinaryFormTurnsTheRestToText) {
  session_->ExecuteDirect("CREATE TABLE n (id integer, v integer)");
  session_->ExecuteDirect("CREATE TABLE refused (id integer, v integer)");
  auto writer = session_->WriteTable("refused", {"id", "v"});
  const Value values[] = {Value::Integer(10), Value::Integer(11), Value::Text("12"),
                          Value::Integer(13), Value::Text("x14")};
  RowBatch batch;
  for (int i = 0; i < 5; ++i) {
    batch.Add(Value::Integer(i));
    batch.Add(values[i]);
    batch.EndRow();
  }
  InsertAll(*writer, batch);
  EXPECT_THROW(writer->Finish(), DatabaseError);
  EXPECT_EQ(writer->FailedRow(), 4);

  auto again = session_->WriteTable("n", {"id", "v"});
  RowBatch good;
  for (int i = 0; i < 4; ++i) {
    good.Add(Value::Integer(i));
    good.Add(values[i]);
    good.EndRow();
  }
  InsertAll(*again, good);
  again->Finish();
  EXPECT_EQ(again->RowsStored(), 4);
  EXPECT_EQ(QueryText("SELECT string_agg(v::text, ',' ORDER BY id) FROM n"), "10,11,12,13");
}

// The server's count of the rows it stored; a row written by an INSERT of
// its own (a column left to its default) is not counted by a copy.
TEST_F(PostgresqlCopyWriterTest, TheServerReportsTheRowsStored) {
  auto writer = session_->WriteTable("t", {"id", "code"});
  InsertAll(*writer, Rows(1, {"a", "b", "c"}));
  writer->Finish();
  EXPECT_EQ(writer->RowsStored(), 3);
  InsertAll(*writer, Rows(4, {"d"}));
  writer->Finish();
  EXPECT_EQ(writer->RowsStored(), 4);
  RowBatch absent;
  absent.Add(Value::Integer(5));
  absent.AddNothing();
  absent.EndRow();
  writer->Insert(absent, 0);
  writer->Finish();
  EXPECT_EQ(writer->RowsStored(), -1);
  EXPECT_EQ(Count(), "5");
}

// A statement that failed in the transaction: PostgreSQL would answer the
// COMMIT with a silent rollback.
TEST_F(PostgresqlCopyWriterTest, ACommitAfterAFailedStatementIsRefused) {
  session_->BeginWriteTransaction();
  session_->ExecuteDirect("INSERT INTO t VALUES (1, 'a')");
  EXPECT_THROW(session_->ExecuteDirect("INSERT INTO t VALUES (1, 'b')"), DatabaseError);
  EXPECT_THROW(session_->CommitWriteTransaction(), DatabaseError);
  EXPECT_FALSE(session_->InWriteTransaction());
  EXPECT_EQ(Count(), "0");
  session_->BeginReadSnapshot();
  EXPECT_THROW(session_->BeginWriteTransaction(), DatabaseError);
  session_->EndReadSnapshot();
}

TEST_F(PostgresqlCopyWriterTest, NumberingLeavesAColumnWithoutSequenceAlone) {
  session_->ContinueNumbering("t", "id");
  EXPECT_THROW(session_->ContinueNumbering("t", "missing"), DatabaseError);
  EXPECT_THROW(session_->ContinueNumbering("t\"; DROP TABLE t; --", "id"), DatabaseError);
  EXPECT_EQ(Count(), "0");
}

}  // namespace
}  // namespace brixa
