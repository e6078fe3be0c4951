// The PostgreSQL driver against the test server: type fidelity end to end,
// parameters, errors, streaming with bounded memory, interleaved commands
// and the read snapshot.
#include "db/postgresql/postgresql_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/db/postgresql_test_database.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/scoped_time_zone.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::HeapInUse;
using testing::PostgresqlTestDatabase;

// One hour east of UTC, two in summer.
constexpr const char* kTestZone = "XST-1XDT,M3.5.0,M10.5.0/3";

// Runs `sql` and gives the only value of its only row as text.
std::string QueryText(Session& session, const std::string& sql) {
  // The cursor is declared after the statement, so it is destroyed first, and both are gone when
  // the function returns. The second Fetch must give false: a query with two rows fails the test
  // instead of losing a row unseen.
  auto statement = session.Prepare(sql, {});
  auto cursor = statement->Open();
  EXPECT_TRUE(cursor->Fetch()) << sql;
  std::string text = ValueAsText(cursor->Get(0));
  EXPECT_FALSE(cursor->Fetch()) << sql;
  return text;
}

// Goes through QueryText and turns the text back into a number. The table name is pasted into the
// SQL unquoted, so it must be a plain name that needs no quoting.
int64_t Count(Session& session, const std::string& table) {
  return std::stoll(QueryText(session, "SELECT count(*) FROM " + table));
}

// GoogleTest makes a new fixture object for each test and SetUp gives it a new database, so tests
// can create tables under short fixed names without meeting each other's leftovers.
class PostgresqlSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name server on the next line comes from this macro, so it has to stay ahead of the
    // database's construction.
    BRIXA_REQUIRE_SERVER(testing::Server::kPostgreSQL, server);
    database_ = std::make_unique<PostgresqlTestDatabase>(server);
    session_ = database_->Connect();
  }

  // The order of these two members matters. Members are destroyed in reverse, so the session
  // closes before the database's destructor connects to drop the database.
  std::unique_ptr<PostgresqlTestDatabase> database_;
  std::unique_ptr<Session> session_;
};

TEST_F(PostgresqlSessionTest, ReadsEveryTypeWithFullFidelity) {
  // Time-zone-aware values are read as local time, so the machine's zone is pinned for the test.
  // The tz value, 22:30 UTC on 15 July, falls in summer time and must read two hours later, as
  // 00:30 on 16 July.
  testing::ScopedTimeZone zone(kTestZone);
  session_->ExecuteDirect(
      "CREATE TABLE t (i2 smallint, i4 integer, i8 bigint, b boolean, f4 real, "
      "f8 double precision, n numeric(30,6), m money, vc varchar(20), tx text, ch char(4), "
      "by bytea, d date, tm time(3), ts timestamp(3), tz timestamptz, u uuid, j jsonb, "
      "iv interval)");
  // The integers sit at limits of their types. The numeric has 30 digits, far more than a double
  // can hold, so a detour through floating point would change it.
  session_->ExecuteDirect(
      "INSERT INTO t VALUES (-32768, 2147483647, -9223372036854775808, true, 0.1, "
      "0.30000000000000004, 123456789012345678901234.000001, -1234.56, 'Ünïcödé', "
      "'a 😀 b', 'ab', '\\x00ff10'::bytea, '2024-02-29', '13:45:07.123', "
      "'1999-12-31 23:59:59.999', '2024-07-15 22:30:00+00', "
      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"k\": [1, 2]}', '1 day')");
  // The session's own zone does not matter: the instant is what counts.
  session_->ExecuteDirect("SET TIME ZONE INTERVAL '+05:30' HOUR TO MINUTE");
  auto statement = session_->Prepare("SELECT * FROM t", {});
  auto cursor = statement->Open();
  // The text is a std::string because the expected bytea value starts with a NUL byte, which would
  // end a C string at once. Other rows pin less obvious forms: char(4) keeps its padding, a time
  // of day sits on 1899-12-30, and an interval arrives as text of kind kOther.
  struct Expected {
    const char* name;
    FieldType type;
    Value::Kind kind;
    std::string text;  // ValueAsText of the value
  } expected[] = {
      {"i2", FieldType::kSmallint, Value::Kind::kInteger, "-32768"},
      {"i4", FieldType::kInteger, Value::Kind::kInteger, "2147483647"},
      {"i8", FieldType::kLargeint, Value::Kind::kInteger, "-9223372036854775808"},
      {"b", FieldType::kBoolean, Value::Kind::kInteger, "1"},
      {"f4", FieldType::kFloat, Value::Kind::kFloat, "0.1"},
      {"f8", FieldType::kFloat, Value::Kind::kFloat, "0.30000000000000004"},
      {"n", FieldType::kDecimal, Value::Kind::kDecimal, "123456789012345678901234.000001"},
      {"m", FieldType::kCurrency, Value::Kind::kDecimal, "-1234.56"},
      {"vc", FieldType::kString, Value::Kind::kText, "Ünïcödé"},
      {"tx", FieldType::kString, Value::Kind::kText, "a 😀 b"},
      {"ch", FieldType::kString, Value::Kind::kText, "ab  "},
      {"by", FieldType::kBlob, Value::Kind::kBytes, std::string("\0\xff\x10", 3)},
      {"d", FieldType::kDate, Value::Kind::kDateTime, "2024-02-29 00:00:00"},
      {"tm", FieldType::kTime, Value::Kind::kDateTime, "1899-12-30 13:45:07.123"},
      {"ts", FieldType::kDateTime, Value::Kind::kDateTime, "1999-12-31 23:59:59.999"},
      {"tz", FieldType::kDateTime, Value::Kind::kDateTime, "2024-07-16 00:30:00"},
      {"u", FieldType::kGuid, Value::Kind::kText, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {"j", FieldType::kString, Value::Kind::kText, "{\"k\": [1, 2]}"},
      {"iv", FieldType::kOther, Value::Kind::kText, "1 day"},
  };
  // Has to be an ASSERT: the loop below indexes Columns() by the expected table's positions, and a
  // shorter column list would be read past its end.
  ASSERT_EQ(cursor->Columns().size(), std::size(expected));
  ASSERT_TRUE(cursor->Fetch());
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const ColumnInfo& column = cursor->Columns()[i];
    EXPECT_EQ(column.name, e.name);
    EXPECT_EQ(column.type, e.type) << e.name;
    Value value = cursor->Get(static_cast<int>(i));
    EXPECT_EQ(value.kind, e.kind) << e.name;
    EXPECT_EQ(ValueAsText(value), e.text) << e.name;
  }
  EXPECT_FALSE(cursor->Fetch());
}

