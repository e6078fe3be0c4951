// The FreeTDS driver against the TDS test peer through the real DB-Library:
// login and its failures, the TDS version per protocol, TEXTSIZE, bound
// parameters through sp_executesql, streaming, cancelling, server errors
// and the snapshot transaction.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/heap_in_use.h"
#include "tests/support/temp_dir.h"
#include "tests/tds_peer/tds_peer_process.h"
#include "tests/tds_peer/tds_test_support.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::HeapInUse;

using testing::ConnectToPeer;
using testing::DescribeValue;
using testing::ReadAll;
using testing::Scalar;
using testing::TdsPeer;
using testing::TdsPeerOptions;
using testing::TempDir;

// The tests check what the client really sent by reading the peer's log back, so the log goes into
// the test's own directory. With `snapshot` false the peer stands for a database that does not
// allow snapshot transactions.
TdsPeerOptions PeerOptions(const TempDir& dir, bool snapshot = true) {
  TdsPeerOptions options;
  options.fixtures = {"types.json", "application.json"};
  options.log_path = dir.File("peer.log");
  options.snapshot = snapshot;
  return options;
}

// A port of 127.0.0.1 on which nothing listens.
int ClosedPort() {
  // The socket is bound but never listens. `sin_port` stays 0, so the kernel picks a free port,
  // `getsockname` tells which one, and closing the socket leaves a port that refuses connections.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  // The port is held in network byte order; callers need it in host order.
  return ntohs(address.sin_port);
}

class FreeTdsSessionTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on to
  // connect to port 0.
  void SetUp() override { ASSERT_NE(peer_.port(), 0) << "the TDS test peer did not start"; }
  // Later matches overwrite earlier ones, so the newest line wins, which matters because the
  // sessions and statements of a test share one log. Without a match the result is empty, and a
  // `find` in it gives npos, so the caller's expectation fails.
  std::string LastLogLine(const std::string& containing) {
    std::string found;
    for (const std::string& line : peer_.LogLines()) {
      if (line.find(containing) != std::string::npos) found = line;
    }
    return found;
  }

  // Must stay declared before `peer_`: members are built in this order and the peer's log path
  // comes from the directory. Destruction runs the other way, so the peer ends before its
  // directory does.
  TempDir dir_;
  TdsPeer peer_{PeerOptions(dir_)};
};

