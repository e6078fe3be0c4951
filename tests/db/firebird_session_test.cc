// The Firebird driver against real databases, embedded and over TCP: how
// the server's own column types arrive, errors with the server's text and
// code, parameters of every kind, autocommit and the read snapshot, rows
// from statements with RETURNING, and reads whose memory stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/firebird/firebird_session.h"
#include "tests/db/firebird_test_database.h"
#include "tests/support/heap_in_use.h"
#include "util/error.h"

namespace brixa::testing {
namespace {

// Runs every test twice, once with the engine in this process and once over TCP, as the test's
// bool parameter says. SetUp makes a new database and opens one session to it, so each test
// creates its own tables and finds no rows of another. The tests then prepare statements, bind
// values, read rows through a cursor and mostly compare them as text with ValueAsText. Where it
// matters what has been committed, a second session from database_->Connect() looks at the same
// database.
class FirebirdSessionTest : public ::testing::TestWithParam<bool> {
 protected:
  bool over_tcp() const { return GetParam(); }

  void SetUp() override {
    std::optional<ServerInfo> server;
    if (over_tcp()) {
      // The macro introduces info, whose scope ends with this block, so it is copied to server.
      // Without TCP server stays empty, which selects the embedded engine.
      BRIXA_REQUIRE_SERVER(Server::kFirebird, info);
      server = info;
    }
    database_ = std::make_unique<FirebirdTestDatabase>(server);
    session_ = database_->Connect();
  }

  // The session goes before the database it is connected to. The members are declared in the order
  // that gives the same sequence on destruction.
  void TearDown() override { session_.reset(); database_.reset(); }

  // The single value of a one-row query, as text.
  std::string Scalar(Session& session, const std::string& sql) {
    auto statement = session.Prepare(sql, {});
    auto cursor = statement->Open();
    // A marker of its own for a missing row, since a NULL and an empty text both read as "". Rows
    // after the first are not looked at.
    if (!cursor->Fetch()) return "<no row>";
    return ValueAsText(cursor->Get(0));
  }