// Every value of a cursor's result as "kind:text", row by row, with the
// columns.
std::vector<std::string> ReadAll(Cursor* cursor) {
  // The first entry describes the columns, with name, declared type and field type, and the rows
  // follow. A result of four rows therefore gives five entries, and two results compare equal only
  // if their column descriptions agree too.
  std::vector<std::string> rows;
  std::string columns;
  for (const ColumnInfo& column : cursor->Columns()) {
    columns += column.name + "/" + column.declared_type + "/" +
               std::to_string(static_cast<int>(column.type)) + " ";
  }
  rows.push_back(columns);
  while (cursor->Fetch()) {
    std::string row;
    for (size_t i = 0; i < cursor->Columns().size(); ++i) {
      const Value value = cursor->Get(static_cast<int>(i));
      // The kind goes in front of the text so that values with the same text stay apart, such as a
      // NULL and an empty string, or a number and its digits as text.
      row += std::to_string(static_cast<int>(value.kind)) + ":" + ValueAsText(value) + "|";
    }
    rows.push_back(row);
  }
  return rows;
}

// The two ways rows are read: a statement's cursor (libpq's single-row
// mode) and a whole table read (COPY).
enum class ReadWay { kStatement, kTable };

// Opens `table` (every row, in the table's order) the way `way` says; a
// statement lives in `*statement`.
std::unique_ptr<Cursor> OpenRows(Session& session, ReadWay way, const std::string& table,
                                 std::unique_ptr<Statement>* statement) {
  // A table read leaves *statement untouched. For the other way, callers declare the statement
  // before the cursor, so the cursor is destroyed first.
  if (way == ReadWay::kTable) return session.ReadTable(table);
  *statement = session.Prepare("SELECT * FROM " + table, {});
  return (*statement)->Open();
}