TEST_F(FreeTdsSessionTest, LogsInWithTheTdsVersionOfTheProtocol) {
  struct Case {
    const char* protocol;
    const char* property;
    const char* login_version;  // as the peer logs LOGIN7's TDSVersion
  };
  // With an empty property the protocol name decides the version; a property given overrides it,
  // upwards or downwards. "FreeTDS_Sybase-15" alone logs 05000000, but with "7.4" it logs
  // 74000004.
  const Case cases[] = {
      {"FreeTDS_MsSQL>=2005", "", "74000004"}, {"mssql", "", "74000004"},
      {"OleDB", "", "74000004"},               {"FreeTDS_MsSQL-2000", "", "71000001"},
      {"FreeTDS_MsSQL-7.0", "", "70000000"},
      {"FreeTDS_MsSQL>=2005", "7.2", "72090002"}, {"FreeTDS_MsSQL>=2005", "7.3", "730b0003"},
      {"FreeTDS_Sybase-15", "", "05000000"},      {"sybase", "", "05000000"},
      {"FreeTDS_Sybase-15", "7.4", "74000004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + " " + c.property);
    auto session = ConnectToPeer(peer_, c.protocol, c.property);
    EXPECT_EQ(session->CurrentCatalog(), "brixa");
    // Every case logs in to the same peer, so the last login line is the one of the session just
    // opened.
    EXPECT_NE(LastLogLine("\"login\"").find(std::string("\"version\": \"") + c.login_version),
              std::string::npos)
        << LastLogLine("\"login\"");
  }
}

TEST_F(FreeTdsSessionTest, RefusedLoginsReportTheServersError) {
  try {
    ConnectToPeer(peer_, "FreeTDS_MsSQL>=2005", "", "Wrong-Password-1");
    // FAIL records the failure and returns from the test; it does not throw, so the handler below
    // sees only errors of the driver.
    FAIL() << "a wrong password was accepted";
  } catch (const DatabaseError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("Login failed for user 'brixa'."), std::string::npos) << message;
    EXPECT_NE(message.find("18456"), std::string::npos) << message;
    // The error text may reach logs or users, so the password tried must not be part of it.
    EXPECT_EQ(message.find("Wrong-Password-1"), std::string::npos) << message;
  }

  auto backend = MakeFreeTdsBackend("mssql");
  // The settings are filled in by hand here to name a database of the test's own choosing; user
  // and password are the right ones, so only the database can be refused.
  ConnectionSettings settings;
  settings.host_name = "127.0.0.1";
  settings.port = peer_.port();
  settings.user = peer_.options().user;
  settings.password = peer_.options().password;
  settings.database = "nowhere";
  try {
    backend->Connect(settings, SharedLibrary::Load(backend->DefaultLibraries()));
    FAIL() << "an unknown database was accepted";
  } catch (const DatabaseError& e) {
    // SQL Server's two errors: the database, then the login.
    const std::string message = e.what();
    // The server sends two messages for one failed login, and the exception has to carry both. A
    // driver that kept only the first or only the last would fail one of these two checks.
    EXPECT_NE(message.find("Cannot open database \"nowhere\" requested by the login. The login failed. "
                           "(server error 4060"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("Login failed for user 'brixa'. (server error 18456"), std::string::npos)
        << message;
  }
}

TEST(FreeTdsConnectTest, ClosedPortIsAConnectError) {
  // No peer is started; the options only lend their default user and password.
  TdsPeerOptions options;
  auto backend = MakeFreeTdsBackend("FreeTDS_MsSQL>=2005");
  ConnectionSettings settings;
  settings.host_name = "127.0.0.1";
  settings.port = ClosedPort();
  settings.user = options.user;
  settings.password = options.password;
  try {
    backend->Connect(settings, SharedLibrary::Load(backend->DefaultLibraries()));
    FAIL() << "connected to a closed port";
  } catch (const DatabaseError& e) {
    const std::string message = e.what();
    // No server answers, so the number is DB-Library's own error for a failed connect, not one of
    // a server.
    EXPECT_NE(message.find("20009"), std::string::npos) << message;
    EXPECT_EQ(message.find(options.password), std::string::npos) << message;
  }
}

TEST_F(FreeTdsSessionTest, LargeValuesArriveWhole) {
  // 1.1 million characters: far beyond FreeTDS's and the server's default
  // TEXTSIZE; every 100th character lies outside the BMP.
  constexpr int kUnits = 1100000;
  // The expected values in the form the driver returns, text as UTF-8. `wide` has 11,000
  // characters of four bytes among 1,089,000 letters, 1,133,000 bytes; `latin` has 22,000 of two
  // bytes, 1,122,000 in all. `bytes` repeats every 251 values, zero included, so a lost block of,
  // say, 4096 bytes shifts the pattern and shows.
  std::string wide, latin, bytes;
  for (int i = 0; i < kUnits; ++i) {
    wide += i % 100 ? std::string(1, static_cast<char>('A' + i % 26)) : "\xF0\x9F\x98\x80";
    latin += i % 50 ? std::string(1, static_cast<char>('A' + i % 26)) : "\xC3\xA4";
    bytes += static_cast<char>(i % 251);
  }
  auto session = ConnectToPeer(peer_);
  auto statement = session->Prepare("SELECT * FROM large_values(" + std::to_string(kUnits) + ")", {});
  auto cursor = statement->Open();
  ASSERT_TRUE(cursor->Fetch());
  // ntext and nvarchar(max) count bytes of UTF-16; text counts bytes of CP1252.
  const std::string expected[] = {wide, wide, latin, bytes, bytes};
  for (int column = 0; column < 5; ++column) {
    SCOPED_TRACE(cursor->Columns()[static_cast<size_t>(column)].name);
    const Value value = cursor->Get(column);
    EXPECT_EQ(value.text.size(), expected[column].size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both values, over a megabyte each,
    // on a mismatch.
    EXPECT_TRUE(value.text == expected[column]);
  }
  // Exactly one row is expected, and reading to the end leaves no result pending.
  EXPECT_FALSE(cursor->Fetch());
}

TEST_F(FreeTdsSessionTest, ParametersTravelAsTypedRpcParameters) {
  auto session = ConnectToPeer(peer_);
  const std::string sql = "SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = " +
                          session->Placeholder(0, "Like1");
  EXPECT_EQ(sql.substr(sql.size() - 6), "@Like1");
  auto statement = session->Prepare(sql, {"Like1"});
  // One prepared statement is bound and opened three times, so a new value must replace the old
  // one. "PARAM" finds the table "param" too, as the names are compared without regard to case.
  for (const char* table : {"param", "PARAM", "no_such_table"}) {
    SCOPED_TRACE(table);
    statement->Bind(0, Value::Text(table));
    auto cursor = statement->Open();
    const auto rows = ReadAll(*cursor);
    const bool exists = std::string(table) != "no_such_table";
    ASSERT_EQ(rows.size(), exists ? 1u : 0u);
    if (exists) {
      EXPECT_EQ(rows[0][2], "text:param");
    }
    // The value went as an nvarchar RPC parameter; the text kept "@Like1".
    const std::string call = LastLogLine("sp_executesql");
    // The call carries the statement's text, then the parameter definitions, then the value. The
    // value stands apart under its own name and type and is never spliced into the SQL.
    EXPECT_NE(call.find("\"value\": \"" + sql + "\""), std::string::npos) << call;
    EXPECT_NE(call.find("\"value\": \"@Like1 nvarchar(4000)\""), std::string::npos) << call;
    EXPECT_NE(call.find(std::string("{\"name\": \"@Like1\", \"type\": \"nvarchar\", \"value\": \"") +
                        table + "\"}"),
              std::string::npos)
        << call;
  }
}

TEST_F(FreeTdsSessionTest, ANameUsedTwiceIsOneParameter) {
  auto session = ConnectToPeer(peer_);
  // Values are bound by position in the name list, so `a` takes positions 0 and 2, both given the
  // same 5 here.
  auto statement = session->Prepare("SELECT @a, @b, @a", {"a", "b", "a"});
  statement->Bind(0, Value::Integer(5));
  statement->Bind(1, Value::Text("x"));
  statement->Bind(2, Value::Integer(5));
  auto cursor = statement->Open();
  EXPECT_EQ(ReadAll(*cursor), (std::vector<std::vector<std::string>>{{"int:5", "text:x", "int:5"}}));
  // The closing quote and brace right after `nvarchar(4000)` pin the end of the definitions: a
  // second `@a` declared behind `@b` would break the match.
  EXPECT_NE(LastLogLine("sp_executesql").find("\"value\": \"@a int, @b nvarchar(4000)\"}"),
            std::string::npos)
      << LastLogLine("sp_executesql");
}

TEST_F(FreeTdsSessionTest, BoundValuesComeBackWithTheirTypes) {
  const std::string long_text = std::string(5000, 'x') + "ä";  // beyond nvarchar(4000)
  std::string long_bytes, long_bytes_hex;                         // beyond varbinary(8000)
  for (int i = 0; i < 9000; ++i) {
    long_bytes += static_cast<char>(i % 256);
    // `%` binds tighter than `>>`, so this is the high half of the byte and the next line the low
    // half. For i = 300 the byte is 44: 44 >> 4 gives "2" and 300 % 16 = 12 gives "c", together
    // "2c".
    long_bytes_hex += "0123456789abcdef"[i % 256 >> 4];
    long_bytes_hex += "0123456789abcdef"[i % 16];
  }
  struct Case {
    Value value;
    std::string echoed;
  };
  // The echo shows the type the value travelled as: decimals and dates come back as text, the
  // decimal with its trailing zero. 1099511627776 is 2^40 and needs more than an int, while
  // -2147483648 is the smallest int. The short byte value starts with a zero byte, hence its
  // explicit length.
  const Case cases[] = {
      {Value::Integer(7), "int:7"},
      {Value::Integer(1099511627776), "int:1099511627776"},
      {Value::Integer(-2147483648LL), "int:-2147483648"},
      {Value::Float(0.1), "float:0.1"},
      {Value::Text("Grüße 😀 Ω"), "text:Grüße 😀 Ω"},
      {Value::Text(long_text), "text:" + long_text},
      {Value::Bytes(std::string_view("\0\xff\x10", 3)), "bytes:00ff10"},
      {Value::Bytes(long_bytes), "bytes:" + long_bytes_hex},
      {Value::Decimal("-12.50"), "text:-12.50"},
      {Value::Null(), "null"},
      // DB-Library sends a variable-length value of length 0 as NULL.
      {Value::Text(""), "null"},
      {Value::Date(DateTime{2024, 1, 2, 3, 4, 5, 678}), "text:2024-01-02T03:04:05.678"},
  };
  // The expected echoes are the same for all four protocols, so a value that an older TDS version
  // carries differently must still come back alike.
  for (const char* protocol :
       {"FreeTDS_MsSQL>=2005", "FreeTDS_MsSQL-2000", "FreeTDS_MsSQL-7.0", "FreeTDS_Sybase-15"}) {
  auto session = ConnectToPeer(peer_, protocol);
  for (const Case& c : cases) {
    // The parentheses make a std::string first; without them two `const char*` would be added,
    // which does not compile. Only 40 bytes are shown, as some values run to thousands.
    SCOPED_TRACE(protocol + (": " + c.echoed.substr(0, 40)) + "... of " +
                 std::to_string(c.echoed.size()));
    auto statement = session->Prepare("SELECT @v", {"v"});
    statement->Bind(0, c.value);
    auto cursor = statement->Open();
    const auto rows = ReadAll(*cursor);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0][0] == c.echoed) << rows[0][0].substr(0, 60) << "... of " << rows[0][0].size();
  }
  }
}

