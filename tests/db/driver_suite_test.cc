// The driver test suite's registry, what its test files share
// (driver_suite_fixture.h), and its tests of reading and statements.
#include "tests/db/driver_suite.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/date_time.h"
#include "db/query.h"
#include "db/value.h"
#include "tests/db/driver_suite_fixture.h"
#include "tests/support/date_time_at.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa::testing {

namespace {

// Runs one set of database tests against whichever contexts have been registered. A context's
// factory enters a process-wide registry during static initialisation; the instantiation at the
// end turns the registered names into test parameters, and the fixture looks its parameter up
// again to build a fresh context. From there a typical test takes DDL types and quirks from the
// context, creates its tables, writes through prepared statements or a TQuery, and reads the rows
// back. The registry keeps a list beside the map because the map iterates in alphabetical order,
// while the list preserves registration order; a name stands once in both.
struct Registry {
  std::vector<std::string> names;
  std::map<std::string, DriverTestContextFactory> factories;
};

// A function-local static is built on first use, so a context file whose static initialiser runs
// before this file's own still finds a constructed registry. A namespace-scope object would depend
// on the link order.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

// These names also become column names through ColumnNameOf ("c_integer"), so they must stay
// distinct and usable in an unquoted SQL identifier.
const char* ColumnKindName(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kInteger: return "integer";
    case ColumnKind::kSmallint: return "smallint";
    case ColumnKind::kBigint: return "bigint";
    case ColumnKind::kBoolean: return "boolean";
    case ColumnKind::kDouble: return "double";
    case ColumnKind::kDecimal: return "decimal";
    case ColumnKind::kVarchar: return "varchar";
    case ColumnKind::kText: return "text";
    case ColumnKind::kBlob: return "blob";
    case ColumnKind::kDate: return "date";
    case ColumnKind::kTime: return "time";
    case ColumnKind::kDateTime: return "datetime";
  }
  return "?";
}

bool RegisterDriverTestContext(DriverTestContextFactory factory) {
  // The factory runs once here, during static initialisation, only to ask for the name, so a
  // context's constructor must not rely on main having started or on a server. It has to run
  // before the factory is moved into the map.
  std::string name = factory()->Name();
  Registry& registry = TheRegistry();
  // When a name is already taken, emplace inserts nothing and the first factory stays; the name is
  // then not listed again, which keeps the test names made from the list unique, as gtest demands.
  if (registry.factories.emplace(name, std::move(factory)).second) registry.names.push_back(name);
  return true;
}

std::vector<std::string> DriverTestContextNames() { return TheRegistry().names; }

std::unique_ptr<DriverTestContext> MakeDriverTestContext(const std::string& name) {
  // An unknown name makes at() throw std::out_of_range; the names handed to the tests come from
  // the same registry, so they are found.
  return TheRegistry().factories.at(name)();
}

FieldType DriverTestContext::ExpectedFieldType(ColumnKind kind) const {
  switch (kind) {
    case ColumnKind::kInteger: return FieldType::kInteger;
    case ColumnKind::kSmallint: return FieldType::kSmallint;
    case ColumnKind::kBigint: return FieldType::kLargeint;
    case ColumnKind::kBoolean: return FieldType::kBoolean;
    case ColumnKind::kDouble: return FieldType::kFloat;
    case ColumnKind::kDecimal: return FieldType::kDecimal;
    case ColumnKind::kVarchar: return FieldType::kString;
    case ColumnKind::kText: return FieldType::kMemo;
    case ColumnKind::kBlob: return FieldType::kBlob;
    case ColumnKind::kDate: return FieldType::kDate;
    case ColumnKind::kTime: return FieldType::kTime;
    case ColumnKind::kDateTime: return FieldType::kDateTime;
  }
  // Reached only for a value outside the enumeration, since the switch has a case for each
  // enumerator.
  return FieldType::kUnknown;
}

// Copies these six settings and leaves the others of the connection as they are; a
// library_location set beforehand, for example, survives.
void UseSettings(TConnection& connection, const ConnectionSettings& wanted) {
  ConnectionSettings& settings = connection.settings();
  settings.protocol = wanted.protocol;
  settings.host_name = wanted.host_name;
  settings.port = wanted.port;
  settings.database = wanted.database;
  settings.user = wanted.user;
  settings.password = wanted.password;
}

