// The driver suite's tests of the write direction: rows written through
// Session::WriteTable in the write transaction, rolled back or committed,
// a column's default for an absent slot, the numbering continued after
// rows written with their own IDs, values a column cannot hold, and the
// batches of writers that send rows in bulk.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/query.h"
#include "db/row_batch.h"
#include "db/table_writer.h"
#include "tests/db/driver_suite.h"
#include "tests/db/driver_suite_fixture.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa::testing {

namespace {

// A row to write: one entry per slot, nothing for an absent slot.
using Row = std::vector<std::optional<Value>>;

constexpr const char* kNoWriteTransactions = "no write transaction that undoes rows here";

class DriverWriteSuite : public DriverSuiteTest {
 protected:

  // Writes `rows` into `table` through the session's writer, each value in
  // the writer's stored form, and finishes it. Throws DatabaseError.
  void WriteRows(const std::string& table, const std::vector<std::string>& columns,
                 const std::vector<Row>& rows) {
    std::unique_ptr<TableWriter> writer = connection_.session().WriteTable(table, columns);
    const std::shared_ptr<const StoredForms> forms = writer->Forms();
    RowBatch batch;
    std::string storage;
    for (const Row& row : rows) {
      for (size_t slot = 0; slot < row.size(); ++slot) {
        if (!row[slot]) {
          batch.AddNothing();
          continue;
        }
        Value value = *row[slot];
        forms->Apply(slot, &value, &storage);
        batch.Add(value);
      }
      batch.EndRow();
    }
    for (size_t row = 0; row < batch.rows(); ++row) writer->Insert(batch, row);
    writer->Finish();
  }

  // The first value of the first row of `sql`, as text ("" without a row).
  std::string QueryText(const std::string& sql) {
    TQuery query(connection_);
    query.SetSQL(sql);
    query.Open();
    EXPECT_FALSE(query.Eof()) << sql;
    return query.Eof() ? std::string() : query.AsText(0);
  }

  int64_t CountRows(const std::string& table) {
    return std::stoll("0" + QueryText("SELECT COUNT(*) FROM " + table));
  }
};

TEST_P(DriverWriteSuite, RowsVanishOnRollbackAndKeepEveryValueOnCommit) {
  if (!context_->WriteTransactionsUndoRows()) GTEST_SKIP() << kNoWriteTransactions;
  static const std::string kEscapes = "tab\there\nline\r\nback\\slash \\N \\.\n\\.";
  std::vector<RoundTrip> cases = RoundTripCases(*context_);
  const RoundTrip more[] = {
      {"text with escapes", ColumnKind::kText, Value::Text(kEscapes), Check::kText},
      {"varchar with escapes", ColumnKind::kVarchar, Value::Text(kEscapes), Check::kText},
      {"text empty", ColumnKind::kText, Value::Text(""), Check::kText},
      {"varchar empty", ColumnKind::kVarchar, Value::Text(""), Check::kText},
      {"boolean true", ColumnKind::kBoolean, Value::Integer(1), Check::kInteger},
      {"boolean false", ColumnKind::kBoolean, Value::Integer(0), Check::kInteger},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));

  // Row i (the first with the ID 0) gives case i its column and NULL to
  // every other; the last row is NULL throughout.
  std::vector<Column> columns = {{"ID", ColumnKind::kInteger}};
  std::vector<std::string> names = {"ID"};
  for (ColumnKind kind : kAllKinds) {
    columns.push_back({ColumnNameOf(kind), kind});
    names.push_back(ColumnNameOf(kind));
  }
  std::vector<Row> rows;
  for (size_t i = 0; i <= cases.size(); ++i) {
    Row row = {Value::Integer(static_cast<int64_t>(i))};
    for (ColumnKind kind : kAllKinds) {
      const bool its_column = i < cases.size() && cases[i].kind == kind;
      row.push_back(its_column ? cases[i].written : Value::Null());
    }
    rows.push_back(row);
  }
  CreateTable("brixa_t_written", columns);
  Session& session = connection_.session();

  session.BeginWriteTransaction();
  WriteRows("brixa_t_written", names, rows);
  EXPECT_EQ(CountRows("brixa_t_written"), static_cast<int64_t>(rows.size()));
  session.RollbackWriteTransaction();
  EXPECT_FALSE(session.InWriteTransaction());
  EXPECT_EQ(CountRows("brixa_t_written"), 0);

  session.BeginWriteTransaction();
  WriteRows("brixa_t_written", names, rows);
  session.CommitWriteTransaction();