TEST_F(FreeTdsSessionTest, WritesThroughParametersAreStoredAtOnce) {
  auto session = ConnectToPeer(peer_);
  auto insert = session->Prepare(
      "INSERT INTO param (ParNr, ParName, ValInt, ValFloat) VALUES (@ParNr, @ParName, @ValInt, @ValFloat)",
      {"ParNr", "ParName", "ValInt", "ValFloat"});
  insert->Bind(0, Value::Integer(77));
  insert->Bind(1, Value::Text("BrixaBackup"));
  insert->Bind(2, Value::Integer(1));
  insert->Bind(3, Value::Float(46000.25));
  // The result is the number of rows affected.
  EXPECT_EQ(insert->Execute(), 1);

  auto update = session->Prepare("UPDATE param SET ValInt=@ValInt WHERE ParNr=@ParNr",
                                 {"ValInt", "ParNr"});
  // Positions follow the name list of this statement, where `ValInt` comes first, not the list of
  // the INSERT.
  update->Bind(0, Value::Integer(2));
  update->Bind(1, Value::Integer(77));
  EXPECT_EQ(update->Execute(), 1);

  // A second connection does the reading, so the row must have reached the server and not just be
  // visible to the session that wrote it.
  auto other = ConnectToPeer(peer_);
  auto select = other->Prepare("SELECT * FROM param WHERE ParNr=77", {});
  auto cursor = select->Open();
  ASSERT_TRUE(cursor->Fetch());
  std::vector<std::string> seen;
  for (size_t i = 0; i < cursor->Columns().size(); ++i) {
    const std::string& name = cursor->Columns()[i].name;
    // Columns are picked by name, so others may be added to the table; the three must still come
    // in this order. 46000.25 is exact in binary, so the float compares without rounding.
    if (name == "ParName" || name == "ValInt" || name == "ValFloat") {
      seen.push_back(name + "=" + DescribeValue(cursor->Get(static_cast<int>(i))));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ParName=text:BrixaBackup", "ValInt=int:2",
                                            "ValFloat=float:46000.25"}));
  EXPECT_FALSE(cursor->Fetch());
}

