// The query object on SQLite files: statements, parameters, navigation and
// the rows it appends and edits, checked in the file itself.
#include "db/query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/row_batch.h"
#include "db/table_writer.h"
#include "tests/support/date_time_at.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::At;

// Each test starts with a connected SQLite file that holds one table, writes to it through a
// TQuery or the session's table writer, and then reads it back with Raw. Raw opens the file
// through its own SQLite handle, so the checks see what is stored and not what the query reports.
// The columns of item cover the cases a write must tell apart: a numbered key, a constant default,
// a computed default and no default at all. A query needs its SQL set and Open called before rows
// can be read or changed, and its table named before Append or Edit.
class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("query.sq3");
    connection_.settings().protocol = "sqlite-3";
    connection_.settings().database = path_;
    connection_.Connect();
    connection_.ExecuteDirect(
        "CREATE TABLE item (ID INTEGER PRIMARY KEY, Name VARCHAR(20), Status INTEGER DEFAULT 0, "
        "Note TEXT DEFAULT 'none', Price DOUBLE, AendDatum DATETIME, Tag TEXT DEFAULT (lower('X')))");
  }

  // Each row of `sql` run on the file directly, as "typeof:value|...".
  std::vector<std::string> Raw(const std::string& sql) {
    // A separate handle sees only committed changes, so a row that the connection still held in an
    // open transaction would be absent here.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i > 0) row += "|";
        static const char* kTypes[] = {"?", "int", "real", "text", "blob", "null"};
        // SQLite's type codes run from 1 (integer) to 5 (null) and index the table directly. The
        // type is read before sqlite3_column_text, because that call may convert the value and
        // leave the reported type undefined.
        row += kTypes[sqlite3_column_type(statement, i)];
        const unsigned char* text = sqlite3_column_text(statement, i);
        // A NULL yields no text, so it shows as a bare "null", while empty text shows as "text:".
        // A blob shows only up to its first zero byte.
        if (text != nullptr) row += ":" + std::string(reinterpret_cast<const char*>(text));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }

  // Declared first and therefore destroyed last, so the folder outlives the connection to the file
  // in it.
  testing::TempDir dir_;
  std::string path_;
  TConnection connection_;
};

TEST_F(QueryTest, AppendKeepsDefaultsOfUnsetColumnsAndGivenIds) {
  TQuery query(connection_);
  query.SetSQL("SELECT * FROM item");
  query.SetTable("item");
  query.Open();
  ASSERT_TRUE(query.IsEmpty());
  for (int row = 0; row < 3; ++row) {
    query.Append();
    // The lower-case name must find the column ID. The high number shows where numbering continues
    // afterwards.
    if (row == 1) query.SetValue("id", Value::Integer(1000));
    query.SetValue("Name", Value::Text("n" + std::to_string(row)));
    if (row == 2) {
      // An explicit NULL has to be stored as NULL. Only a column that was never set may take its
      // default, as Status does in the first two rows with 0.
      query.SetValue("Status", Value::Null());
      query.SetValue("Note", Value::Text("given"));
    }
    query.Post();
  }
  // SQLite numbers a new row one past the largest row id: 1 in the empty table, then 1001 after
  // the given 1000. The "x" is the default lower('X') computed by SQLite itself.
  const std::vector<std::string> expected = {
      "int:1|text:n0|int:0|text:none|null|null|text:x",
      "int:1000|text:n1|int:0|text:none|null|null|text:x",
      "int:1001|text:n2|null|text:given|null|null|text:x",
  };
  EXPECT_EQ(Raw("SELECT * FROM item ORDER BY ID"), expected);
}