  TQuery query(connection_);
  query.SetSQL("SELECT * FROM brixa_t_written ORDER BY ID");
  query.Open();
  for (size_t i = 0; i <= cases.size(); ++i) {
    SCOPED_TRACE(i < cases.size() ? cases[i].label : "all NULL");
    ASSERT_FALSE(query.Eof());
    ASSERT_EQ(query.AsInteger(query.FieldIndex("ID")), static_cast<int64_t>(i));
    for (ColumnKind kind : kAllKinds) {
      const Value read = query.GetValue(query.FieldIndex(ColumnNameOf(kind)));
      if (i < cases.size() && cases[i].kind == kind) {
        ExpectSameValue(cases[i], read, context_->DecimalIsExact());
      } else {
        EXPECT_TRUE(read.is_null()) << ColumnKindName(kind) << ": " << ValueAsText(read);
      }
    }
    query.Next();
  }
  EXPECT_TRUE(query.Eof());
}

// Rows with and without the slot, so that a writer in bulk changes its way
// in the middle and back.
TEST_P(DriverWriteSuite, AnAbsentSlotTakesTheColumnsDefault) {
  context_->DropTable(connection_, "brixa_t_defaults");
  connection_.ExecuteDirect("CREATE TABLE brixa_t_defaults (ID " +
                            context_->ColumnType(ColumnKind::kInteger, 0) + ", Name " +
                            context_->ColumnType(ColumnKind::kVarchar, kVarcharLength) +
                            ", Amount " + context_->ColumnType(ColumnKind::kInteger, 0) +
                            " DEFAULT 7)" + context_->CreateTableSuffix());
  const struct {
    Row row;
    int64_t amount;
  } cases[] = {
      {{Value::Integer(1), Value::Text("a"), Value::Integer(5)}, 5},
      {{Value::Integer(2), Value::Text("b"), std::nullopt}, 7},
      {{Value::Integer(3), Value::Text("c"), Value::Integer(9)}, 9},
      {{Value::Integer(4), std::nullopt, std::nullopt}, 7},
      {{Value::Integer(5), Value::Text("e"), Value::Null()}, -1},
  };
  std::vector<Row> rows;
  for (const auto& c : cases) rows.push_back(c.row);
  WriteRows("brixa_t_defaults", {"ID", "Name", "Amount"}, rows);

  TQuery query(connection_);
  query.SetSQL("SELECT ID, Name, Amount FROM brixa_t_defaults ORDER BY ID");
  query.Open();
  for (const auto& c : cases) {
    ASSERT_FALSE(query.Eof());
    SCOPED_TRACE("ID " + std::to_string(query.AsInteger(0)));
    EXPECT_EQ(query.IsNull(1), !c.row[1].has_value());
    if (c.amount < 0) {
      EXPECT_TRUE(query.IsNull(2));
    } else {
      EXPECT_EQ(query.AsInteger(2), c.amount);
    }
    query.Next();
  }
  EXPECT_TRUE(query.Eof());
}

TEST_P(DriverWriteSuite, ContinuedNumberingGoesPastTheLargestId) {
  if (!context_->WriteTransactionsUndoRows()) GTEST_SKIP() << kNoWriteTransactions;
  const std::vector<std::string> types = context_->NumberedIdTypes();
  if (types.empty()) GTEST_SKIP() << "no numbered ID column here";
  Session& session = connection_.session();
  for (const std::string& type : types) {
    SCOPED_TRACE(type);
    // The first table gets rows with their own IDs (0 among them), the
    // second none before both are numbered together.
    const std::string tables[] = {"brixa_t_numbered", "brixa_t_numbered_empty"};
    for (const std::string& table : tables) {
      context_->DropTable(connection_, table);
      connection_.ExecuteDirect("CREATE TABLE " + table + " (ID " + type + ", Name " +
                                context_->ColumnType(ColumnKind::kVarchar, kVarcharLength) + ")" +
                                context_->CreateTableSuffix());
    }
    session.BeginWriteTransaction();
    WriteRows(tables[0], {"ID", "Name"},
              {{Value::Integer(17), Value::Text("a")},
               {Value::Integer(0), Value::Text("zero")},
               {Value::Integer(5), Value::Text("b")}});
    session.ContinueNumberingOfTables({tables[0], tables[1]}, "ID");
    for (const std::string& table : tables) {
      WriteRows(table, {"ID", "Name"}, {{std::nullopt, Value::Text("new")}});
    }
    session.CommitWriteTransaction();

    EXPECT_EQ(QueryText("SELECT ID FROM brixa_t_numbered WHERE Name = 'new'"), "18");
    EXPECT_EQ(QueryText("SELECT ID FROM brixa_t_numbered_empty WHERE Name = 'new'"), "1");
    EXPECT_EQ(QueryText("SELECT Name FROM brixa_t_numbered WHERE ID = 0"), "zero");
  }
}