TEST_F(FreeTdsSessionTest, StreamsRowsWithoutHoldingThem) {
  constexpr int kRows = 25000;
  constexpr int kSize = 4000;  // 100 MB in all
  auto session = ConnectToPeer(peer_);
  auto statement = session->Prepare(
      "SELECT * FROM generate_rows(" + std::to_string(kRows) + ", " + std::to_string(kSize) + ")", {});
  auto cursor = statement->Open();
  ASSERT_TRUE(cursor->Fetch());
  // Measured after the first row, when the buffers that fetching needs are already in place, so
  // that only growth from row to row counts. Signed, because the heap may also shrink.
  const long before = static_cast<long>(HeapInUse());
  long peak = before;
  int count = 1;
  int wrong = 0;
  while (cursor->Fetch()) {
    ++count;
    peak = std::max(peak, static_cast<long>(HeapInUse()));
    const Value n = cursor->Get(0);
    const Value payload = cursor->Get(1);
    // Row n starts with the letter 'A' + n % 26, so row 2 starts with "C". The size is tested
    // first, so an empty payload is never indexed. Bad rows are counted rather than reported
    // singly, which could give thousands of failures.
    if (n.integer != count || payload.text.size() != kSize ||
        payload.text[0] != static_cast<char>('A' + count % 26)) {
      ++wrong;
    }
  }
  EXPECT_EQ(count, kRows);
  EXPECT_EQ(wrong, 0);
  // The limit is 4 MiB against 100,000,000 bytes of payload, so a driver that collected the rows
  // would go far beyond it.
  EXPECT_LT(peak - before, 4L << 20) << "the heap grew by " << (peak - before) << " bytes";
}

