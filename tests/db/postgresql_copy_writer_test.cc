// The PostgreSQL driver's writer (COPY FROM STDIN) and write transaction
// against the test server: bounded memory, other commands while a copy is
// open, an abandoned copy, the server's refusal naming line and column, a
// text with a NUL character, and what the numbering leaves alone.
#include "db/postgresql/postgresql_copy_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/row_batch.h"
#include "tests/db/postgresql_test_database.h"
#include "tests/support/heap_in_use.h"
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