void ServerTestContext::Configure(TConnection& connection) { UseSettings(connection, Settings()); }

bool ServerTestContext::ConfigureWrongPassword(TConnection& connection) {
  Configure(connection);
  // The prefix guarantees a password different from the right one even when that is empty: ""
  // becomes "not-".
  connection.settings().password = "not-" + connection.settings().password;
  return true;
}

void ServerTestContext::ConfigureUnreachable(TConnection& connection) {
  // Configure must come first, because it sets the port too and would overwrite the 1.
  Configure(connection);
  connection.settings().port = 1;
}

void DriverTestContext::DropTable(TConnection& connection, const std::string& table) {
  connection.ExecuteDirect("DROP TABLE IF EXISTS " + table);
}

void DriverTestContext::FillSeries(TConnection& connection, const std::string& table, int count) {
  Session& session = connection.session();
  // One transaction around the loop spares the database a commit for each row, which matters with
  // the 100000 rows of the default streaming test.
  connection.ExecuteDirect("BEGIN");
  auto insert = session.Prepare("INSERT INTO " + table + " (N) VALUES (" +
                                    session.Placeholder(0, "N") + ")",
                                {"N"});
  // Parameters are numbered from 0, while the series starts at 1: a count of 3 binds 1, 2 and 3 in
  // turn to parameter 0. A count of 0 leaves the table empty.
  for (int i = 1; i <= count; ++i) {
    insert->Bind(0, Value::Integer(i));
    insert->Execute();
  }
  // Releases the prepared statement before COMMIT runs on the same connection, so that no
  // statement of the transaction is still held at that point.
  insert.reset();
  connection.ExecuteDirect("COMMIT");
}

// --- Shared by the suite's test files (driver_suite_fixture.h) -------------------

std::string ColumnNameOf(ColumnKind kind) { return std::string("c_") + ColumnKindName(kind); }

namespace {

// Every byte value, then a run that is not text.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The length is given explicitly because a string built from the bare literal would end at its
  // first zero byte. The result has 256 + 3 = 259 bytes.
  return bytes + std::string("\0\xff\0", 3);
}

// The date and time a value read back names; a failure when it names none.
DateTime ReadDateTime(const Value& read) {
  DateTime date_time;
  // EXPECT rather than ASSERT, since gtest's fatal assertions can only stand in functions that
  // return void. The caller's comparison therefore still runs after a failure here.
  EXPECT_TRUE(ValueAsDateTime(read, &date_time)) << ValueAsText(read);
  return date_time;
}

}  // namespace