// Each case fails at Insert or at Finish with the server's words, and the
// write transaction's rollback leaves the table empty.
TEST_P(DriverWriteSuite, ValuesTheColumnCannotHoldAreRefusedAndUndone) {
  if (!context_->WriteTransactionsUndoRows()) GTEST_SKIP() << kNoWriteTransactions;
  const struct {
    const char* label;
    std::vector<Row> rows;
    std::vector<std::string> words;  // one of them is in the message
    bool needs_varchar_length;
  } cases[] = {
      {"text too long for varchar(5)",
       {{Value::Integer(1), Value::Text("fits")}, {Value::Integer(2), Value::Text("abcdef")}},
       {"too long", "truncation", "truncated"},
       true},
      {"duplicate primary key",
       {{Value::Integer(1), Value::Text("a")}, {Value::Integer(1), Value::Text("b")}},
       {"duplicate", "unique"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_varchar_length && !context_->EnforcesVarcharLength()) continue;
    context_->DropTable(connection_, "brixa_t_refused");
    connection_.ExecuteDirect(
        "CREATE TABLE brixa_t_refused (ID " + context_->ColumnType(ColumnKind::kInteger, 0) +
        " PRIMARY KEY, Code " + context_->ColumnType(ColumnKind::kVarchar, 5) + ")" +
        context_->CreateTableSuffix());
    std::string message;
    {
      WriteTransaction transaction(connection_.session());
      try {
        WriteRows("brixa_t_refused", {"ID", "Code"}, c.rows);
        transaction.Commit();
      } catch (const DatabaseError& error) {
        message = error.what();
      }
    }
    EXPECT_FALSE(connection_.session().InWriteTransaction());
    bool named = false;
    for (const std::string& word : c.words) {
      named = named || AsciiLower(message).find(word) != std::string::npos;
    }
    EXPECT_TRUE(named) << "message: " << message;
    EXPECT_EQ(CountRows("brixa_t_refused"), 0);
  }
}

// More rows than a bulk writer holds (TableWriter::kMaxHeldRows), with NULLs,
// absent slots and a column whose values change type on the way: every row
// arrives with its values, whatever batches the writer makes of them.
TEST_P(DriverWriteSuite, RowsAcrossBatchBoundariesKeepTheirValues) {
  if (!context_->WriteTransactionsUndoRows()) GTEST_SKIP() << kNoWriteTransactions;
  context_->DropTable(connection_, "brixa_t_batches");
  connection_.ExecuteDirect("CREATE TABLE brixa_t_batches (ID " +
                            context_->ColumnType(ColumnKind::kInteger, 0) + " PRIMARY KEY, Name " +
                            context_->ColumnType(ColumnKind::kVarchar, kVarcharLength) +
                            ", Amount " + context_->ColumnType(ColumnKind::kInteger, 0) +
                            " DEFAULT 7)" + context_->CreateTableSuffix());
  const int64_t count = 2 * static_cast<int64_t>(TableWriter::kMaxHeldRows) + 3;
  std::vector<Row> rows;
  std::vector<std::string> names;  // what the rows' texts view
  names.reserve(static_cast<size_t>(count));
  int64_t amounts = 0;
  for (int64_t i = 0; i < count; ++i) {
    names.push_back("n" + std::to_string(i));
    Row row = {Value::Integer(i), Value::Text(names.back()), Value::Integer(i)};
    if (i % 7 == 3) row[1] = Value::Null();
    if (i % 5 == 1) row[2] = std::nullopt;  // the default, 7
    // A stretch of the names given as numbers: another type in mid-batch.
    if (i > count / 2 && i < count / 2 + 10 && row[1]->kind != Value::Kind::kNull) {
      row[1] = Value::Integer(i);
    }
    amounts += row[2] ? i : 7;
    rows.push_back(row);
  }
  {
    WriteTransaction transaction(connection_.session());
    WriteRows("brixa_t_batches", {"ID", "Name", "Amount"}, rows);
    transaction.Commit();
  }
  EXPECT_EQ(CountRows("brixa_t_batches"), count);
  EXPECT_EQ(QueryText("SELECT SUM(Amount) FROM brixa_t_batches"), std::to_string(amounts));
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM brixa_t_batches WHERE Name IS NULL"),
            std::to_string((count - 3 + 6) / 7));
  for (const int64_t i : {int64_t{0}, count / 2 + 2, count - 1}) {
    const Value& name = *rows[static_cast<size_t>(i)][1];
    EXPECT_EQ(QueryText("SELECT Name FROM brixa_t_batches WHERE ID = " + std::to_string(i)),
              ValueAsText(name))
        << "ID " << i;
  }
}

