// The MySQL/MariaDB driver against the test server: values of every type
// through both protocols, bit-exact doubles, large values, streaming with
// bounded memory, statements between the rows of an open result, the read
// snapshot, errors and the table lookup.
#include "db/mysql/mysql_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "db/date_time.h"
#include "db/mysql/mysql_api.h"
#include "db/shared_library.h"
#include "db/value.h"
#include "tests/db/mysql_test_util.h"
#include "tests/support/date_time_at.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::HeapInUse;
using testing::MysqlTestDatabase;

// Checks the MySQL driver against a live MariaDB server, where the fixture gives a test its own
// database and an open session. Tests of reading build a table `t`, then run one query twice,
// plain and with a placeholder, so that the text and the binary protocol must meet the same
// expectations. `Expected` and its short builders describe a cell, and `ExpectValue` compares it
// with what the cursor returns. Other tests open further sessions on the same database to see what
// a snapshot hides, or provoke errors and inspect the messages. The last test needs no server and
// resolves the API from a foreign library.
class MysqlSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BRIXA_REQUIRE_SERVER(testing::Server::kMariaDB, info);
    // `info` is a local that the macro brings into scope; the copy lets tests open a second
    // database or search error messages for the password.
    info_ = info;
    database_ = std::make_unique<MysqlTestDatabase>(info);
    session_ = database_->Connect();
  }

  // Every row of `sql` (run with `parameters` bound, through the binary
  // protocol, or without any through the text protocol) as texts.
  std::vector<std::vector<std::string>> Rows(const std::string& sql,
                                             const std::vector<Value>& parameters = {}) {
    return testing::TextRows(*session_, sql, parameters);
  }

  testing::ServerInfo info_;
  // Declared before `session_`, so it is destroyed after it: the connection closes while its
  // database object still exists.
  std::unique_ptr<MysqlTestDatabase> database_;
  std::unique_ptr<Session> session_;
};

using testing::At;

// What a cell must hold.
struct Expected {
  // Selects which one of the members below is compared; the others keep their defaults and are
  // ignored.
  Value::Kind kind = Value::Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  // Serves text, bytes and decimals alike. A decimal is compared digit by digit, so its scale
  // counts: -12.34 in a DECIMAL(18,4) must come back as "-12.3400".
  std::string text;
  DateTime date;
};

Expected Make(Value::Kind kind) {
  Expected e;
  e.kind = kind;
  return e;
}
Expected Int(int64_t v) { Expected e = Make(Value::Kind::kInteger); e.integer = v; return e; }
Expected Real(double v) { Expected e = Make(Value::Kind::kFloat); e.real = v; return e; }
Expected Txt(std::string v) { Expected e = Make(Value::Kind::kText); e.text = std::move(v); return e; }
// Takes a std::string so that bytes with embedded zeros survive; callers pass the length
// explicitly, as a plain literal would end at its first zero byte.
Expected Byt(std::string v) { Expected e = Make(Value::Kind::kBytes); e.text = std::move(v); return e; }
Expected Dec(std::string v) { Expected e = Make(Value::Kind::kDecimal); e.text = std::move(v); return e; }
Expected Date(DateTime v) { Expected e = Make(Value::Kind::kDateTime); e.date = v; return e; }
Expected Null() { return Make(Value::Kind::kNull); }

// Compares kinds first and stops there on a mismatch, since the other members are meaningful only
// for their own kind. The ASSERT leaves just this helper, so the calling test goes on with its
// next cell.
void ExpectValue(const Value& value, const Expected& expected, const std::string& what) {
  ASSERT_EQ(value.kind, expected.kind) << what << ": " << ValueAsText(value);
  switch (expected.kind) {
    case Value::Kind::kInteger:
      EXPECT_EQ(value.integer, expected.integer) << what;
      break;
    case Value::Kind::kFloat:
      // Compares bits, not numbers: 0.0 and -0.0 are equal to `==` but differ here, and a result
      // off by one unit in the last place fails too.
      EXPECT_EQ(std::memcmp(&value.real, &expected.real, sizeof(double)), 0)
          << what << ": " << value.real;
      break;
    case Value::Kind::kText:
    case Value::Kind::kBytes:
    case Value::Kind::kDecimal:
      EXPECT_EQ(std::string(value.text), expected.text) << what;
      break;
    case Value::Kind::kDateTime:
      EXPECT_EQ(value.date_time, expected.date) << what << ": "
                                                << FormatDateTimeText(value.date_time);
      break;
    case Value::Kind::kNull:
      break;
  }
}