std::vector<RoundTrip> RoundTripCases(const DriverTestContext& context) {
  // These strings are static because the values in the returned cases only view them; locals would
  // be gone once the function returns. This one mixes the quoting styles of several databases with
  // a statement end, a comment start and something that looks like a named parameter.
  static const std::string kQuotes = "O'Reilly \"quoted\" `back` [bracket] ; -- :Name";
  // The last two characters lie beyond U+FFFF and take four bytes in UTF-8, so a connection or
  // column limited to three-byte characters fails the case.
  static const std::string kNonAscii = "Gr\u00fc\u00dfe \u2013 \u03a9 \u65e5\u672c \U0001F600 \U0001D11E";
  static const std::string kBytes = AllBytes();
  // The values sit at the limits of their columns. "12345678901234.5678" uses all 18 digits of an
  // (18,4) decimal, and the negative double has 17 significant digits, as many as a double may
  // need to survive a trip through text. The int minimum is written as -2147483647 - 1 because
  // 2147483648 does not fit an int. The time case carries a date only because its value is a full
  // DateTime.
  const RoundTrip rows[] = {
      {"int zero", ColumnKind::kInteger, Value::Integer(0), Check::kInteger},
      {"int max", ColumnKind::kInteger, Value::Integer(2147483647), Check::kInteger},
      {"int min", ColumnKind::kInteger, Value::Integer(-2147483647 - 1), Check::kInteger},
      {"smallint max", ColumnKind::kSmallint, Value::Integer(32767), Check::kInteger},
      {"smallint min", ColumnKind::kSmallint, Value::Integer(-32768), Check::kInteger},
      {"bigint max", ColumnKind::kBigint, Value::Integer(std::numeric_limits<int64_t>::max()),
       Check::kInteger},
      {"bigint min", ColumnKind::kBigint, Value::Integer(std::numeric_limits<int64_t>::min()),
       Check::kInteger},
      {"double 0.1", ColumnKind::kDouble, Value::Float(0.1), Check::kDoubleBits},
      {"double 1e-300", ColumnKind::kDouble, Value::Float(1e-300), Check::kDoubleBits},
      {"double max", ColumnKind::kDouble, Value::Float(DBL_MAX), Check::kDoubleBits},
      {"double negative", ColumnKind::kDouble, Value::Float(-1.2345678901234567e200),
       Check::kDoubleBits},
      {"decimal", ColumnKind::kDecimal, Value::Decimal("-12.3400"), Check::kDecimal},
      {"decimal large", ColumnKind::kDecimal, Value::Decimal("12345678901234.5678"), Check::kDecimal},
      {"decimal small", ColumnKind::kDecimal, Value::Decimal("0.0001"), Check::kDecimal},
      {"varchar quotes", ColumnKind::kVarchar, Value::Text(kQuotes), Check::kText},
      {"varchar non-ASCII", ColumnKind::kVarchar, Value::Text(kNonAscii), Check::kText},
      {"text non-ASCII", ColumnKind::kText, Value::Text(kNonAscii), Check::kText},
      {"blob all bytes", ColumnKind::kBlob, Value::Bytes(kBytes), Check::kBytes},
      {"date leap day", ColumnKind::kDate, Value::Date(At(2024, 2, 29, 0, 0, 0, 0)),
       Check::kDate},
      {"time with ms", ColumnKind::kTime, Value::Date(At(1899, 12, 30, 13, 45, 56, 789)),
       Check::kTime},
      {"datetime with ms", ColumnKind::kDateTime,
       Value::Date(At(2024, 2, 29, 23, 59, 58, 123)), Check::kDateTime},
      {"datetime 1900", ColumnKind::kDateTime, Value::Date(At(1900, 3, 1, 0, 0, 0, 0)),
       Check::kDateTime},
      {"datetime 9999", ColumnKind::kDateTime,
       Value::Date(At(9999, 12, 31, 23, 59, 59, 0)), Check::kDateTime},
  };
  std::vector<RoundTrip> cases(std::begin(rows), std::end(rows));
  if (context.KeepsNegativeZero()) {
    cases.push_back({"double -0", ColumnKind::kDouble, Value::Float(-0.0), Check::kDoubleBits});
  }
  return cases;
}

void ExpectSameValue(const RoundTrip& row, const Value& read, bool decimal_exact) {
  // A fatal failure leaves this function only; the calling loop goes on with its next case.
  ASSERT_FALSE(read.is_null());
  switch (row.check) {
    case Check::kInteger:
      EXPECT_EQ(ValueAsInteger(read), ValueAsInteger(row.written));
      break;
    case Check::kDoubleBits:
      // Comparing bits is stricter than ==, which takes 0.0 and -0.0 for equal and would let a
      // lost sign pass.
      EXPECT_EQ(std::bit_cast<uint64_t>(ValueAsFloat(read)), std::bit_cast<uint64_t>(row.written.real))
          << ValueAsText(read);
      break;
    case Check::kDecimal:
      // With exact decimals the text itself must match, trailing zeros included: "-12.3400" read
      // back as "-12.34" fails. Otherwise both sides are compared as doubles, and EXPECT_DOUBLE_EQ
      // tolerates a difference of up to 4 units in the last place.
      if (decimal_exact) {
        EXPECT_EQ(ValueAsText(read), std::string(row.written.text));
      } else {
        EXPECT_DOUBLE_EQ(ValueAsFloat(read), ValueAsFloat(row.written));
      }
      break;
    case Check::kText:
    case Check::kBytes:
      EXPECT_EQ(ValueAsText(read), std::string(row.written.text));
      break;
    case Check::kDate:
      EXPECT_EQ(FormatDateText(ReadDateTime(read)), FormatDateText(row.written.date_time));
      break;
    case Check::kTime:
      EXPECT_EQ(FormatTimeText(ReadDateTime(read)), FormatTimeText(row.written.date_time));
      break;
    case Check::kDateTime:
      EXPECT_EQ(FormatDateTimeText(ReadDateTime(read)), FormatDateTimeText(row.written.date_time));
      break;
  }
}