// A row refused in the middle of a batch: the error names it where the
// writer knows it (TableWriter::FailedRow), and the
// rollback leaves nothing of the rows before it.
TEST_P(DriverWriteSuite, ARefusedRowInABatchIsNamedAndUndone) {
  if (!context_->WriteTransactionsUndoRows()) GTEST_SKIP() << kNoWriteTransactions;
  context_->DropTable(connection_, "brixa_t_refused_batch");
  connection_.ExecuteDirect("CREATE TABLE brixa_t_refused_batch (ID " +
                            context_->ColumnType(ColumnKind::kInteger, 0) + " PRIMARY KEY, Name " +
                            context_->ColumnType(ColumnKind::kVarchar, kVarcharLength) + ")" +
                            context_->CreateTableSuffix());
  const int64_t count = static_cast<int64_t>(TableWriter::kMaxHeldRows) + 50;
  const int64_t refused = static_cast<int64_t>(TableWriter::kMaxHeldRows) + 20;
  std::unique_ptr<TableWriter> writer;
  RowBatch batch;
  for (int64_t i = 0; i < count; ++i) {
    batch.Add(Value::Integer(i == refused ? 5 : i));  // ID 5 twice
    batch.Add(Value::Text("n"));
    batch.EndRow();
  }
  int64_t named = -1;
  std::string message;
  {
    WriteTransaction transaction(connection_.session());
    writer = connection_.session().WriteTable("brixa_t_refused_batch", {"ID", "Name"});
    try {
      for (int64_t given = 0; given < count; ++given) {
        writer->Insert(batch, static_cast<size_t>(given));
      }
      writer->Finish();
      transaction.Commit();
    } catch (const DatabaseError& error) {
      message = error.what();
      named = writer->FailedRow();
    }
  }
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(AsciiLower(message).find("duplicate") != std::string::npos ||
              message.find("UNIQUE") != std::string::npos)
      << message;
  // A writer that sends each row as it comes fails at that row; one that
  // sends rows in bulk finds it again (MariaDB) or reads it from the
  // server's error (PostgreSQL's COPY).
  EXPECT_EQ(named, refused) << message;
  writer.reset();
  EXPECT_EQ(CountRows("brixa_t_refused_batch"), 0);
}

// Values around the sizes at which bulk writers send what they hold (1 MB
// for MariaDB's), and larger: each arrives whole, beside small rows.
TEST_P(DriverWriteSuite, LargeValuesBetweenSmallRowsArriveWhole) {
  if (!context_->WriteTransactionsUndoRows()) GTEST_SKIP() << kNoWriteTransactions;
  context_->DropTable(connection_, "brixa_t_large");
  connection_.ExecuteDirect("CREATE TABLE brixa_t_large (ID " +
                            context_->ColumnType(ColumnKind::kInteger, 0) + " PRIMARY KEY, Data " +
                            context_->ColumnType(ColumnKind::kBlob, 0) + ")" +
                            context_->CreateTableSuffix());
  const size_t kMb = 1024 * 1024;
  const size_t sizes[] = {10, kMb / 3, kMb / 3, kMb / 3, 5, kMb - 100, kMb, kMb + 100, 7, 3 * kMb, 1};
  std::vector<Row> rows;
  std::vector<std::string> data;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string bytes(sizes[i], '\0');
    for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((b * 31 + i) % 251);
    data.push_back(std::move(bytes));
  }
  for (size_t i = 0; i < data.size(); ++i) {
    rows.push_back({Value::Integer(static_cast<int64_t>(i)), Value::Bytes(data[i])});
  }
  {
    WriteTransaction transaction(connection_.session());
    WriteRows("brixa_t_large", {"ID", "Data"}, rows);
    transaction.Commit();
  }
  TQuery query(connection_);
  query.SetSQL("SELECT ID, Data FROM brixa_t_large ORDER BY ID");
  query.Open();
  for (size_t i = 0; i < data.size(); ++i) {
    ASSERT_FALSE(query.Eof()) << i;
    EXPECT_EQ(query.AsInteger(0), static_cast<int64_t>(i));
    const std::string read = query.AsText(1);
    EXPECT_EQ(read.size(), data[i].size()) << "ID " << i;
    EXPECT_TRUE(read == data[i]) << "ID " << i;
    query.Next();
  }
  EXPECT_TRUE(query.Eof());
}