TEST_F(FreeTdsSessionTest, CancelledAndAbandonedResultsLeaveTheConnectionUsable) {
  auto session = ConnectToPeer(peer_);
  {
    auto statement = session->Prepare("SELECT * FROM generate_rows(50000, 100)", {});
    auto cursor = statement->Open();
    // Ten of 50,000 rows are read; the cursor, declared last, is then destroyed before its
    // statement.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(cursor->Fetch());
  }  // cancelled with rows pending
  EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:0");

  auto first = session->Prepare("SELECT * FROM generate_rows(1000, 10)", {});
  auto cursor = first->Open();
  ASSERT_TRUE(cursor->Fetch());
  EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:0");  // abandons `cursor`
  // The older cursor must throw and not return false: false means the end of the rows, and a
  // caller would take a result cut short for a complete one.
  EXPECT_THROW(cursor->Fetch(), DatabaseError);
}

// SQL Server looks for a cancel (ATTENTION) between the rows it sends: a
// cancelled long result ends soon after it, with a DONE whose status is
// DONE_ATTN, not after its last row. What was sent before the cancel
// arrived is what the sockets' buffers hold, far below the whole.
TEST_F(FreeTdsSessionTest, ACancelledResultEndsSoonAfterTheCancel) {
  constexpr int kRows = 100000;
  constexpr int kSize = 1000;
  auto session = ConnectToPeer(peer_);
  {
    auto statement = session->Prepare(
        "SELECT * FROM generate_rows(" + std::to_string(kRows) + ", " + std::to_string(kSize) + ")", {});
    auto cursor = statement->Open();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(cursor->Fetch());
  }  // cancelled with rows pending
  const std::string line = LastLogLine("\"kind\": \"attention\"");
  const size_t at = line.find("\"rows sent\": ");
  ASSERT_NE(at, std::string::npos) << "the peer saw no cancel while it sent the rows";
  // 13 is the length of the search text `"rows sent": `, and `stoi` stops at the first character
  // after the digits.
  const int sent = std::stoi(line.substr(at + 13));
  // Ten rows were fetched, so at least ten were sent. The upper bound is 25,000 rows, about 25 MB,
  // which leaves ample room for what the buffers held when the cancel arrived.
  EXPECT_GE(sent, 10);
  EXPECT_LT(sent, kRows / 4);
  EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:0");  // the connection goes on
}