void DriverSuiteTest::SetUp() {
  context_ = MakeDriverTestContext(GetParam());
  // The server is checked before the context's SetUp, which may need it to create a database.
  if (std::optional<Server> server = context_->RequiredServer()) {
    BRIXA_REQUIRE_SERVER(*server, info);
    (void)info;
  }
  context_->SetUp();
  // Set once the context's SetUp has returned without throwing, and before Connect, so that a
  // failed connection still gets the context torn down.
  context_set_up_ = true;
  context_->Configure(connection_);
  connection_.Connect();
}

// gtest calls this even when SetUp was skipped or failed, hence the flag. The connection is closed
// first, because the context may then remove the database the connection was using.
void DriverSuiteTest::TearDown() {
  connection_.Disconnect();
  if (context_set_up_) context_->TearDown();
}

// Builds, for example, "CREATE TABLE brixa_t_bool (ID <type>, B <type>)" plus the context's
// suffix. The drop comes first because an earlier test or run may have left the table in a shared
// database. Names are pasted unquoted, so they must be plain identifiers.
void DriverSuiteTest::CreateTable(const std::string& table, const std::vector<Column>& columns) {
  context_->DropTable(connection_, table);
  std::string sql = "CREATE TABLE " + table + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += columns[i].name + " " + context_->ColumnType(columns[i].kind, kVarcharLength);
  }
  connection_.ExecuteDirect(sql + ")" + context_->CreateTableSuffix());
}

// Columns that `row` does not name are left out of the statement; the tests rely on this to get
// NULL in them.
void DriverSuiteTest::InsertRow(const std::string& table,
                                const std::vector<std::pair<std::string, Value>>& row) {
  Session& session = connection_.session();
  std::string names_sql;
  std::string values_sql;
  std::vector<std::string> names;
  for (const auto& [name, value] : row) {
    if (!names.empty()) {
      names_sql += ", ";
      values_sql += ", ";
    }
    // The number of names gathered so far is the zero-based index of this parameter, so the
    // placeholder must be made before the name is added. A row of ID and B yields "(ID, B)" with
    // placeholders 0 and 1, in the order in which the values are bound below.
    values_sql += session.Placeholder(static_cast<int>(names.size()), name);
    names_sql += name;
    names.push_back(name);
  }
  auto insert = session.Prepare(
      "INSERT INTO " + table + " (" + names_sql + ") VALUES (" + values_sql + ")", names);
  for (size_t i = 0; i < row.size(); ++i) insert->Bind(static_cast<int>(i), row[i].second);
  insert->Execute();
}

// gtest accepts only letters, digits and underscores in a parameter's test name, which is why a
// context's Name is restricted.
std::string ContextTestName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// --- The tests ----------------------------------------------------------------

namespace {

// An empty subclass gives these tests a suite name of their own while the fixture stays usable by
// other suites.
class DriverSuite : public DriverSuiteTest {};

TEST_P(DriverSuite, ReportsTypesAndNullsOfEveryColumnKind) {
  std::vector<Column> columns = {{"ID", ColumnKind::kInteger}};
  for (ColumnKind kind : kAllKinds) columns.push_back({ColumnNameOf(kind), kind});
  CreateTable("brixa_t_nulls", columns);
  // Only ID is written, so the other columns are NULL and the driver has to take their types from
  // the column descriptions, not from a value.
  InsertRow("brixa_t_nulls", {{"ID", Value::Integer(1)}});

  TQuery query(connection_);
  query.SetSQL("SELECT * FROM brixa_t_nulls");
  query.Open();
  ASSERT_FALSE(query.Eof());
  for (ColumnKind kind : kAllKinds) {
    SCOPED_TRACE(ColumnKindName(kind));
    const int index = query.FindField(ColumnNameOf(kind));
    ASSERT_GE(index, 0);
    EXPECT_TRUE(query.IsNull(index));
    // Types are compared by name so that a failure prints readable names.
    EXPECT_EQ(FieldTypeName(query.Column(index).type),
              std::string(FieldTypeName(context_->ExpectedFieldType(kind))));
  }
  query.Next();
  EXPECT_TRUE(query.Eof());
}

TEST_P(DriverSuite, EveryColumnKindRoundTrips) {
  const std::vector<RoundTrip> cases = RoundTripCases(*context_);

  std::vector<Column> columns = {{"ID", ColumnKind::kInteger}};
  for (ColumnKind kind : kAllKinds) columns.push_back({ColumnNameOf(kind), kind});
  CreateTable("brixa_t_values", columns);
  // Each case gets a row of its own, with its index as ID and only the column of its kind filled.
  // A value the database refuses is thus traced to one label.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    InsertRow("brixa_t_values", {{"ID", Value::Integer(static_cast<int64_t>(i))},
                                 {ColumnNameOf(cases[i].kind), cases[i].written}});
  }

  TQuery query(connection_);
  query.SetSQL("SELECT * FROM brixa_t_values ORDER BY ID");
  query.Open();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    ASSERT_FALSE(query.Eof());
    // Confirms that row i belongs to case i; if a row were missing, every later comparison would
    // pair the wrong values, so the test stops here.
    ASSERT_EQ(query.AsInteger(query.FieldIndex("ID")), static_cast<int64_t>(i));
    ExpectSameValue(cases[i], query.GetValue(query.FieldIndex(ColumnNameOf(cases[i].kind))),
                    context_->DecimalIsExact());
    query.Next();
  }
  EXPECT_TRUE(query.Eof());
}