TEST_F(QueryTest, WrittenValuesTakeTheFileForms) {
  TQuery query(connection_);
  query.SetSQL("SELECT * FROM `item`");
  query.SetTable("item");
  query.Open();
  query.Append();
  query.SetValue("ID", Value::Integer(5));
  query.SetValue("Price", Value::Decimal("12.50"));
  // The 40 milliseconds are padded to three digits, ".040". Times without milliseconds are written
  // with no fraction at all.
  query.SetValue("AendDatum", Value::Date(At(2024, 2, 29, 13, 5, 7, 40)));
  query.Post();
  query.Append();
  query.SetValue("ID", Value::Integer(6));
  // A date in a numeric column becomes days since 1899-12-30: 1900-01-01 is day 2 and six hours
  // are 0.25, which gives 2.25.
  query.SetValue("Price", Value::Date(At(1900, 1, 1, 6)));
  // The opposite conversion: day 36526 is 2000-01-01 and 0.75 of a day is 18:00.
  query.SetValue("AendDatum", Value::Float(36526.75));
  query.Post();
  // Several columns of one row converted to text: each keeps its own.
  query.Append();
  query.SetValue("ID", Value::Integer(7));
  query.SetValue("Name", Value::Integer(42));
  query.SetValue("Note", Value::Float(2.5));
  query.SetValue("AendDatum", Value::Date(At(2025, 12, 31, 23, 59, 59)));
  query.Post();
  const std::vector<std::string> expected = {
      "real:12.5|text:2024-02-29 13:05:07.040",
      "real:2.25|text:2000-01-01 18:00:00",
      "null|text:2025-12-31 23:59:59",
  };
  EXPECT_EQ(Raw("SELECT Price, AendDatum FROM item ORDER BY ID"), expected);
  EXPECT_EQ(Raw("SELECT Name, Note FROM item WHERE ID = 7"),
            std::vector<std::string>{"text:42|text:2.5"});

  // Read back, the date-time text is a date again.
  query.SetSQL("SELECT AendDatum FROM item WHERE ID = 6");
  query.Open();
  ASSERT_FALSE(query.Eof());
  // SQLite has no date type and the file holds plain text, so the kind checked below has to be
  // restored on reading.
  const Value read = query.GetValue(0);
  ASSERT_EQ(read.kind, Value::Kind::kDateTime);
  EXPECT_EQ(read.date_time, At(2000, 1, 1, 18));
}