// One table describes the whole test: each entry supplies a column's DDL, the literal stored in it
// and the type and value expected back. To cover another type, add an entry; the statements are
// built from the list.
TEST_F(MysqlSessionTest, TypesArriveAlikeThroughBothProtocols) {
  struct Column {
    const char* name;
    const char* ddl;
    const char* literal;
    // The type the cursor reports for the column, which is independent of the cell: a zero date is
    // still a kDate column although its value is NULL.
    FieldType type;
    // The cell's kind may differ from the column's type. BIGINT UNSIGNED 9223372036854775807 fits
    // int64_t and is an integer, while 18446744073709551615 does not and comes as decimal text. A
    // FLOAT 0.1 must equal the double 0.1, not the widened 0.10000000149. BIT(12) b'100000000001'
    // is 2048 + 1 = 2049. Microseconds are cut, not rounded: .999999 gives 999 ms, where rounding
    // up would leave the year 9999.
    Expected expected;
  } columns[] = {
      {"i", "INT", "-2147483648", FieldType::kInteger, Int(-2147483648LL)},
      {"iu", "INT UNSIGNED", "4294967295", FieldType::kLargeint, Int(4294967295LL)},
      {"si", "SMALLINT", "-32768", FieldType::kSmallint, Int(-32768)},
      {"bi", "BIGINT", "-9223372036854775808", FieldType::kLargeint,
       Int(std::numeric_limits<int64_t>::min())},
      {"bu", "BIGINT UNSIGNED", "18446744073709551615", FieldType::kLargeint,
       Dec("18446744073709551615")},
      {"bu2", "BIGINT UNSIGNED", "9223372036854775807", FieldType::kLargeint,
       Int(std::numeric_limits<int64_t>::max())},
      {"t1", "TINYINT(1)", "1", FieldType::kBoolean, Int(1)},
      {"b1", "BIT(1)", "b'1'", FieldType::kBoolean, Int(1)},
      {"b0", "BIT(1)", "b'0'", FieldType::kBoolean, Int(0)},
      {"b12", "BIT(12)", "b'100000000001'", FieldType::kLargeint, Int(2049)},
      {"dc", "DECIMAL(30,10)", "-12345678901234567890.0123456789", FieldType::kDecimal,
       Dec("-12345678901234567890.0123456789")},
      {"dc4", "DECIMAL(18,4)", "-12.34", FieldType::kDecimal, Dec("-12.3400")},
      {"dbl", "DOUBLE", "0.1", FieldType::kFloat, Real(0.1)},
      {"dmax", "DOUBLE", "1.7976931348623157e308", FieldType::kFloat,
       Real(1.7976931348623157e308)},
      {"flt", "FLOAT", "0.1", FieldType::kFloat, Real(0.1)},
      {"vc", "VARCHAR(40)", "'gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80'", FieldType::kString,
       Txt("gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80")},
      {"ch", "CHAR(3)", "'ab'", FieldType::kString, Txt("ab")},
      {"tx", "LONGTEXT", "'\xf0\x9d\x84\x9e line\nnext'", FieldType::kMemo,
       Txt("\xf0\x9d\x84\x9e line\nnext")},
      {"vb", "VARBINARY(8)", "x'00ff10'", FieldType::kBytes, Byt(std::string("\0\xff\x10", 3))},
      {"bl", "LONGBLOB", "x'000102fe'", FieldType::kBlob, Byt(std::string("\0\x01\x02\xfe", 4))},
      {"d", "DATE", "'2024-02-29'", FieldType::kDate, Date(At(2024, 2, 29))},
      {"dz", "DATE", "'0000-00-00'", FieldType::kDate, Null()},
      {"dt", "DATETIME(3)", "'2024-01-02 03:04:05.678'", FieldType::kDateTime,
       Date(At(2024, 1, 2, 3, 4, 5, 678))},
      {"dtz", "DATETIME", "'0000-00-00 00:00:00'", FieldType::kDateTime, Null()},
      // Dates that name no date of the calendar keep the server's text, or
      // are NULL with a zero month or day.
      {"d0", "DATE", "'0000-01-01'", FieldType::kDate, Txt("0000-01-01")},
      {"dt0", "DATETIME(6)", "'0000-12-31 23:59:59.999999'", FieldType::kDateTime,
       Txt("0000-12-31 23:59:59.999999")},
      {"dp", "DATE", "'2024-00-15'", FieldType::kDate, Null()},
      {"dt6", "DATETIME(6)", "'9999-12-31 23:59:59.999999'", FieldType::kDateTime,
       Date(At(9999, 12, 31, 23, 59, 59, 999))},
      {"t1n", "TINYINT(1)", "-1", FieldType::kBoolean, Int(-1)},
      {"tm", "TIME(3)", "'12:34:56.789'", FieldType::kTime,
       Date(At(1899, 12, 30, 12, 34, 56, 789))},
      {"yr", "YEAR", "2024", FieldType::kSmallint, Int(2024)},
      {"en", "ENUM('a','b')", "'b'", FieldType::kString, Txt("b")},
      {"nl", "INT", "NULL", FieldType::kInteger, Null()},
  };
  // The three statements grow in the same order, so result column i belongs to `columns[i]`. The
  // key `id` is left out of the SELECT to keep those indexes equal.
  std::string create = "CREATE TABLE t (id INT PRIMARY KEY";
  std::string insert = "INSERT INTO t VALUES (1";
  std::string select = "SELECT ";
  for (const Column& c : columns) {
    create += std::string(", ") + c.name + " " + c.ddl;
    insert += std::string(", ") + c.literal;
    // The last entry is recognised by its address, which works because the loop takes `c` by
    // reference; a copy would leave a trailing comma.
    select += std::string(c.name) + (&c == &columns[std::size(columns) - 1] ? "" : ", ");
  }
  session_->ExecuteDirect("SET SESSION sql_mode = ''");  // lets zero dates in
  session_->ExecuteDirect(create + ")");
  session_->ExecuteDirect(insert + ")");

  for (bool binary : {false, true}) {
    std::string sql = select + " FROM t" + (binary ? " WHERE id = ?" : "");
    // The second argument names the placeholders in order. An empty list goes with a query without
    // any, which selects the text protocol.
    auto statement = session_->Prepare(sql, binary ? std::vector<std::string>{"id"}
                                                   : std::vector<std::string>{});
    if (binary) statement->Bind(0, Value::Integer(1));
    auto cursor = statement->Open();
    // Must be fatal: the loop below indexes the cursor's columns by the size of the list.
    ASSERT_EQ(cursor->Columns().size(), std::size(columns));
    ASSERT_TRUE(cursor->Fetch());
    for (size_t i = 0; i < std::size(columns); ++i) {
      std::string what = std::string(columns[i].ddl) + (binary ? " (binary)" : " (text)");
      EXPECT_EQ(cursor->Columns()[i].name, columns[i].name) << what;
      EXPECT_EQ(cursor->Columns()[i].type, columns[i].type)
          << what << ": " << FieldTypeName(cursor->Columns()[i].type);
      ExpectValue(cursor->Get(static_cast<int>(i)), columns[i].expected, what);
    }
    EXPECT_FALSE(cursor->Fetch());
  }
}