TEST_P(DriverSuite, BooleansReadAsZeroAndOne) {
  CreateTable("brixa_t_bool", {{"ID", ColumnKind::kInteger}, {"B", ColumnKind::kBoolean}});
  // Written as SQL literals instead of bound parameters, so that the test covers only how the
  // driver reads a boolean.
  connection_.ExecuteDirect("INSERT INTO brixa_t_bool (ID, B) VALUES (1, " +
                            context_->BooleanLiteral(true) + ")");
  connection_.ExecuteDirect("INSERT INTO brixa_t_bool (ID, B) VALUES (2, " +
                            context_->BooleanLiteral(false) + ")");
  TQuery query(connection_);
  query.SetSQL("SELECT B FROM brixa_t_bool ORDER BY ID");
  query.Open();
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.AsInteger(0), 1);
  query.Next();
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.AsInteger(0), 0);
}

TEST_P(DriverSuite, LargeBlobRoundTrips) {
  // Several megabytes of bytes that no text encoding would leave alone.
  std::string blob(5 * 1024 * 1024, '\0');
  // A fixed seed gives the same bytes on each run. The arithmetic wraps modulo 2^32, and the top
  // byte is taken because the low bits of such a generator repeat after very short periods. The
  // first step turns 12345 into 3554416254, whose top byte is 0xD3.
  uint32_t state = 12345;
  for (char& c : blob) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  CreateTable("brixa_t_blob", {{"ID", ColumnKind::kInteger}, {"B", ColumnKind::kBlob}});
  InsertRow("brixa_t_blob", {{"ID", Value::Integer(1)}, {"B", Value::Bytes(blob)}});
  TQuery query(connection_);
  query.SetSQL("SELECT B FROM brixa_t_blob");
  query.Open();
  ASSERT_FALSE(query.Eof());
  const Value read = query.GetValue(0);
  ASSERT_EQ(read.text.size(), blob.size());
  // EXPECT_TRUE on the comparison keeps a failure from printing both five-megabyte strings, as
  // EXPECT_EQ would try to.
  EXPECT_TRUE(read.text == blob);
}

TEST_P(DriverSuite, TableExistsFollowsTheCatalogueRulesOfTheKind) {
  CreateTable("brixa_t_case", {{"ID", ColumnKind::kInteger}});
  const DatabaseKind kind = context_->Kind();
  // For these kinds the name is expected to act as a LIKE pattern: "_" stands for any one
  // character and "%" for any run, so "brixa_t_c_se" and "brixa_t_ca%" both find brixa_t_case.
  // Elsewhere they are expected to match nothing.
  const bool like = kind == dkSQLite || kind == dkMySQL || kind == dkPostgreSQL;
  const bool any_case = context_->TableNamesIgnoreCase();
  const struct {
    const char* name;
    bool expected;
  } rows[] = {
      {"brixa_t_case", true},
      {"BRIXA_T_CASE", any_case},
      {"Brixa_T_Case", any_case},
      {"brixa_t_c_se", like},
      {"brixa_t_ca%", like},
      {"brixa_t_missing", false},
      {"brixa_t_case' OR '1'='1", false},
      {"x' OR 1=1 --", false},
  };
  TQuery caller(connection_);
  caller.SetSQL("SELECT ID FROM brixa_t_case");
  // Only SQLite can run the catalogue statement while another result is
  // open on the same connection.
  if (kind == dkSQLite) caller.Open();
  for (const auto& row : rows) {
    EXPECT_EQ(TableExists(caller, row.name, kind), row.expected) << row.name;
  }
  // TableExists is handed the caller's query but must leave its statement and its open result
  // untouched. Only the SQLite run opened it, so only there may it be active.
  EXPECT_EQ(caller.StatementText(), "SELECT ID FROM brixa_t_case");
  EXPECT_EQ(caller.Active(), kind == dkSQLite);
  // The table survived the name with quotes in it.
  EXPECT_TRUE(TableExists(caller, "brixa_t_case", kind));
}