// A whole table is read through COPY's text format: every value, escapes
// and NULLs included, must read as the single-row result gives it.
TEST_F(PostgresqlSessionTest, ATableReadGivesTheSameValuesAsAStatement) {
  testing::ScopedTimeZone zone(kTestZone);
  session_->ExecuteDirect(
      "CREATE TABLE e (n integer, f8 double precision, f4 real, nu numeric(20,4), m money, "
      "tx text, vc varchar(30), by bytea, d date, tm time(3), ts timestamp(3), "
      "tz timestamptz, b boolean, j json)");
  // Row 1 gathers what COPY's text format has to escape or could confuse: tab, line feed and
  // carriage return inside a text, a varchar holding a backslash and N like the format's NULL
  // mark, a bytea with each of the 256 byte values, and JSON with a backslash of its own.
  session_->ExecuteDirect(
      "INSERT INTO e VALUES (1, 0.30000000000000004, 0.1, -12.3400, 12.5, "
      "E'tab\there\nline\rcr\\back\bbs\fff\vvt', '\\N', "
      "(SELECT string_agg(set_byte('\\x00'::bytea, 0, g), ''::bytea) "
      "FROM generate_series(0, 255) g), '2024-02-29', '23:59:59.999', "
      "'1899-12-30 00:00:00', '2024-07-15 22:30:00+00', true, E'{\"a\": \"\\\\t\"}')");
  // Rows 2 and 3 differ in tx, empty in one and NULL in the other. COPY writes an empty field for
  // the first and its NULL mark for the second, and the reader must keep them apart.
  session_->ExecuteDirect("INSERT INTO e (n, tx, vc) VALUES (2, '', ' ')");
  session_->ExecuteDirect("INSERT INTO e (n) VALUES (3)");
  // C++ and the E string each take off one layer of backslashes. The stored text is a backslash
  // and N, a real tab, an A from \x41, then a two-byte and a four-byte character; it begins like
  // the NULL mark but is not NULL.
  session_->ExecuteDirect("INSERT INTO e (n, tx) VALUES (4, E'\\\\N\t\\x41 \u00fc\U0001F600')");
  // The statement orders by n, while the table read below has no ORDER BY. The comparison works
  // because the rows were inserted in the order of n.
  auto statement = session_->Prepare("SELECT * FROM e ORDER BY n", {});
  auto single = statement->Open();
  const std::vector<std::string> single_rows = ReadAll(single.get());
  // The reference result is already copied into strings, so its cursor can go before the table
  // reads start on the same session.
  single.reset();
  // One entry for the columns and four for the rows. Without this check, two equally empty results
  // would pass as equal.
  ASSERT_EQ(single_rows.size(), 5u);

  for (bool in_snapshot : {false, true}) {
    if (in_snapshot) session_->BeginReadSnapshot();
    auto copied = session_->ReadTable("e");
    EXPECT_EQ(ReadAll(copied.get()), single_rows) << "snapshot " << in_snapshot;
    // The cursor is closed before the snapshot ends, so no read is still open on the transaction
    // when it finishes.
    copied.reset();
    if (in_snapshot) session_->EndReadSnapshot();
  }
}

TEST_F(PostgresqlSessionTest, FloatsComeBackBitExact) {
  session_->ExecuteDirect("CREATE TABLE f (v double precision)");
  // Each value breaks a different shortcut: 0.1 and 1/3 need up to 17 significant digits, -0.0 has
  // a sign that comparison ignores, 5e-324 is the smallest subnormal, and the others test the
  // largest double and an infinity.
  const double values[] = {0.1, 1.0 / 3.0, -0.0, 5e-324, std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::infinity(), 123456789.98765433};
  // Placeholder and Bind count parameters from 0, and the position in the name list is the same
  // index.
  auto insert = session_->Prepare("INSERT INTO f VALUES (" + session_->Placeholder(0, "V") + ")",
                                  {"V"});
  for (double v : values) {
    insert->Bind(0, Value::Float(v));
    EXPECT_EQ(insert->Execute(), 1);
  }
  auto select = session_->Prepare("SELECT v FROM f", {});
  auto cursor = select->Open();
  // Nothing orders the SELECT; the loop counts on the few rows of a newly filled table coming back
  // as they were inserted.
  for (double v : values) {
    ASSERT_TRUE(cursor->Fetch());
    Value read = cursor->Get(0);
    ASSERT_EQ(read.kind, Value::Kind::kFloat);
    // -0.0 == 0.0 is true in C++, so the sign needs its own check next to the equality below.
    EXPECT_EQ(std::signbit(read.real), std::signbit(v)) << v;
    EXPECT_EQ(read.real, v);
  }
  EXPECT_FALSE(cursor->Fetch());
}