// The copy of a table writes rows in bulk from batches read ahead, through
// the session's table writer: each row must be stored exactly as Append
// and Post store it, whatever the batch holds afterwards.
TEST_F(QueryTest, RowsWrittenInBulkAreStoredAsPostedRows) {
  connection_.ExecuteDirect(
      "CREATE TABLE bulk (ID INTEGER PRIMARY KEY, Name VARCHAR(20), Status INTEGER DEFAULT 0, "
      "Note TEXT DEFAULT 'none', Price DOUBLE, AendDatum DATETIME, Tag TEXT DEFAULT (lower('X')), "
      "Bild BLOB)");
  // Values by column name; a column not named is not given (its default).
  using Row = std::vector<std::pair<const char*, Value>>;
  const std::string long_text(100000, 'L');
  // The explicit length keeps the zero byte and the "b" after it; built from the literal alone,
  // the string would end at "a".
  const std::string with_nul("a\0b", 3);
  const std::vector<Row> rows = {
      {{"ID", Value::Integer(5)}, {"Name", Value::Text("Widerstand 4,7 kΩ")},
       {"Price", Value::Decimal("12.50")}, {"AendDatum", Value::Date(At(2024, 2, 29, 13, 5, 7, 40))},
       {"Bild", Value::Bytes(with_nul)}},
      // NULL given stays NULL; the row id is numbered.
      {{"Status", Value::Null()}, {"Note", Value::Text("")}, {"Bild", Value::Bytes("")},
       {"Price", Value::Float(-0.1)}},
      {{"ID", Value::Integer(9)}, {"Name", Value::Integer(42)}, {"Note", Value::Float(2.5)},
       {"Price", Value::Date(At(1900, 1, 1, 6))}, {"AendDatum", Value::Float(36526.75)},
       {"Tag", Value::Text(long_text)}},
      {{"AendDatum", Value::Text("not a date")}, {"Status", Value::Text("7")}},
  };
  // The batch's slots: every column but "Tag" first, then "Tag"; "Status"
  // and "Note" only where a row gives them.
  const char* const kSlots[] = {"ID", "Name", "Status", "Note", "Price", "AendDatum", "Bild", "Tag"};

  // This must run before posted is opened, so that SELECT * includes Bild and SetValue can find
  // it.
  connection_.ExecuteDirect("ALTER TABLE item ADD COLUMN Bild BLOB");
  TQuery posted(connection_);
  posted.SetSQL("SELECT * FROM item");
  posted.SetTable("item");
  posted.Open();
  const std::vector<std::string> layout(std::begin(kSlots), std::end(kSlots));
  // The layout ties each slot number to a column, so the batch must be filled in exactly this
  // order. It differs from the order of the table's columns, where Tag comes before Bild.
  std::unique_ptr<TableWriter> writer = connection_.session().WriteTable("bulk", layout);
  RowBatch batch;
  std::string storage;
  for (const Row& row : rows) {
    posted.Append();
    for (const auto& [name, value] : row) posted.SetValue(name, value);
    posted.Post();
    for (size_t slot = 0; slot < layout.size(); ++slot) {
      const Value* given = nullptr;
      for (const auto& [name, value] : row) {
        if (std::string(name) == kSlots[slot]) given = &value;
      }
      if (given == nullptr) {
        // An empty slot means the column was not given and takes its default. A given NULL goes
        // through Add instead and stays NULL.
        batch.AddNothing();
      } else {
        // Apply changes the value it is handed, so it works on a copy. The storage string is
        // shared by all slots, so each result is added to the batch before the next Apply can
        // overwrite it.
        Value stored = *given;
        writer->Forms()->Apply(slot, &stored, &storage);
        batch.Add(stored);
      }
    }
    batch.EndRow();
  }
  for (size_t row = 0; row < batch.rows(); ++row) writer->Insert(batch, row);
  // The batch is reused: nothing written may change with it.
  batch.Clear();
  // Refilling the batch with other text would show up in the table if the writer still referred to
  // the batch's memory after Insert.
  for (int i = 0; i < 4; ++i) {
    for (size_t slot = 0; slot < layout.size(); ++slot) batch.Add(Value::Text(std::string(64, '#')));
    batch.EndRow();
  }
  const std::string columns = "ID, Name, Status, Note, Price, AendDatum, Tag, Bild";
  // The ids come out as 5, 6, 9 and 10, since the second and fourth rows are numbered after the
  // largest id so far. Sorting by ID thus keeps the order of writing in both tables.
  const std::vector<std::string> expected = Raw("SELECT " + columns + " FROM item ORDER BY ID");
  ASSERT_EQ(expected.size(), rows.size());
  // Pins one row to literal values, so that the comparison below can't pass merely because both
  // tables are wrong in the same way.
  EXPECT_EQ(expected[0], "int:5|text:Widerstand 4,7 kΩ|int:0|text:none|real:12.5|"
                         "text:2024-02-29 13:05:07.040|text:x|blob:a");
  EXPECT_EQ(Raw("SELECT " + columns + " FROM bulk ORDER BY ID"), expected);
}

TEST_F(QueryTest, EditChangesOnlyTheSetColumnsOfTheRow) {
  // The second row is there to reveal an update that reaches beyond the current row.
  connection_.ExecuteDirect(
      "INSERT INTO item (ID, Name, Status, Note, Price) VALUES (7, 'a', 3, 'keep', 1.5), "
      "(8, 'b', 4, 'other', 2.5)");
  TQuery query(connection_);
  query.SetSQL("SELECT * FROM \"item\" WHERE ID = 7");
  query.SetTable("item");
  query.Open();
  ASSERT_FALSE(query.IsEmpty());
  query.Edit();
  query.SetValue("Name", Value::Text("changed"));
  query.SetValue("Status", Value::Integer(9));
  // Before Post, the query already returns the pending value for a column that was set and the
  // stored value for the others.
  EXPECT_EQ(query.AsText(query.FieldIndex("Name")), "changed");
  EXPECT_EQ(query.AsText(query.FieldIndex("Note")), "keep");
  query.Post();
  EXPECT_TRUE(query.Active());
  const std::vector<std::string> expected = {
      "int:7|text:changed|int:9|text:keep|real:1.5",
      "int:8|text:b|int:4|text:other|real:2.5",
  };
  EXPECT_EQ(Raw("SELECT ID, Name, Status, Note, Price FROM item ORDER BY ID"), expected);
}