// Writes one value of each kind through bound parameters and reads the row back without
// parameters, so an error in encoding cannot be cancelled out by the same error in decoding the
// binary protocol.
TEST_F(MysqlSessionTest, BoundValuesArriveAsBound) {
  session_->ExecuteDirect(
      "CREATE TABLE t (id INT PRIMARY KEY, bi BIGINT, dbl DOUBLE, vc VARCHAR(20), bl BLOB, "
      "dc DECIMAL(20,4), dt DATETIME(3), n INT)");
  auto insert = session_->Prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                  {"a", "b", "c", "d", "e", "f", "g", "h"});
  // The length is given because the first byte is zero; without it the string would be empty.
  const std::string bytes("\0\x80\xff", 3);
  // The text carries a quote, a semicolon and a comment marker, which must arrive as data and not
  // as SQL. The order follows the columns of the table.
  Value values[] = {Value::Integer(7),
                    Value::Integer(std::numeric_limits<int64_t>::max()),
                    Value::Float(-2.5e-300),
                    Value::Text("\xf0\x9f\x98\x80 '; --"),
                    Value::Bytes(bytes),
                    Value::Decimal("-98765.4321"),
                    Value::Date(At(2023, 12, 31, 23, 59, 58, 999)),
                    Value::Null()};
  for (int i = 0; i < 8; ++i) insert->Bind(i, values[i]);
  EXPECT_EQ(insert->Execute(), 1);

  Expected expected[] = {Int(7),
                         Int(std::numeric_limits<int64_t>::max()),
                         Real(-2.5e-300),
                         Txt("\xf0\x9f\x98\x80 '; --"),
                         Byt(bytes),
                         Dec("-98765.4321"),
                         Date(At(2023, 12, 31, 23, 59, 58, 999)),
                         Null()};
  // The statement is a temporary that is gone at the end of this line, so the cursor has to keep
  // alive whatever it needs from it.
  auto cursor = session_->Prepare("SELECT * FROM t", {})->Open();
  ASSERT_TRUE(cursor->Fetch());
  for (int i = 0; i < 8; ++i) ExpectValue(cursor->Get(i), expected[i], cursor->Columns()[i].name);
}