TEST_F(PostgresqlSessionTest, SpecialValuesReadAsNullOrText) {
  auto statement = session_->Prepare(
      "SELECT 'infinity'::timestamp, '-infinity'::timestamptz, 'infinity'::date, "
      "NULL::integer, NULL::bytea, '0044-03-15 BC'::date, '10000-01-01'::date",
      {});
  auto cursor = statement->Open();
  ASSERT_TRUE(cursor->Fetch());
  // Columns 0 to 2 hold infinities, which no calendar date can express, and columns 3 and 4 are
  // real NULLs. A caller gets null for both and cannot tell them apart.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(cursor->Get(i).is_null()) << "column " << i;
  }
  // Dates the day numbers cannot hold stay the server's text.
  EXPECT_EQ(ValueAsText(cursor->Get(5)), "0044-03-15 BC");
  EXPECT_EQ(cursor->Get(5).kind, Value::Kind::kText);
  EXPECT_EQ(ValueAsText(cursor->Get(6)), "10000-01-01");
}

TEST_F(PostgresqlSessionTest, BoundParametersArriveAsData) {
  testing::ScopedTimeZone zone(kTestZone);
  session_->ExecuteDirect(
      "CREATE TABLE p (id integer, tx text, by bytea, ts timestamp(3), tz timestamptz, "
      "d date, tm time(3), n numeric(20,4), b boolean)");
  std::string all_bytes;
  // All 256 byte values, among them NUL, quote and backslash, so that a bytea cut at a NUL or
  // escaped wrongly shows.
  for (int c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
  // A session zone unlike the machine's: values must not depend on it.
  session_->ExecuteDirect("SET TIME ZONE INTERVAL '-03:00' HOUR TO MINUTE");
  // Pasted into the INSERT, this text would close the literal and start a second command. It also
  // holds $1 and :Name, which must not be taken for placeholders inside a value.
  const std::string hostile = "x'); DROP TABLE p; -- $1 :Name 😀";
  // In the test zone this July time is two hours ahead of UTC, so the stored instant must be
  // 21:59:58.250 UTC, as the to_char query further down checks.
  DateTime local{2024, 7, 15, 23, 59, 58, 250};
  std::vector<std::string> names = {"ID", "TX", "BY", "TS", "TZ", "D", "TM", "N", "B"};
  std::string sql = "INSERT INTO p VALUES (";
  // Builds the nine placeholders in the order of names, so the index given to Bind is the column's
  // position in the table.
  for (size_t i = 0; i < names.size(); ++i) {
    sql += (i ? ", " : "") + session_->Placeholder(static_cast<int>(i), names[i]);
  }
  auto insert = session_->Prepare(sql + ")", names);
  ASSERT_EQ(insert->ParameterCount(), 9);
  insert->Bind(0, Value::Integer(7));
  insert->Bind(1, Value::Text(hostile));
  insert->Bind(2, Value::Bytes(all_bytes));
  // The same local time goes into a column without a zone and one with a zone, and both must read
  // back as local, although the session's zone is -03:00.
  insert->Bind(3, Value::Date(local));
  insert->Bind(4, Value::Date(local));
  insert->Bind(5, Value::Date(DateTime{2024, 2, 29, 0, 0, 0, 0}));
  // A time of day is bound on the date 1899-12-30, the same date on which a time column is read
  // back.
  insert->Bind(6, Value::Date(DateTime{1899, 12, 30, 8, 15, 30, 500}));
  insert->Bind(7, Value::Decimal("-98765432109876.5432"));
  insert->Bind(8, Value::Integer(1));
  EXPECT_EQ(insert->Execute(), 1);
  // Parameters keep their values; a second run with one changed.
  insert->Bind(0, Value::Integer(8));
  // Only the id and tx change here. The second run succeeds with the seven other values still
  // bound from the first.
  insert->Bind(1, Value::Null());
  EXPECT_EQ(insert->Execute(), 1);

  // The instant of the time-zone-aware column is right in UTC as well.
  EXPECT_EQ(QueryText(*session_, "SELECT to_char(tz AT TIME ZONE 'UTC', "
                                 "'YYYY-MM-DD HH24:MI:SS.MS') FROM p WHERE id = 7"),
            "2024-07-15 21:59:58.250");

  // Each half of the condition finds one row: id = 8 the second, and tx equal to the awkward text
  // the first. That text has to survive as a parameter of a WHERE clause as well as of an INSERT.
  auto select = session_->Prepare("SELECT * FROM p WHERE id = " +
                                      session_->Placeholder(0, "ID") + " OR tx = " +
                                      session_->Placeholder(1, "TX") + " ORDER BY id",
                                  {"ID", "TX"});
  select->Bind(0, Value::Integer(8));
  select->Bind(1, Value::Text(hostile));
  auto cursor = select->Open();
  ASSERT_TRUE(cursor->Fetch());
  EXPECT_EQ(cursor->Get(0).integer, 7);
  EXPECT_EQ(cursor->Get(1).text, hostile);
  EXPECT_EQ(cursor->Get(2).text, all_bytes);
  EXPECT_EQ(cursor->Get(3).date_time, local);
  EXPECT_EQ(cursor->Get(4).date_time, local);
  EXPECT_EQ(cursor->Get(5).date_time, (DateTime{2024, 2, 29, 0, 0, 0, 0}));
  EXPECT_EQ(cursor->Get(6).date_time, (DateTime{1899, 12, 30, 8, 15, 30, 500}));
  EXPECT_EQ(cursor->Get(7).text, "-98765432109876.5432");
  EXPECT_EQ(cursor->Get(8).integer, 1);
  ASSERT_TRUE(cursor->Fetch());
  EXPECT_EQ(cursor->Get(0).integer, 8);
  EXPECT_TRUE(cursor->Get(1).is_null());
  EXPECT_FALSE(cursor->Fetch());
  cursor.reset();
  // Two rows also prove that p still exists, so the DROP TABLE inside the bound text was never
  // run.
  EXPECT_EQ(Count(*session_, "p"), 2);
}

TEST_F(PostgresqlSessionTest, ServerErrorsCarryCodeAndText) {
  // The codes are SQLSTATEs: 42P01 for an undefined table, 42601 for a syntax error, 22012 for a
  // division by zero. They are compared instead of the message wording, which depends on the
  // server's language.
  struct Case {
    const char* sql;
    const char* code;
  } cases[] = {
      {"SELECT * FROM missing_table", "42P01"},
      {"SELEC 1", "42601"},
      {"SELECT 1/0", "22012"},
  };
  for (const Case& c : cases) {
    try {
      // Prepare, Open and Fetch all stand inside the try, because the test does not fix which of
      // them reports the error. The division by zero, for one, may only show when a row is
      // computed.
      auto statement = session_->Prepare(c.sql, {});
      auto cursor = statement->Open();
      cursor->Fetch();
      ADD_FAILURE() << "no error for " << c.sql;
    } catch (const DatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find(c.code), std::string::npos) << error.what();
    }
    // The session goes on after each error.
    EXPECT_EQ(QueryText(*session_, "SELECT 41 + 1"), "42");
  }
  EXPECT_THROW(session_->ExecuteDirect("DROP TABLE missing_table"), DatabaseError);
}