  std::unique_ptr<FirebirdTestDatabase> database_;
  std::unique_ptr<Session> session_;
};

// All cases share one table and one row, a column for each case. Binary texts are built with an
// explicit length, because a plain C string would end at the first zero byte. CHAR values come
// back padded to their width ('ab' in CHAR(5) as "ab" and three spaces), a TIME carries the date
// 1899-12-30, and its 23:59:59.9999 is cut to .999, not rounded up into the next day.
TEST_P(FirebirdSessionTest, ServerTypesArriveWithFullFidelity) {
  const struct {
    const char* type;
    const char* literal;
    FieldType field_type;
    Value::Kind kind;
    std::string text;  // ValueAsText of the value read
  } rows[] = {
      {"SMALLINT", "-32768", FieldType::kSmallint, Value::Kind::kInteger, "-32768"},
      {"BIGINT", "-9223372036854775808", FieldType::kLargeint, Value::Kind::kInteger,
       "-9223372036854775808"},
      {"NUMERIC(4,2)", "-12.34", FieldType::kDecimal, Value::Kind::kDecimal, "-12.34"},
      {"NUMERIC(9,3)", "123456.789", FieldType::kDecimal, Value::Kind::kDecimal, "123456.789"},
      {"DECIMAL(18,4)", "-0.0001", FieldType::kDecimal, Value::Kind::kDecimal, "-0.0001"},
      {"FLOAT", "1.5", FieldType::kFloat, Value::Kind::kFloat, "1.5"},
      {"DOUBLE PRECISION", "0.1", FieldType::kFloat, Value::Kind::kFloat, "0.1"},
      {"BOOLEAN", "TRUE", FieldType::kBoolean, Value::Kind::kInteger, "1"},
      {"CHAR(5)", "'ab'", FieldType::kString, Value::Kind::kText, "ab   "},
      {"CHAR(3)", "'\xc3\xa4\xc3\xb6\xc3\xbc'", FieldType::kString, Value::Kind::kText,
       "\xc3\xa4\xc3\xb6\xc3\xbc"},
      {"VARCHAR(10)", "'\xf0\x9f\x98\x80 x '", FieldType::kString, Value::Kind::kText,
       "\xf0\x9f\x98\x80 x "},
      {"CHAR(3) CHARACTER SET OCTETS", "x'00FF20'", FieldType::kBytes, Value::Kind::kBytes,
       std::string("\0\xff ", 3)},
      {"VARCHAR(8) CHARACTER SET OCTETS", "x'0001'", FieldType::kBytes, Value::Kind::kBytes,
       std::string("\0\x01", 2)},
      {"DATE", "DATE '1858-11-16'", FieldType::kDate, Value::Kind::kDateTime,
       "1858-11-16 00:00:00"},
      {"TIME", "TIME '23:59:59.9999'", FieldType::kTime, Value::Kind::kDateTime,
       "1899-12-30 23:59:59.999"},
      {"TIMESTAMP", "TIMESTAMP '0001-01-01 00:00:00.0010'", FieldType::kDateTime,
       Value::Kind::kDateTime, "0001-01-01 00:00:00.001"},
      {"BLOB SUB_TYPE TEXT", "'Gr\xc3\xbc\xc3\x9f" "e'", FieldType::kMemo, Value::Kind::kText,
       "Gr\xc3\xbc\xc3\x9f" "e"},
      {"BLOB SUB_TYPE BINARY", "x'00FF'", FieldType::kBlob, Value::Kind::kBytes,
       std::string("\0\xff", 2)},
      // Other character sets arrive converted to UTF-8.
      {"CHAR(3) CHARACTER SET WIN1252", "'\xc3\xa4" "b'", FieldType::kString,
       Value::Kind::kText, "\xc3\xa4" "b "},
      {"VARCHAR(5) CHARACTER SET ISO8859_1", "'\xc3\x9f'", FieldType::kString, Value::Kind::kText,
       "\xc3\x9f"},
      {"BLOB SUB_TYPE TEXT CHARACTER SET WIN1252", "'\xe2\x82\xac \xc3\xa4'", FieldType::kMemo,
       Value::Kind::kText, "\xe2\x82\xac \xc3\xa4"},
  };
  std::string create = "CREATE TABLE TYPES (ID INTEGER";
  std::string insert = "INSERT INTO TYPES VALUES (1";
  for (size_t i = 0; i < std::size(rows); ++i) {
    create += ", C" + std::to_string(i) + " " + rows[i].type;
    insert += std::string(", ") + rows[i].literal;
  }
  session_->ExecuteDirect(create + ")");
  session_->ExecuteDirect(insert + ")");

  // The quoted name matches because Firebird stores the unquoted TYPES of the CREATE statement in
  // upper case; the same holds for the columns C0, C1 and so on.
  auto statement = session_->Prepare("SELECT * FROM \"TYPES\"", {});
  auto cursor = statement->Open();
  ASSERT_TRUE(cursor->Fetch());
  // One more than the cases, for ID. The assertion stops the test before a short column list is
  // indexed past its end.
  ASSERT_EQ(cursor->Columns().size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].type);
    // ID is column 0, so case i sits in column i + 1: case 0, the SMALLINT, is C0 at index 1.
    const int index = static_cast<int>(i) + 1;
    EXPECT_EQ(cursor->Columns()[index].name, "C" + std::to_string(i));
    EXPECT_EQ(FieldTypeName(cursor->Columns()[index].type),
              std::string(FieldTypeName(rows[i].field_type)));
    const Value value = cursor->Get(index);
    EXPECT_EQ(static_cast<int>(value.kind), static_cast<int>(rows[i].kind));
    EXPECT_EQ(ValueAsText(value), rows[i].text);
  }
  EXPECT_FALSE(cursor->Fetch());
}

TEST_P(FirebirdSessionTest, ErrorsCarryTheServersTextAndCode) {
  session_->ExecuteDirect("CREATE TABLE T (ID INTEGER NOT NULL)");
  const struct {
    const char* sql;
    // Each of these must occur in the message: the server's wording, the object's name where there
    // is one, and the SQLCODE.
    std::vector<std::string> parts;
  } rows[] = {
      {"SELECT * FROM NO_SUCH_TABLE", {"Table unknown", "NO_SUCH_TABLE", "SQLCODE -204"}},
      {"SELEC 1 FROM RDB$DATABASE", {"Token unknown", "SQLCODE -104"}},
      {"INSERT INTO T (ID) VALUES (NULL)", {"validation error", "SQLCODE -625"}},
  };
  for (const auto& row : rows) {
    try {
      session_->ExecuteDirect(row.sql);
      // ADD_FAILURE records the failure and goes on, so one accepted statement does not hide the
      // cases after it.
      ADD_FAILURE() << "accepted: " << row.sql;
    } catch (const DatabaseError& error) {
      for (const std::string& part : row.parts) {
        EXPECT_NE(std::string(error.what()).find(part), std::string::npos)
            << row.sql << " -> " << error.what();
      }
    }
  }
  // The session survives its errors.
  EXPECT_EQ(Scalar(*session_, "SELECT COUNT(*) FROM T"), "0");
}