TEST_F(MysqlSessionTest, DoublesAreBitExactThroughBothProtocols) {
  // Hand-picked edges: the largest double, the smallest normal one (2.2250738585072014e-308), the
  // smallest subnormal one (4.9406564584124654e-324) and values that need 16 or 17 digits. Do not
  // add -0.0: the server stores it as 0, and the bitwise comparison would fail.
  std::vector<double> values = {0.1, 1e-300, 1.7976931348623157e308, 2.2250738585072014e-308,
                                4.9406564584124654e-324, 0.30000000000000004,
                                123456789.12345679, -1.2345678901234567e-5, 1.0 / 3.0};
  // A fixed seed repeats the same sequence in each run, so a failure can be reproduced.
  std::mt19937_64 random(20240229);
  while (values.size() < 3000) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Random bits can also form infinities and NaNs, which a DOUBLE column cannot store; they are
    // dropped, and the loop draws again until there are 3000 values.
    if (std::isfinite(value)) values.push_back(value);
  }
  session_->ExecuteDirect("CREATE TABLE t (id INT PRIMARY KEY, v DOUBLE)");
  // One transaction around the inserts saves a commit for each of the 3000 rows.
  session_->ExecuteDirect("START TRANSACTION");
  auto insert = session_->Prepare("INSERT INTO t VALUES (?, ?)", {"id", "v"});
  for (size_t i = 0; i < values.size(); ++i) {
    insert->Bind(0, Value::Integer(static_cast<int64_t>(i)));
    insert->Bind(1, Value::Float(values[i]));
    insert->Execute();
  }
  session_->ExecuteDirect("COMMIT");

  for (bool binary : {false, true}) {
    auto statement = session_->Prepare(
        std::string("SELECT id, v FROM t") + (binary ? " WHERE id >= ?" : ""),
        binary ? std::vector<std::string>{"id"} : std::vector<std::string>{});
    if (binary) statement->Bind(0, Value::Integer(0));
    auto cursor = statement->Open();
    size_t seen = 0;
    while (cursor->Fetch()) {
      // The id is the index into `values`. The query has no ORDER BY, so rows are matched by id
      // and not by arrival.
      size_t id = static_cast<size_t>(cursor->Get(0).integer);
      Value v = cursor->Get(1);
      ASSERT_EQ(v.kind, Value::Kind::kFloat);
      ASSERT_EQ(std::memcmp(&v.real, &values.at(id), sizeof(double)), 0)
          << (binary ? "binary" : "text") << ": " << values[id] << " came back as " << v.real;
      ++seen;
    }
    // Without this count a result that ends early, or has no rows at all, would pass the loop.
    EXPECT_EQ(seen, values.size());
  }
}

TEST_F(MysqlSessionTest, LargeValuesArriveWhole) {
  std::string blob(20 * 1024 * 1024, '\0');
  // A varying pattern shows a chunk that is shifted, repeated or lost; a constant fill would hide
  // it.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 7919) >> 3);
  // The repeated unit has 4 + 1 + 2 = 7 bytes, which divides no power of two, so characters
  // straddle the borders of buffers of such sizes. The loop stops at the first multiple of 7 at or
  // above 4194304, which is 4194309 bytes.
  std::string text;
  while (text.size() < 4 * 1024 * 1024) text += "\xf0\x9f\x98\x80 \xc3\xa4";
  session_->ExecuteDirect("CREATE TABLE t (id INT PRIMARY KEY, b LONGBLOB, x LONGTEXT)");
  auto insert = session_->Prepare("INSERT INTO t VALUES (1, ?, ?)", {"b", "x"});
  insert->Bind(0, Value::Bytes(blob));
  insert->Bind(1, Value::Text(text));
  insert->Execute();
  session_->ExecuteDirect("INSERT INTO t VALUES (2, x'01', 'short')");

  for (bool binary : {false, true}) {
    auto statement = session_->Prepare(
        std::string("SELECT b, x FROM t") + (binary ? " WHERE id > ?" : "") + " ORDER BY id",
        binary ? std::vector<std::string>{"id"} : std::vector<std::string>{});
    if (binary) statement->Bind(0, Value::Integer(0));
    auto cursor = statement->Open();
    ASSERT_TRUE(cursor->Fetch());
    Value b = cursor->Get(0);
    Value x = cursor->Get(1);
    ASSERT_EQ(b.kind, Value::Kind::kBytes);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 20 MB of content.
    EXPECT_TRUE(b.text == blob) << "blob of " << b.text.size() << " bytes";
    ASSERT_EQ(x.kind, Value::Kind::kText);
    EXPECT_TRUE(x.text == text) << "text of " << x.text.size() << " bytes";
    ASSERT_TRUE(cursor->Fetch());  // a short value after a long one
    // A buffer grown for the 20 MB value must not leave its old length or content behind in the
    // next row.
    EXPECT_EQ(cursor->Get(0).text, "\x01");
    EXPECT_EQ(cursor->Get(1).text, "short");
  }
}