TEST_F(PostgresqlSessionTest, ErrorInTheMiddleOfAResultReachesFetch) {
  // The divisor is 0 at g = 1000, so 999 good rows come before the error and the series goes on
  // behind it.
  session_->ExecuteDirect(
      "CREATE VIEW failing AS SELECT 1 / (1000 - g) AS q FROM generate_series(1, 2000) g");
  for (ReadWay way : {ReadWay::kStatement, ReadWay::kTable}) {
    for (bool in_snapshot : {false, true}) {
      SCOPED_TRACE(std::string(way == ReadWay::kTable ? "table read" : "statement") +
                   (in_snapshot ? " in the snapshot" : ""));
      if (in_snapshot) session_->BeginReadSnapshot();
      std::unique_ptr<Statement> statement;
      auto cursor = OpenRows(*session_, way, "failing", &statement);
      int rows = 0;
      try {
        while (cursor->Fetch()) ++rows;
        // Reached only if the view was read to its end without an exception. ADD_FAILURE records
        // that and lets the other combinations still run.
        ADD_FAILURE() << "no error after " << rows << " rows";
      } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("22012"), std::string::npos) << error.what();
      }
      // At most the 999 rows before the failing one can have been delivered. The exact number is
      // left open, since rows already on their way may be dropped when the error arrives.
      EXPECT_LT(rows, 1000);
      cursor.reset();
      // PostgreSQL refuses further commands in a transaction after an error. The check query
      // therefore comes after the snapshot has ended.
      if (in_snapshot) session_->EndReadSnapshot();
      EXPECT_EQ(QueryText(*session_, "SELECT 'still here'"), "still here");
    }
  }
}