TEST_P(DriverWriteSuite, TableColumnsNamesAndTypesWithoutRows) {
  std::vector<Column> columns = {{"ID", ColumnKind::kInteger}};
  for (ColumnKind kind : kAllKinds) columns.push_back({ColumnNameOf(kind), kind});
  CreateTable("brixa_t_columns", columns);

  const std::vector<ColumnInfo> found = connection_.session().TableColumns("brixa_t_columns");
  ASSERT_EQ(found.size(), columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].name);
    EXPECT_TRUE(AsciiEqualIgnoreCase(found[i].name, columns[i].name)) << found[i].name;
    EXPECT_EQ(FieldTypeName(found[i].type),
              std::string(FieldTypeName(context_->ExpectedFieldType(columns[i].kind))));
  }
  EXPECT_THROW(connection_.session().TableColumns("brixa_t_missing"), DatabaseError);
}

// A savepoint of the write transaction: going back to it undoes the rows
// written since, also after a row the database refused, and the
// transaction goes on with the rows before it; released, the rows written
// since stay. Where the refusal ended the whole transaction (a conversion
// error on SQL Server), going back says so and nothing stays.
TEST_P(DriverWriteSuite, ASavepointUndoesTheRowsSinceItAndTheTransactionGoesOn) {
  if (!context_->WriteTransactionsUndoRows()) GTEST_SKIP() << kNoWriteTransactions;
  const Row kSecond = {Value::Integer(2), Value::Text("b")};
  const struct {
    const char* label;
    std::vector<Row> since;  // after the savepoint
    bool refused;            // the last of them
    bool ends_transaction;
  } cases[] = {
      {"rows written", {kSecond}, false, false},
      {"a duplicate key", {kSecond, {Value::Integer(1), Value::Text("c")}}, true, false},
      {"a text for an integer",
       {kSecond, {Value::Text("zw\u00f6lf"), Value::Text("c")}},
       true,
       context_->ConversionErrorEndsTransaction()},
  };
  const std::vector<std::string> names = {"ID", "Name"};
  Session& session = connection_.session();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    context_->DropTable(connection_, "brixa_t_savepoint");
    connection_.ExecuteDirect("CREATE TABLE brixa_t_savepoint (ID " +
                              context_->ColumnType(ColumnKind::kInteger, 0) +
                              " PRIMARY KEY, Name " +
                              context_->ColumnType(ColumnKind::kVarchar, kVarcharLength) + ")" +
                              context_->CreateTableSuffix());
    {
      WriteTransaction transaction(session);
      WriteRows("brixa_t_savepoint", names, {{Value::Integer(1), Value::Text("a")}});
      session.SetSavepoint("brixa_t_savepoint");
      if (c.refused) {
        EXPECT_THROW(WriteRows("brixa_t_savepoint", names, c.since), DatabaseError);
      } else {
        WriteRows("brixa_t_savepoint", names, c.since);
      }
      const bool open = session.RollbackToSavepoint("brixa_t_savepoint");
      EXPECT_EQ(open, !c.ends_transaction);
      EXPECT_EQ(session.InWriteTransaction(), open);
      if (open) {
        WriteRows("brixa_t_savepoint", names, {{Value::Integer(3), Value::Text("c")}});
        session.ReleaseSavepoint("brixa_t_savepoint");
        transaction.Commit();
      }
    }
    EXPECT_EQ(CountRows("brixa_t_savepoint"), c.ends_transaction ? 0 : 2);
    if (!c.ends_transaction) {
      EXPECT_EQ(QueryText("SELECT SUM(ID) FROM brixa_t_savepoint"), "4");
    }
  }
  EXPECT_THROW(session.SetSavepoint("brixa_t_savepoint"), DatabaseError);  // no transaction
}

}  // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DriverWriteSuite);
INSTANTIATE_TEST_SUITE_P(All, DriverWriteSuite, ::testing::ValuesIn(DriverTestContextNames()),
                         ContextTestName);

}  // namespace brixa::testing