// A value held back gives its length in the bytes it arrives in (UTF-8,
// the connection's utf8mb4), whatever character set its column keeps.
TEST_F(MysqlSessionTest, HeldBackLengthIsThatOfTheBytesThatArrive) {
  session_->ExecuteDirect(
      "CREATE TABLE t (ID INT PRIMARY KEY, u LONGTEXT CHARACTER SET utf8mb4,"
      " m LONGTEXT CHARACTER SET utf8mb3, l LONGTEXT CHARACTER SET latin1, b LONGBLOB)");
  // 11 characters, 19 bytes in UTF-8 (the emoji is in neither utf8mb3 nor latin1).
  const std::string mixed = "Gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80" "ab";
  // Its characters all exist in latin1 and utf8mb3, so these columns can store it without loss,
  // yet ü, ß and é take two bytes each in UTF-8: 12 + 3 = 15.
  const std::string narrow = "Gr\xc3\xbc\xc3\x9f\xc3\xa9 abcdef";  // 12 characters, 15 bytes
  auto insert = session_->Prepare("INSERT INTO t VALUES (1, ?, ?, ?, ?)", {"u", "m", "l", "b"});
  insert->Bind(0, Value::Text(mixed));
  insert->Bind(1, Value::Text(narrow));
  insert->Bind(2, Value::Text(narrow));
  insert->Bind(3, Value::Bytes(mixed));
  insert->Execute();
  // The values of this row have 5 bytes or 1, below the limit of 12, and so must arrive in full.
  session_->ExecuteDirect("INSERT INTO t VALUES (2, 'short', 'short', 'short', x'00')");

  struct Case {
    const char* column;
    int64_t length;  // of the row with ID 1, held back above 12 bytes
  };
  // Latin-1 keeps the narrow text in 12 bytes: only its UTF-8 is longer than the limit.
  const Case cases[] = {{"u", 19}, {"m", 15}, {"l", 15}, {"b", 19}};
  auto cursor = session_->ReadTableHoldingBack("t", 12);
  // The checks expect the row with ID 1 first, then the one with ID 2.
  ASSERT_TRUE(cursor->Fetch());
  for (const Case& c : cases) {
    const int index = FindColumn(cursor->Columns(), c.column);
    ASSERT_GE(index, 0) << c.column;
    EXPECT_EQ(cursor->HeldBackLength(index), c.length) << c.column;
    // A held-back cell reads as NULL; the length is what tells it from a NULL that is really
    // stored.
    EXPECT_TRUE(cursor->Get(index).is_null()) << c.column;
  }
  ASSERT_TRUE(cursor->Fetch());
  for (const Case& c : cases) {
    const int index = FindColumn(cursor->Columns(), c.column);
    // -1 means that nothing was held back and the value itself is in the row.
    EXPECT_EQ(cursor->HeldBackLength(index), -1) << c.column;
    EXPECT_FALSE(cursor->Get(index).is_null()) << c.column;
  }
  EXPECT_FALSE(cursor->Fetch());
}

TEST_F(MysqlSessionTest, ReadsStreamWithBoundedMemory) {
  // 20000 rows of 4000 bytes: 80 MB that must never be in memory at once.
  constexpr int kRows = 20000;
  // Must agree with the 4000 written out in the column's DDL and in the REPEAT below.
  constexpr size_t kRowBytes = 4000;
  session_->ExecuteDirect("CREATE TABLE t (id INT PRIMARY KEY, pad VARCHAR(4000))");
  // The server makes the rows itself from its sequence table, in a single statement. The fill
  // letter runs through A to Z with the row number: row 1 gets CHAR(66), a B.
  session_->ExecuteDirect("INSERT INTO t SELECT seq, REPEAT(CHAR(65 + seq % 26), 4000) FROM seq_1_to_" +
                          std::to_string(kRows));
  for (bool binary : {false, true}) {
    auto statement = session_->Prepare(
        std::string("SELECT id, pad FROM t") + (binary ? " WHERE id >= ?" : ""),
        binary ? std::vector<std::string>{"id"} : std::vector<std::string>{});
    if (binary) statement->Bind(0, Value::Integer(1));
    // Measured after Prepare and before Open, so the difference covers running the query and
    // fetching its rows.
    size_t before = HeapInUse();
    size_t peak = before;
    auto cursor = statement->Open();
    int rows = 0;
    while (cursor->Fetch()) {
      Value pad = cursor->Get(1);
      ASSERT_EQ(pad.text.size(), kRowBytes);
      ++rows;
      // Sampling at intervals of 100 rows, or 400 kB of data, keeps the measurement cheap while a
      // growing buffer would still show.
      if (rows % 100 == 0) peak = std::max(peak, HeapInUse());
    }
    EXPECT_EQ(rows, kRows);
    // 16 MiB leaves room for buffers but is far below the 80 MB of the whole result. `peak` starts
    // at `before` and can only rise, so the unsigned difference cannot wrap.
    EXPECT_LT(peak - before, size_t{16} << 20)
        << (binary ? "binary" : "text") << ": the heap grew by " << (peak - before) << " bytes";
  }
}