TEST_F(PostgresqlSessionTest, ConnectFailuresNameTheCauseButNotThePassword) {
  ConnectionSettings settings = database_->Settings();
  // A distinctive password, so that finding it anywhere in the message can only mean that the
  // message leaked it.
  settings.password = "Wrong-Secret-4711";
  try {
    PostgresqlTestDatabase::ConnectWith(settings);
    ADD_FAILURE() << "connected with a wrong password";
  } catch (const DatabaseError& error) {
    std::string message = error.what();
    EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
    EXPECT_EQ(message.find("Wrong-Secret-4711"), std::string::npos) << message;
  }
  // Each case starts from a fresh copy of good settings, so exactly one field is wrong and the
  // failure has a single cause.
  settings = database_->Settings();
  settings.database = "no_such_database";
  EXPECT_THROW(PostgresqlTestDatabase::ConnectWith(settings), DatabaseError);
  settings = database_->Settings();
  settings.port = 1;
  EXPECT_THROW(PostgresqlTestDatabase::ConnectWith(settings), DatabaseError);
}

TEST_F(PostgresqlSessionTest, DatabaseNameIsNeverReadAsConnectionString) {
  ConnectionSettings settings = database_->Settings();
  // libpq can expand a database name containing an equals sign as a whole connection string. The
  // postgres database does exist on the test server, so a name read that way could connect; the
  // expected error shows it was taken as a literal, unknown name.
  settings.database = "dbname=postgres host=127.0.0.1";
  EXPECT_THROW(PostgresqlTestDatabase::ConnectWith(settings), DatabaseError);
  EXPECT_EQ(session_->CurrentCatalog(), database_->name());
}

TEST_F(PostgresqlSessionTest, PassesKnownPropertiesUnderTheirOwnKeywords) {
  ConnectionSettings settings = database_->Settings();
  // In a connection string joined with spaces, this value would bring in a host and a port of its
  // own. Handed over under its own keyword it stays one value, which the query below reads back
  // whole. The options entry would change search_path if it got through.
  settings.properties = {{"application_name", "probe host=nowhere port=1"},
                         {"codepage", "UTF8"},
                         {"options", "-c search_path=nowhere"}};
  auto session = PostgresqlTestDatabase::ConnectWith(settings);
  EXPECT_EQ(QueryText(*session, "SELECT current_setting('application_name')"),
            "probe host=nowhere port=1");
  // Keywords outside the known list never reach the library.
  EXPECT_EQ(QueryText(*session, "SELECT current_setting('search_path')"), "\"$user\", public");
  // The test server has no TLS: a required one makes the connection fail.
  settings.properties = {{"sslmode", "require"}};
  EXPECT_THROW(PostgresqlTestDatabase::ConnectWith(settings), DatabaseError);
}

TEST_F(PostgresqlSessionTest, StreamsALargeResultInBoundedMemory) {
  // 200,000 rows of 1,000 characters: about 200 MB if the result were held.
  auto statement = session_->Prepare(
      "SELECT g, repeat('x', 1000) FROM generate_series(1, 200000) g", {});
  // Taken after Prepare and before Open, so that only memory used for the result counts.
  size_t baseline = HeapInUse();
  auto cursor = statement->Open();
  // Measured right after Open as well, so a driver that loads the whole result there is caught
  // even before the first Fetch.
  size_t peak = HeapInUse();
  int64_t rows = 0, sum = 0;
  while (cursor->Fetch()) {
    ++rows;
    sum += cursor->Get(0).integer;
    ASSERT_EQ(cursor->Get(1).text.size(), 1000u);
    if (rows % 1000 == 0) peak = std::max(peak, HeapInUse());
  }
  EXPECT_EQ(rows, 200000);
  // The sum is 20,000,100,000, so both sides need 64 bits; int64_t{200000} keeps the product from
  // being computed as int. With the row count it shows that rows were neither lost nor repeated.
  EXPECT_EQ(sum, int64_t{200000} * 200001 / 2);
  // The sizes are unsigned. If the peak lies below the baseline, min makes the difference 0
  // instead of a huge wrapped number. The bound of 16 MiB is far below the 200 MB of the full
  // result.
  EXPECT_LT(peak - std::min(peak, baseline), size_t{16} * 1024 * 1024);
}