TEST_F(FreeTdsSessionTest, ServerErrorsCarryNumberAndText) {
  auto session = ConnectToPeer(peer_);
  // The second statement uses `@x`, but the name list passed to Prepare is empty, so the parameter
  // is never declared to the server.
  const char* statements[] = {"SELECT * FROM [nope]", "SELECT * FROM param WHERE ParNr=@x"};
  const char* expected[] = {"Invalid object name 'nope'. (server error 208",
                            "Must declare the scalar variable \"@x\". (server error 137"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(statements[i]);
    try {
      auto statement = session->Prepare(statements[i], {});
      // Prepare and Open are both inside the try, so the test does not depend on which of them
      // reports the error.
      statement->Open();
      FAIL() << "no error";
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(expected[i]), std::string::npos) << e.what();
    }
    // A failed statement must not cost the connection: the same session answers the next query and
    // has no transaction left open.
    EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:0");
  }
  EXPECT_THROW(session->ExecuteDirect("DROP TABLE param"), DatabaseError);
}

// The peer counts transactions (it keeps every row written); that the
// write transaction opens one and its end closes it is what it shows.
TEST_F(FreeTdsSessionTest, WriteTransactionOpensOneTransactionUntilItsEnd) {
  // Both passes share one session, so the second BeginWriteTransaction also shows that the commit
  // left the session ready for a new transaction.
  auto session = ConnectToPeer(peer_);
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    session->BeginWriteTransaction();
    EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:1");
    // The refusal has to leave the open transaction as it was. Had a second BEGIN reached the
    // server, the count would be 2 and the single commit would leave 1, failing the check for 0
    // below.
    EXPECT_THROW(session->BeginWriteTransaction(), DatabaseError);
    if (commit) {
      session->CommitWriteTransaction();
    } else {
      session->RollbackWriteTransaction();
    }
    EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:0");
  }
}

TEST(FreeTdsSnapshotTest, SnapshotTransactionWhereTheDatabaseAllowsIt) {
  // Whether snapshots are allowed is fixed when the peer starts, so each pass starts its own.
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "snapshot allowed" : "snapshot not allowed");
    TempDir dir;
    TdsPeer peer(PeerOptions(dir, allowed));
    ASSERT_NE(peer.port(), 0);
    auto session = ConnectToPeer(peer);
    const char* kLevel =
        "SELECT transaction_isolation_level FROM sys.dm_exec_sessions WHERE session_id = @@SPID";
    session->BeginReadSnapshot();
    // Where snapshots are not allowed, BeginReadSnapshot does not throw; it leaves the session
    // without a transaction.
    EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), allowed ? "int:1" : "int:0");
    // In this view 5 is snapshot and 2 is read committed, the server's default.
    EXPECT_EQ(Scalar(*session, kLevel), allowed ? "int:5" : "int:2");
    // Reading a table inside the transaction works either way.
    auto read = session->Prepare("SELECT * FROM param WHERE ParNr=1", {});
    auto cursor = read->Open();
    EXPECT_EQ(ReadAll(*cursor).size(), 1u);
    // Called in both passes, so it must also work when no transaction was opened.
    session->EndReadSnapshot();
    EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:0");
    // The isolation level belongs to the session and outlives the transaction, so ending the
    // snapshot has to set it back, or later statements would still run under it.
    EXPECT_EQ(Scalar(*session, kLevel), "int:2");
  }
}

}  // namespace
}  // namespace brixa