TEST_P(DriverSuite, FieldExistsOnSqlite) {
  if (context_->Kind() != dkSQLite) GTEST_SKIP() << "FieldExists is asked of SQLite files only";
  CreateTable("brixa_t_fields", {{"ID", ColumnKind::kInteger}, {"ParName", ColumnKind::kVarchar}});
  TQuery query(connection_);
  // Column names match in any case, and a missing table yields false instead of an error. No test
  // may create brixa_t_missing, since other tests count on its absence too.
  const struct {
    const char* table;
    const char* column;
    bool expected;
  } rows[] = {
      {"brixa_t_fields", "ParName", true},   {"brixa_t_fields", "PARNAME", true},
      {"brixa_t_fields", "id", true},        {"brixa_t_fields", "ValText", false},
      {"brixa_t_missing", "ParName", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FieldExists(query, row.table, row.column), row.expected)
        << row.table << "." << row.column;
  }
}

TEST_P(DriverSuite, QueryParametersAreBoundNotPasted) {
  CreateTable("brixa_t_params", {{"ID", ColumnKind::kInteger}, {"V", ColumnKind::kVarchar}});
  // Pasted into the INSERT, this text would close the literal and the value list and start a
  // DELETE. Bound, it is plain data, and the second query finds the row only if the whole text was
  // stored and compared unchanged.
  const std::string hostile = "x'); DELETE FROM brixa_t_params; --";
  TQuery query(connection_);
  query.SetSQL("INSERT INTO brixa_t_params (ID, V) VALUES (1, :Value)");
  query.SetParam("Value", hostile);
  query.ExecSQL();
  query.SetSQL("SELECT V FROM brixa_t_params WHERE V = :Value");
  query.SetParam("Value", hostile);
  query.Open();
  ASSERT_FALSE(query.IsEmpty());
  EXPECT_EQ(query.AsText(0), hostile);
}

TEST_P(DriverSuite, AppendAndEditWriteRows) {
  CreateTable("brixa_t_rows", {{"ID", ColumnKind::kInteger},
                               {"Name", ColumnKind::kVarchar},
                               {"Amount", ColumnKind::kDouble}});
  TQuery query(connection_);
  query.SetSQL("SELECT * FROM brixa_t_rows");
  // Names the table that Post writes to. It is set once; the edit further down posts after a new
  // SetSQL without naming it again.
  query.SetTable("brixa_t_rows");
  query.Open();
  ASSERT_TRUE(query.IsEmpty());
  query.Append();
  query.SetValue("ID", Value::Integer(1000));
  query.SetValue("Name", Value::Text("first"));
  query.SetValue("Amount", Value::Float(2.5));
  query.Post();
  query.Append();
  query.SetValue("ID", Value::Integer(1001));
  query.SetValue("Name", Value::Text("second"));
  // Amount is deliberately not set in this second row, and the final read expects NULL there.
  query.Post();

  query.SetSQL("SELECT * FROM brixa_t_rows WHERE ID = 1000");
  query.Open();
  ASSERT_FALSE(query.Eof());
  // Edit works on the current row, hence the check for Eof before it. Only Name is set, and the
  // read below also checks that Amount kept its 2.5, a value a double holds exactly.
  query.Edit();
  query.SetValue("Name", Value::Text("changed"));
  query.Post();

  query.SetSQL("SELECT ID, Name, Amount FROM brixa_t_rows ORDER BY ID");
  query.Open();
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.AsInteger(0), 1000);
  EXPECT_EQ(query.AsText(1), "changed");
  EXPECT_EQ(query.AsFloat(2), 2.5);
  query.Next();
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.AsInteger(0), 1001);
  EXPECT_EQ(query.AsText(1), "second");
  EXPECT_TRUE(query.IsNull(2));
  query.Next();
  EXPECT_TRUE(query.Eof());
}