// Another command while rows stream has the rest read ahead into memory,
// whichever way they are read.
TEST_F(PostgresqlSessionTest, OtherCommandsMayRunWhileACursorIsOpen) {
  session_->ExecuteDirect("CREATE TABLE s (n integer)");
  session_->ExecuteDirect("INSERT INTO s SELECT generate_series(1, 5000)");
  // Two of the four rounds run outside a snapshot and both create the table other, which is why
  // its CREATE says IF NOT EXISTS.
  for (ReadWay way : {ReadWay::kStatement, ReadWay::kTable}) {
    for (bool in_snapshot : {false, true}) {
      SCOPED_TRACE(std::string(way == ReadWay::kTable ? "table read" : "statement") +
                   (in_snapshot ? " in the snapshot" : " outside a transaction"));
      if (in_snapshot) session_->BeginReadSnapshot();
      {
        // The inner block destroys cursor and statement before EndReadSnapshot is called below.
        std::unique_ptr<Statement> statement;
        auto cursor = OpenRows(*session_, way, "s", &statement);
        int expected = 1;
        // Ten rows are read before the other commands run. Since expected is carried on, the rest
        // must resume at exactly 11, with no row skipped or given twice.
        for (; expected <= 10; ++expected) {
          ASSERT_TRUE(cursor->Fetch());
          ASSERT_EQ(cursor->Get(0).integer, expected);
        }
        // A write (the snapshot is read-only) and a second reader in between.
        if (!in_snapshot) session_->ExecuteDirect("CREATE TABLE IF NOT EXISTS other (n integer)");
        EXPECT_EQ(QueryText(*session_, "SELECT count(*) FROM s"), "5000");
        while (cursor->Fetch()) {
          ASSERT_EQ(cursor->Get(0).integer, expected);
          ++expected;
        }
        // After row 5000 the counter stands one past it. A shorter read would leave it lower
        // without failing inside the loop.
        EXPECT_EQ(expected, 5001);
        // Once Fetch has returned false there is no current row, and Get must throw instead of
        // giving the last row again.
        EXPECT_THROW(cursor->Get(0), DatabaseError);
      }
      if (in_snapshot) session_->EndReadSnapshot();
    }
  }
}

TEST_F(PostgresqlSessionTest, AnAbandonedResultLeavesTheSessionUsable) {
  session_->ExecuteDirect("CREATE VIEW many AS SELECT g FROM generate_series(1, 1000000) g");
  for (ReadWay way : {ReadWay::kStatement, ReadWay::kTable}) {
    for (bool in_snapshot : {false, true}) {
      if (in_snapshot) session_->BeginReadSnapshot();
      {
        // Leaving this block drops the cursor with 999,999 of the million rows unread. The next
        // query must get its own answer and none of the leftover rows.
        std::unique_ptr<Statement> statement;
        auto cursor = OpenRows(*session_, way, "many", &statement);
        ASSERT_TRUE(cursor->Fetch());
        EXPECT_EQ(cursor->Get(0).integer, 1);
      }
      EXPECT_EQ(QueryText(*session_, "SELECT 'next'"), "next")
          << "table read " << (way == ReadWay::kTable) << ", snapshot " << in_snapshot;
      if (in_snapshot) session_->EndReadSnapshot();
    }
  }
}

// A table read told from another thread to end stops the server's read: the
// reading thread's Fetch ends with the cancel, long before the rows would,
// and the cursor goes without reading the rest.
TEST_F(PostgresqlSessionTest, AnInterruptedTableReadEndsSoon) {
  // Each row waits half a millisecond (the wait names the row, so that it
  // runs for every row): 50 s for all of them.
  session_->ExecuteDirect(
      "CREATE VIEW slow AS SELECT g FROM generate_series(1, 100000) g, "
      "LATERAL (SELECT pg_sleep(0.0005 + g * 0)) AS pause");
  session_->BeginReadSnapshot();
  auto cursor = session_->ReadTable("slow");
  ASSERT_TRUE(cursor->Fetch());
  // Interrupt runs on another thread while the cursor stays with this one. Capturing by reference
  // is fine because the join below ends the thread before the cursor is used again or destroyed.
  std::thread interrupter([&cursor] { cursor->Interrupt(); });
  interrupter.join();
  // Starts at 1 for the row fetched before the interrupt. A few more may follow, as rows already
  // received can still be handed out before the error.
  int rows = 1;
  try {
    while (cursor->Fetch()) ++rows;
    ADD_FAILURE() << "the read ran to its end";
  } catch (const DatabaseError& error) {
    // 57014 is PostgreSQL's code for a cancelled query, which tells the interrupt apart from a
    // lost connection or another failure.
    EXPECT_NE(std::string(error.what()).find("57014"), std::string::npos) << error.what();
  }
  EXPECT_LT(rows, 100000);
  cursor.reset();
  session_->EndReadSnapshot();
}