TEST_F(MysqlSessionTest, StatementsRunBetweenTheRowsOfAnOpenResult) {
  session_->ExecuteDirect("CREATE TABLE t (id INT PRIMARY KEY, v INT)");
  // `v` is ten times the id, so the later checks can derive one from the other.
  session_->ExecuteDirect("INSERT INTO t SELECT seq, seq * 10 FROM seq_1_to_500");
  for (bool binary : {false, true}) {
    auto statement = session_->Prepare(
        std::string("SELECT id, v FROM t") + (binary ? " WHERE id >= ?" : "") + " ORDER BY id",
        binary ? std::vector<std::string>{"id"} : std::vector<std::string>{});
    if (binary) statement->Bind(0, Value::Integer(1));
    auto cursor = statement->Open();
    ASSERT_TRUE(cursor->Fetch());
    ASSERT_TRUE(cursor->Fetch());
    // Another statement needs the connection while 498 rows wait.
    auto update = session_->Prepare("UPDATE t SET v = v + 1 WHERE id = ?", {"id"});
    update->Bind(0, Value::Integer(2));
    EXPECT_EQ(update->Execute(), 1);
    // Undoes the update above (20 to 21 and back), so the second pass and the MAX(v) check at the
    // end find the original data.
    session_->ExecuteDirect("UPDATE t SET v = v - 1 WHERE id = 2");
    // This statement returns rows of its own, so a second result is read in full while the first
    // one is still open.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM t").at(0).at(0), "500");
    // The current row is still readable, the rest follows in order.
    EXPECT_EQ(cursor->Get(0).integer, 2);
    // Still 20, as read before the two updates: the current row must not be replaced or
    // invalidated by other statements.
    EXPECT_EQ(cursor->Get(1).integer, 20);
    int64_t expected = 3;
    while (cursor->Fetch()) {
      ASSERT_EQ(cursor->Get(0).integer, expected);
      ASSERT_EQ(cursor->Get(1).integer, expected * 10);
      ++expected;
    }
    // The loop ran through ids 3 to 500, so the counter ends one past the last row.
    EXPECT_EQ(expected, 501) << (binary ? "binary" : "text");
  }
  // A prepared statement that goes while another result streams.
  {
    auto prepared = session_->Prepare("SELECT id FROM t WHERE id = ?", {"id"});
    prepared->Bind(0, Value::Integer(1));
    // The cursor is a temporary and is closed at the end of the line, while the prepared statement
    // lives on until the reset below.
    EXPECT_EQ(prepared->Open()->Fetch(), true);
    auto cursor = session_->Prepare("SELECT id FROM t ORDER BY id", {})->Open();
    ASSERT_TRUE(cursor->Fetch());
    // Releasing the statement uses the same connection that still has rows of the other result
    // waiting; those rows must not be lost.
    prepared.reset();
    // Starts at 1 for the row already fetched above.
    int rows = 1;
    while (cursor->Fetch()) ++rows;
    EXPECT_EQ(rows, 500);
  }
  // A result left half read does not block the next statement.
  {
    auto cursor = session_->Prepare("SELECT id FROM t", {})->Open();
    ASSERT_TRUE(cursor->Fetch());
  }
  // Here the statement outlives its half-read cursor, unlike in the block before, where only the
  // cursor had a name.
  auto statement = session_->Prepare("SELECT id FROM t WHERE id > ?", {"id"});
  statement->Bind(0, Value::Integer(0));
  {
    auto cursor = statement->Open();
    ASSERT_TRUE(cursor->Fetch());
  }
  EXPECT_EQ(Rows("SELECT MAX(v) FROM t").at(0).at(0), "5000");
  EXPECT_EQ(Rows("SELECT id FROM t WHERE id > ?", {Value::Integer(498)}).size(), 2u);
}

TEST_F(MysqlSessionTest, ReadSnapshotDoesNotSeeLaterRows) {
  // InnoDB is named explicitly because a consistent snapshot needs a transactional engine,
  // whatever the server's default is.
  session_->ExecuteDirect("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB");
  session_->ExecuteDirect("INSERT INTO t VALUES (1)");
  auto other = database_->Connect();

  session_->BeginReadSnapshot();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t").at(0).at(0), "1");
  other->ExecuteDirect("INSERT INTO t VALUES (2)");  // autocommits
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t").at(0).at(0), "1");
  // A snapshot is for reading: a write inside it must be refused, not stored or silently dropped.
  EXPECT_THROW(session_->ExecuteDirect("INSERT INTO t VALUES (3)"), DatabaseError);
  session_->EndReadSnapshot();

  // Rows 1 and 2: the other session's insert is now visible, and the refused row 3 was not stored.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t").at(0).at(0), "2");
  // Outside a snapshot a write is stored at once: a third session sees it.
  session_->ExecuteDirect("INSERT INTO t VALUES (4)");
  auto third = database_->Connect();
  // Rows 1, 2 and 4.
  EXPECT_EQ(testing::TextRows(*third, "SELECT COUNT(*) FROM t", {}).at(0).at(0), "3");
}