TEST_P(DriverSuite, CursorStreamsManyRowsInOrder) {
  const int count = context_->StreamingRowCount();
  CreateTable("brixa_t_series", {{"N", ColumnKind::kInteger}});
  context_->FillSeries(connection_, "brixa_t_series", count);
  TQuery query(connection_);
  query.SetSQL("SELECT N FROM brixa_t_series ORDER BY N");
  query.Open();
  int rows = 0;
  for (; !query.Eof(); query.Next()) {
    // Counting first makes `rows` the value expected in the current row, as the series starts at
    // 1. Were 3 missing, the third row would hold 4 and the test would stop there instead of
    // reporting every later row as well.
    ++rows;
    if (query.AsInteger(0) != rows) {
      FAIL() << "row " << rows << " holds " << query.AsInteger(0);
    }
  }
  EXPECT_EQ(rows, count);
}

TEST_P(DriverSuite, CountsTheRowsOfSeveralTablesAtOnce) {
  const int count = 50;
  CreateTable("brixa_t_series", {{"N", ColumnKind::kInteger}});
  CreateTable("brixa_t_empty", {{"ID", ColumnKind::kInteger}});
  context_->FillSeries(connection_, "brixa_t_series", count);
  // An empty condition counts the whole table, and the counts come back in the order of the
  // requests, even with one table asked twice. The last condition leaves out 1 and 8, so 50 - 2 =
  // 48. It names NULL separately because NULL NOT IN (...) is not true in SQL and such rows would
  // go uncounted.
  const std::vector<int64_t> counts = connection_.session().CountRows(
      {{"brixa_t_series", ""}, {"brixa_t_empty", ""}, {"brixa_t_series", "N IS NULL OR N NOT IN (1, 8)"}});
  EXPECT_EQ(counts, (std::vector<int64_t>{count, 0, count - 2}));
  EXPECT_TRUE(connection_.session().CountRows({}).empty());
  EXPECT_THROW(connection_.session().CountRows({{"brixa_t_missing", ""}}), DatabaseError);
}

TEST_P(DriverSuite, ConnectFailuresAreDatabaseErrors) {
  {
    // The failing attempts use connections of their own, so the fixture's connection stays as
    // SetUp left it.
    TConnection unreachable;
    context_->ConfigureUnreachable(unreachable);
    EXPECT_THROW(unreachable.Connect(), DatabaseError);
    EXPECT_FALSE(unreachable.Connected());
  }
  TConnection refused;
  // For a database without passwords only this half is passed over; the unreachable case has
  // already been checked.
  if (context_->ConfigureWrongPassword(refused)) {
    EXPECT_THROW(refused.Connect(), DatabaseError);
    EXPECT_FALSE(refused.Connected());
  }
}

TEST_P(DriverSuite, MissingClientLibraryIsNamed) {
  if (!context_->CanTestMissingLibrary()) GTEST_SKIP() << "not testable for this database";
  TempDir dir;
  // The directory is newly made and nothing is put into it, so the path cannot name an existing
  // file. The error must contain the full path, which tells a user which library setting to
  // correct.
  const std::string library = dir.File("libbrixa-missing-client.so.7");
  TConnection connection;
  context_->Configure(connection);
  connection.settings().library_location = library;
  try {
    connection.Connect();
    FAIL() << "connected without a client library";
  } catch (const DatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find(library), std::string::npos) << error.what();
  }
}

}  // namespace

// Without this, gtest reports a failure when the suite has no instances, as happens in a binary
// that registers no context.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DriverSuite);
// gtest evaluates the list of names when it is initialised in main, not during static
// initialisation, so contexts registered by other files are included whatever their link order.
INSTANTIATE_TEST_SUITE_P(All, DriverSuite, ::testing::ValuesIn(DriverTestContextNames()),
                         ContextTestName);

}  // namespace brixa::testing