TEST_F(PostgresqlSessionTest, SnapshotHidesLaterWritesAndAutocommitShowsThem) {
  session_->ExecuteDirect("CREATE TABLE snap (n integer)");
  session_->ExecuteDirect("INSERT INTO snap VALUES (1)");
  auto writer = database_->Connect();

  // Outside a snapshot every statement commits at once.
  writer->ExecuteDirect("INSERT INTO snap VALUES (2)");
  EXPECT_EQ(Count(*session_, "snap"), 2);

  session_->BeginReadSnapshot();
  // PostgreSQL fixes the view of a repeatable-read transaction at its first query and not at
  // BEGIN. Counting here makes sure a query has run before the writer adds row 3.
  EXPECT_EQ(Count(*session_, "snap"), 2);
  writer->ExecuteDirect("INSERT INTO snap VALUES (3)");
  EXPECT_EQ(Count(*session_, "snap"), 2);
  // The writer sees its own third row, so the 2 just above comes from the snapshot and not from an
  // insert that failed to take effect.
  EXPECT_EQ(Count(*writer, "snap"), 3);
  // The snapshot is read-only.
  EXPECT_THROW(session_->ExecuteDirect("INSERT INTO snap VALUES (4)"), DatabaseError);
  // The refused INSERT has left the transaction in a failed state, and ending the snapshot must
  // still bring the session back to normal. The count of 3 that follows shows the writer's row and
  // not the refused one.
  session_->EndReadSnapshot();
  EXPECT_EQ(Count(*session_, "snap"), 3);
}

TEST_F(PostgresqlSessionTest, CatalogueQueryFindsPublicTablesByBoundName) {
  session_->ExecuteDirect("CREATE TABLE param (n integer)");
  session_->ExecuteDirect("CREATE SCHEMA other");
  // A table of this name exists only outside the public schema, so the mp3 case must find nothing
  // although the name itself would match.
  session_->ExecuteDirect("CREATE TABLE other.mp3 (n integer)");
  auto statement = session_->Prepare(
      "select * from pg_tables where schemaname='public' AND tablename LIKE " +
          session_->Placeholder(0, "Like1"),
      {"Like1"});
  // A bound value cannot change the SQL, but LIKE still reads it as a pattern: the underscore in
  // p_ram matches the second letter of param. The last case, with quotes, is just an odd name that
  // matches no table.
  struct Case {
    const char* name;
    bool found;
  } cases[] = {{"param", true}, {"p_ram", true}, {"mp3", false}, {"param' OR ''='", false}};
  for (const Case& c : cases) {
    // The statement is prepared once and bound anew for each case. The cursor ends with the loop
    // body, so the earlier result is closed before the next Bind.
    statement->Bind(0, Value::Text(c.name));
    auto cursor = statement->Open();
    EXPECT_EQ(cursor->Fetch(), c.found) << c.name;
  }
}

TEST_F(PostgresqlSessionTest, LargeValuesTravelWhole) {
  session_->ExecuteDirect("CREATE TABLE big (b bytea, t text)");
  std::string bytes(16 * 1024 * 1024, '\0');
  // Gives a varied byte pattern that includes NULs, such as 0, 221, 187 for the first three bytes,
  // so shifted or missing chunks do not compare equal as they could in a uniform buffer.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  std::string text(3 * 1024 * 1024, 'a');
  // The four-byte character sits at the very end, so a text cut short or split inside a character
  // is noticed.
  text += "😀";
  auto insert = session_->Prepare("INSERT INTO big VALUES ($1, $2)", {"B", "T"});
  insert->Bind(0, Value::Bytes(bytes));
  insert->Bind(1, Value::Text(text));
  insert->Execute();
  auto select = session_->Prepare("SELECT b, t FROM big", {});
  auto cursor = select->Open();
  ASSERT_TRUE(cursor->Fetch());
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both values, here 16 MiB each, when
  // they differ.
  EXPECT_TRUE(cursor->Get(0).text == bytes);
  EXPECT_TRUE(cursor->Get(1).text == text);
}

}  // namespace
}  // namespace brixa