TEST_F(QueryTest, MisuseIsADatabaseError) {
  TQuery query(connection_);
  query.SetSQL("SELECT * FROM item");
  EXPECT_THROW(query.Append(), DatabaseError);
  query.Open();
  EXPECT_THROW(query.Append(), DatabaseError);  // no table to write into
  query.SetTable("item");
  query.Open();
  // The query is open but neither Append nor Edit has begun, so there is no row to take a value or
  // to post.
  EXPECT_THROW(query.SetValue("Name", Value::Text("x")), DatabaseError);
  EXPECT_THROW(query.Post(), DatabaseError);
  EXPECT_THROW(query.Edit(), DatabaseError);  // no current row
  EXPECT_THROW(query.GetValue(0), DatabaseError);
  // FieldIndex throws for an unknown column, whereas FindField reports it as -1.
  EXPECT_THROW(query.FieldIndex("Missing"), DatabaseError);
  EXPECT_EQ(query.FindField("missing"), -1);
  query.SetSQL("SELECT Name FROM item");
  // With a row present, the Edit below can fail only for the lack of an ID column and not for an
  // empty result.
  connection_.ExecuteDirect("INSERT INTO item (Name) VALUES ('a')");
  query.Open();
  EXPECT_THROW(query.Edit(), DatabaseError);  // no ID column
  query.SetSQL("SELECT nonsense FROM");
  // The broken statement is accepted by SetSQL and reported when it is opened.
  EXPECT_THROW(query.Open(), DatabaseError);
}

TEST_F(QueryTest, StatementLinesParametersAndNavigation) {
  connection_.ExecuteDirect("INSERT INTO item (ID, Name) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  TQuery query(connection_);
  query.ClearSQL();
  query.AddSQL("SELECT ID, Name FROM item");
  // Missing is never set and must be bound as NULL, which makes the second condition true.
  // Otherwise no row would pass.
  query.AddSQL("WHERE Name >= :First AND :Missing IS NULL");
  query.AddSQL("ORDER BY ID");
  EXPECT_EQ(query.StatementText(),
            "SELECT ID, Name FROM item\nWHERE Name >= :First AND :Missing IS NULL\nORDER BY ID");
  // Parameter names match regardless of case: "first" here and "FIRST" below both set :First. With
  // "b" the rows b and c remain, with "c" only the row with ID 3.
  query.SetParam("first", "b");
  query.Open();
  std::vector<std::string> names;
  for (; !query.Eof(); query.Next()) names.push_back(query.AsText(1));
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
  query.SetParam("FIRST", "c");
  query.Open();
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.AsInteger(0), 3);
  query.Close();
  EXPECT_FALSE(query.Active());
  // Close ends the result but keeps the three statement lines for another Open.
  EXPECT_EQ(query.SQL().size(), 3u);
}

TEST_F(QueryTest, DisconnectClosesQueriesAndTheyReopenAfterwards) {
  connection_.ExecuteDirect("INSERT INTO item (ID) VALUES (1)");
  TQuery query(connection_);
  query.SetSQL("SELECT ID FROM item");
  query.Open();
  ASSERT_TRUE(query.Active());
  connection_.Disconnect();
  EXPECT_FALSE(query.Active());
  // A query can't open while its connection is down, yet it keeps its SQL and opens again after
  // Connect without being set up anew.
  EXPECT_THROW(query.Open(), DatabaseError);
  connection_.Connect();
  query.Open();
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.AsInteger(0), 1);
}

TEST_F(QueryTest, ExecSqlRunsStatementsWithoutRows) {
  TQuery query(connection_);
  query.SetSQL("INSERT INTO item (ID, Name) VALUES (:Id, :Name)");
  query.SetParam("Id", "4");
  // The apostrophe arrives unchanged without any escaping by the caller, since it is passed as a
  // parameter and not as part of the SQL.
  query.SetParam("Name", "it's");
  query.ExecSQL();
  // Only Id is replaced; Name keeps its value from the first run, so both rows hold the same text.
  query.SetParam("Id", "5");
  query.ExecSQL();
  EXPECT_EQ(Raw("SELECT ID, Name FROM item ORDER BY ID"),
            (std::vector<std::string>{"int:4|text:it's", "int:5|text:it's"}));
}

}  // namespace
}  // namespace brixa