TEST_F(MysqlSessionTest, WriteTransactionHasItsOwnSqlModeAndGivesTheFormerBack) {
  const std::string former = Rows("SELECT @@SESSION.sql_mode").at(0).at(0);
  // Both ways of ending the transaction must restore the mode. The second round also shows that
  // the session can begin again after a commit.
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    session_->BeginWriteTransaction();
    const std::string during = Rows("SELECT @@SESSION.sql_mode").at(0).at(0);
    // NO_AUTO_VALUE_ON_ZERO stores a 0 in an AUTO_INCREMENT column as 0 instead of generating a
    // number; STRICT_ALL_TABLES makes the server reject unfit values instead of adjusting them.
    EXPECT_NE(during.find("NO_AUTO_VALUE_ON_ZERO"), std::string::npos) << during;
    EXPECT_NE(during.find("STRICT_ALL_TABLES"), std::string::npos) << during;
    // START TRANSACTION would commit the write transaction.
    EXPECT_THROW(session_->BeginReadSnapshot(), DatabaseError);
    if (commit) {
      session_->CommitWriteTransaction();
    } else {
      session_->RollbackWriteTransaction();
    }
    EXPECT_EQ(Rows("SELECT @@SESSION.sql_mode").at(0).at(0), former);
  }
}

TEST_F(MysqlSessionTest, ErrorsCarryTheServersCodeAndNoPassword) {
  struct Case {
    const char* what;
    std::function<void()> run;
    // The start of the expected message: error number, SQLSTATE in parentheses and a colon.
    const char* code;
  } cases[] = {
      {"syntax", [&] { session_->ExecuteDirect("SELEC 1"); }, "MySQL error 1064 (42000): "},
      {"missing table", [&] { session_->Prepare("SELECT * FROM nope", {})->Open(); },
       "MySQL error 1146 (42S02): "},
      {"missing table, prepared",
       [&] { session_->Prepare("SELECT * FROM nope WHERE a = ?", {"a"}); },
       "MySQL error 1146 (42S02): "},
      {"wrong password",
       [&] {
         ConnectionSettings settings = database_->Settings();
         // Distinctive enough that finding it in a message cannot be a coincidence.
         settings.password = "wrong-Secret-4711";
         testing::ConnectMysql(settings);
       },
       "MySQL error 1045 (28000): "},
      {"unknown database",
       [&] {
         ConnectionSettings settings = database_->Settings();
         settings.database = "brixa_no_such_database";
         testing::ConnectMysql(settings);
       },
       "MySQL error 1049 (42000): "},
      {"nothing listening",
       [&] {
         ConnectionSettings settings = database_->Settings();
         // Expects no server on port 1, so the failure comes from the client library (2002) and
         // not from a server's reply.
         settings.port = 1;
         testing::ConnectMysql(settings);
       },
       "MySQL error 2002 (HY000): "},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const DatabaseError& error) {
      std::string message = error.what();
      // `rfind` with position 0 looks at the start of the message only, which makes it a prefix
      // test.
      EXPECT_EQ(message.rfind(c.code, 0), 0u) << c.what << ": " << message;
      EXPECT_GT(message.size(), std::strlen(c.code)) << c.what;
      EXPECT_EQ(message.find("wrong-Secret-4711"), std::string::npos) << message;
      // Needs a test server with a non-empty password, because searching for an empty string
      // succeeds at position 0.
      EXPECT_EQ(message.find(info_.password), std::string::npos) << message;
    }
  }
  // The session is still usable after the statement errors.
  EXPECT_EQ(Rows("SELECT 1 + 1").at(0).at(0), "2");
}

TEST_F(MysqlSessionTest, TableLookupAnswersAsShowTablesDoes) {
  // The names differ just enough to tell patterns apart: `par_m` matches param and parxm,
  // `param\_x` matches only param_x, and `mp3` matches nothing, since the table is called mp3x.
  for (const char* table : {"param", "param_x", "parxm", "mp3x"}) {
    session_->ExecuteDirect(std::string("CREATE TABLE ") + table + " (id INT)");
  }
  // A second database on the same server; its table must not be found from this session.
  MysqlTestDatabase other(info_);
  other.Connect()->ExecuteDirect("CREATE TABLE elsewhere (id INT)");
  // 0 means that the server compares table names with case, and the lookup statement has to follow
  // that.
  const bool ignore_case = Rows("SELECT @@lower_case_table_names").at(0).at(0) != "0";

  for (const char* pattern : {"param", "PARAM", "Param", "par_m", "param%", "param\\_x", "mp3",
                              "mp3%", "elsewhere", "nothing", "%"}) {
    std::set<std::string> expected;
    // The server's own answer is the expectation, so the test holds for either setting of case.
    // The pattern is a literal here and a bound value below; `\_` means an escaped underscore in
    // both.
    for (const auto& row : Rows(std::string("SHOW TABLES LIKE '") + pattern + "'")) {
      expected.insert(row.at(0));
    }
    std::set<std::string> found;
    for (const auto& row : Rows(TableExistsStatement(ignore_case), {Value::Text(pattern)})) {
      found.insert(row.at(0));
    }
    EXPECT_EQ(found, expected) << pattern;
    EXPECT_EQ(session_->TableExists(pattern), !expected.empty()) << pattern;
  }
  // The sets above would hide a name returned twice; this shows that it comes once.
  EXPECT_EQ(Rows(TableExistsStatement(ignore_case), {Value::Text("param")}).size(), 1u);
  EXPECT_TRUE(session_->TableExists("param"));
  EXPECT_FALSE(session_->TableExists("elsewhere"));
}