TEST_P(FirebirdSessionTest, RefusedLoginNamesNoPassword) {
  if (!over_tcp()) GTEST_SKIP() << "the embedded engine checks no passwords";
  ConnectionSettings settings = database_->Settings();
  settings.password = "wrong-Secret-4711";
  try {
    FirebirdTestDatabase::ConnectWith(settings);
    FAIL() << "connected with a wrong password";
  } catch (const DatabaseError& error) {
    const std::string message = error.what();
    // The message must leave out the password that was tried but still say which database refused
    // the login.
    EXPECT_EQ(message.find("wrong-Secret-4711"), std::string::npos) << message;
    EXPECT_NE(message.find(database_->path()), std::string::npos) << message;
  }
}

TEST_P(FirebirdSessionTest, ParametersConvertToTheColumnsTypes) {
  session_->ExecuteDirect(
      "CREATE TABLE P (ID INTEGER, FLAG BOOLEAN, AMOUNT NUMERIC(18,4), THEDAY DATE, "
      "MOMENT TIMESTAMP, NOTE BLOB SUB_TYPE TEXT, NAME VARCHAR(20))");
  // The names are listed in the order of the question marks, and Bind counts them from 0, so ID is
  // 0 and NAME is 6.
  auto insert = session_->Prepare(
      "INSERT INTO P (ID, FLAG, AMOUNT, THEDAY, MOMENT, NOTE, NAME) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {"ID", "FLAG", "AMOUNT", "THEDAY", "MOMENT", "NOTE", "NAME"});
  ASSERT_EQ(insert->ParameterCount(), 7);
  DateTime moment;
  moment.year = 2023;
  moment.month = 7;
  moment.day = 1;
  moment.hour = 8;
  moment.minute = 9;
  moment.second = 10;
  moment.millisecond = 11;
  // Longer than a VARCHAR can be (32765 bytes) and than one blob segment (65535 bytes), so the
  // text has to be written and read back in several pieces.
  const std::string long_note(100000, 'n');

  insert->Bind(0, Value::Text("1"));  // text into INTEGER
  insert->Bind(1, Value::Integer(1));
  insert->Bind(2, Value::Integer(5));
  insert->Bind(3, Value::Date(moment));
  insert->Bind(4, Value::Date(moment));
  insert->Bind(5, Value::Text(long_note));
  insert->Bind(6, Value::Null());
  EXPECT_EQ(insert->Execute(), 1);
  // The statement runs again with only some parameters bound anew.
  insert->Bind(0, Value::Integer(2));
  insert->Bind(1, Value::Text("0"));
  insert->Bind(2, Value::Decimal("-0.5"));
  insert->Bind(5, Value::Null());
  insert->Bind(6, Value::Text("second"));
  EXPECT_EQ(insert->Execute(), 1);

  auto select = session_->Prepare(
      "SELECT FLAG, AMOUNT, THEDAY, MOMENT, NOTE, NAME FROM P WHERE ID = ?", {"ID"});
  // Texts in the order of the SELECT list. The NUMERIC(18,4) column fills up the scale (5 becomes
  // 5.0000, -0.5 becomes -0.5000), and the DATE column drops the 08:09:10.011 that the TIMESTAMP
  // keeps.
  const struct {
    int id;
    std::vector<std::string> texts;
  } expected[] = {
      {1, {"1", "5.0000", "2023-07-01 00:00:00", "2023-07-01 08:09:10.011", long_note, ""}},
      {2, {"0", "-0.5000", "2023-07-01 00:00:00", "2023-07-01 08:09:10.011", "", "second"}},
  };
  for (const auto& row : expected) {
    // The one prepared SELECT serves both IDs; the cursor of a pass is gone before the statement
    // is bound and opened again.
    select->Bind(0, Value::Integer(row.id));
    auto cursor = select->Open();
    ASSERT_TRUE(cursor->Fetch()) << row.id;
    for (size_t i = 0; i < row.texts.size(); ++i) {
      EXPECT_EQ(ValueAsText(cursor->Get(static_cast<int>(i))), row.texts[i])
          << "row " << row.id << " column " << i;
    }
    EXPECT_FALSE(cursor->Fetch());
  }
  select->Bind(0, Value::Integer(1));
  auto cursor = select->Open();
  ASSERT_TRUE(cursor->Fetch());
  // The text "" above cannot tell a NULL from an empty string, so NAME of row 1 is asked directly.
  EXPECT_TRUE(cursor->Get(5).is_null());

  auto update = session_->Prepare("UPDATE P SET NAME = ? WHERE ID > ?", {"NAME", "ID"});
  update->Bind(0, Value::Text("all"));
  update->Bind(1, Value::Integer(0));
  // Execute returns the number of rows changed: IDs 1 and 2 are both above 0.
  EXPECT_EQ(update->Execute(), 2);
}

TEST_P(FirebirdSessionTest, StatementsCommitAtOnceAndSnapshotsHoldTheirState) {
  session_->ExecuteDirect("CREATE TABLE S (ID INTEGER)");
  auto other = database_->Connect();
  session_->ExecuteDirect("INSERT INTO S VALUES (1)");
  EXPECT_EQ(Scalar(*other, "SELECT COUNT(*) FROM S"), "1");

  other->BeginReadSnapshot();
  // This read comes before the second insert, so the count of 1 is fixed whether the snapshot's
  // state is taken at its begin or at its first read.
  EXPECT_EQ(Scalar(*other, "SELECT COUNT(*) FROM S"), "1");
  session_->ExecuteDirect("INSERT INTO S VALUES (2)");
  // Row 2 is already committed, but the open snapshot still shows the state with row 1 alone.
  EXPECT_EQ(Scalar(*other, "SELECT COUNT(*) FROM S"), "1");
  // A write during the snapshot is stored at once all the same.
  other->ExecuteDirect("INSERT INTO S VALUES (3)");
  EXPECT_EQ(Scalar(*session_, "SELECT COUNT(*) FROM S"), "3");
  other->EndReadSnapshot();
  // Once the snapshot has ended, the same session sees all three rows, its own among them.
  EXPECT_EQ(Scalar(*other, "SELECT COUNT(*) FROM S"), "3");
}

TEST_P(FirebirdSessionTest, ReturningRowsAndCatalog) {
  session_->ExecuteDirect("CREATE TABLE R (ID INTEGER, NAME VARCHAR(10))");
  // Only ID is a parameter, as NAME is a literal. The statement is opened like a query because it
  // yields a row.
  auto insert = session_->Prepare("INSERT INTO R (ID, NAME) VALUES (?, 'x') RETURNING ID, NAME",
                                  {"ID"});
  insert->Bind(0, Value::Integer(42));
  {
    auto cursor = insert->Open();
    ASSERT_TRUE(cursor->Fetch());
    EXPECT_EQ(ValueAsInteger(cursor->Get(0)), 42);
    EXPECT_EQ(ValueAsText(cursor->Get(1)), "x");
    EXPECT_FALSE(cursor->Fetch());
  }
  auto other = database_->Connect();
  // Read from another session, so the row counts only if the insert was committed, not merely
  // returned.
  EXPECT_EQ(Scalar(*other, "SELECT ID FROM R"), "42");
  EXPECT_EQ(session_->CurrentCatalog(), database_->path());
}

TEST_P(FirebirdSessionTest, ReadingALargeTableKeepsMemoryBounded) {
  constexpr int kRows = 40000;
  constexpr int kWidth = 2000;  // about 80 MB of text in all
  session_->ExecuteDirect("CREATE TABLE BIG (N INTEGER, T VARCHAR(2000))");
  // The server fills the table in one statement; RPAD extends each number with x to 2000
  // characters, which gives every row the same known width.
  session_->ExecuteDirect(
      "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= " + std::to_string(kRows) +
      ") DO BEGIN INSERT INTO BIG VALUES (:i, RPAD(:i, " + std::to_string(kWidth) +
      ", 'x')); i = i + 1; END END");

  // No ORDER BY: a sort would hold the table in the embedded engine.
  auto statement = session_->Prepare("SELECT N, T FROM BIG", {});
  auto cursor = statement->Open();
  // Measured after the table is filled and the cursor is open, so that only growth during the
  // reading counts.
  const size_t before = HeapInUse();
  // Starting at before keeps the unsigned difference at the end from wrapping below zero if the
  // heap shrinks.
  size_t highest = before;
  int rows = 0;
  int64_t sum = 0;
  while (cursor->Fetch()) {
    ++rows;
    const Value text = cursor->Get(1);
    sum += ValueAsInteger(cursor->Get(0));
    ASSERT_EQ(text.text.size(), static_cast<size_t>(kWidth));
    // A sample every 1000 rows, 40 in all. Rows that were kept would add about 2 MB between two
    // samples.
    if (rows % 1000 == 0) highest = std::max(highest, HeapInUse());
  }
  EXPECT_EQ(rows, kRows);
  // With the row count, the sum of 1 to 40000 (800020000) shows up lost or repeated rows.
  EXPECT_EQ(sum, int64_t{kRows} * (kRows + 1) / 2);
  // Far below the table's size: the rows were not kept.
  EXPECT_LT(highest - before, size_t{40} * 1024 * 1024);
}

// Gives the two runs readable names in place of an index; GoogleTest needs them to be distinct and
// free of spaces.
std::string ModeName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Server" : "Embedded";
}

INSTANTIATE_TEST_SUITE_P(Modes, FirebirdSessionTest, ::testing::Values(false, true), ModeName);

}  // namespace
}  // namespace brixa::testing