TEST_F(MysqlSessionTest, CurrentCatalogIsTheDatabase) {
  EXPECT_EQ(session_->CurrentCatalog(), database_->name());
  // Placeholders are positional: neither the index nor the name appears in the SQL text.
  EXPECT_EQ(session_->Placeholder(3, "Like1"), "?");
}

TEST_F(MysqlSessionTest, TimestampsArriveInLocalTime) {
  if (!testing::FileExists("/usr/share/zoneinfo/Europe/Berlin")) {
    GTEST_SKIP() << "no time zone data";
  }
  // The session was opened in SetUp, before this change of zone, so the conversion must follow the
  // zone in force when the rows are read.
  testing::ScopedTimeZone zone("Europe/Berlin");
  session_->ExecuteDirect("CREATE TABLE t (ts TIMESTAMP(3) NULL, dt DATETIME(3))");
  // 1719835200 is 2024-07-01 12:00:00 UTC, 14:00 in Berlin (summer time);
  // 1704110400 is 2024-01-01 12:00:00 UTC, 13:00 in Berlin.
  session_->ExecuteDirect(
      "INSERT INTO t VALUES (FROM_UNIXTIME(1719835200.25), '2024-07-01 12:00:00.250'),"
      " (FROM_UNIXTIME(1704110400), '2024-01-01 12:00:00')");
  for (bool binary : {false, true}) {
    // `1 = ?` filters nothing and serves only to switch to the binary protocol. Descending order
    // puts the summer row first.
    auto statement = session_->Prepare(
        std::string("SELECT ts, dt FROM t") + (binary ? " WHERE 1 = ?" : "") + " ORDER BY ts DESC",
        binary ? std::vector<std::string>{"one"} : std::vector<std::string>{});
    if (binary) statement->Bind(0, Value::Integer(1));
    auto cursor = statement->Open();
    ASSERT_TRUE(cursor->Fetch());
    // .25 seconds become 250 ms. Summer and winter differ by an hour in their offset from UTC, so
    // a fixed offset would fail one of the two TIMESTAMP checks.
    ExpectValue(cursor->Get(0), Date(At(2024, 7, 1, 14, 0, 0, 250)), "summer TIMESTAMP");
    // A DATETIME carries no zone and must come back as written, without conversion.
    ExpectValue(cursor->Get(1), Date(At(2024, 7, 1, 12, 0, 0, 250)), "DATETIME");
    ASSERT_TRUE(cursor->Fetch());
    ExpectValue(cursor->Get(0), Date(At(2024, 1, 1, 13)), "winter TIMESTAMP");
  }
}

TEST_F(MysqlSessionTest, LibraryServesAgainAfterItsLastConnectionClosed) {
  // The library stays loaded (this reference) while every connection over
  // it closes, and its process-wide state is released; new connections
  // must find it initialised again.
  auto pinned = SharedLibrary::Load({"libmariadb.so.3"});
  // The fixture's own connection has to go as well, or the count of open connections would not
  // reach zero.
  session_.reset();
  for (int round = 0; round < 3; ++round) {
    auto first = database_->Connect();
    auto second = database_->Connect();
    first.reset();
    // Closing one connection must not release the state that the other still uses. `second` closes
    // at the end of the round, so the next round starts from no connections again.
    EXPECT_EQ(testing::TextRows(*second, "SELECT 40 + ?", {Value::Integer(round)}).at(0).at(0),
              std::to_string(40 + round));
  }
}

TEST(MysqlApi, MissingFunctionNamesLibraryAndSymbol) {
  // SQLite serves as a library that loads but has none of the MySQL functions, so resolving must
  // fail, and with a message that names both the library and the function.
  auto library = SharedLibrary::Load({"libsqlite3.so.0"});
  try {
    MysqlApi::Resolve(library);
    ADD_FAILURE() << "resolved the MySQL functions from SQLite";
  } catch (const DatabaseError& error) {
    std::string message = error.what();
    EXPECT_NE(message.find("libsqlite3.so.0"), std::string::npos) << message;
    EXPECT_NE(message.find("mysql_init"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace brixa
