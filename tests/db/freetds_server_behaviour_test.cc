// FreeTDS (through the driver, or its own tsql where a whole batch is
// clearer) against the TDS test peer answering as SQL Server 2016 and later
// does: TLS negotiated in pre-login, transaction descriptors, batches cut
// and failed as SQL Server does, strict writes with SQL Server's errors,
// parameter types the driver never binds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "db/freetds/freetds_api.h"
#include "db/freetds/freetds_session.h"
#include "db/freetds/freetds_statement.h"
#include "db/freetds/freetds_types.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/temp_dir.h"
#include "tests/tds_peer/tds_peer_process.h"
#include "tests/tds_peer/tds_test_support.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::ConnectToPeer;
using testing::ReadAll;
using testing::Scalar;
using testing::TdsPeer;
using testing::TdsPeerOptions;
using testing::TempDir;

// FreeTDS's configuration file for the connections opened while it lives
// (FreeTDS reads it at each login), with `global` as its [global] section.
class ScopedFreeTdsConf {
 public:
  ScopedFreeTdsConf(const TempDir& dir, const std::string& global) {
    const char* old = getenv("FREETDSCONF");
    if (old != nullptr) old_ = old;
    const std::string path = dir.File("freetds.conf");
    testing::WriteFile(path, "[global]\n" + global + "\n");
    setenv("FREETDSCONF", path.c_str(), 1);
  }
  ~ScopedFreeTdsConf() {
    if (old_) {
      setenv("FREETDSCONF", old_->c_str(), 1);
    } else {
      unsetenv("FREETDSCONF");
    }
  }

 private:
  std::optional<std::string> old_;
};

// The peer's log lines that contain every one of `parts`.
std::vector<std::string> LogLinesWith(const TdsPeer& peer, const std::vector<std::string>& parts) {
  std::vector<std::string> found;
  for (const std::string& line : peer.LogLines()) {
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) found.push_back(line);
  }
  return found;
}

TEST(FreeTdsServerTest, EncryptionFollowsTheServersAnswerAndTheClientsSetting) {
  TempDir dir;
  // A certificate of another server, to stand for a CA that did not sign the peer's.
  TdsPeerOptions other_options;
  other_options.certificate_path = dir.File("other.pem");
  TdsPeer other(other_options);
  ASSERT_NE(other.port(), 0);
  struct Case {
    const char* server;   // the peer's answer to pre-login
    const char* global;   // FreeTDS's [global] settings
    bool connects;
    bool login_encrypted;
    bool requests_encrypted;
  };
  const Case cases[] = {
      // A real server with FreeTDS's default: the login through TLS, the rest plain.
      {"off", "", true, true, false},
      {"on", "", true, true, true},
      {"off", "\tencryption = require", true, true, true},
      {"not-supported", "", true, false, false},
      {"not-supported", "\tencryption = require", false, false, false},
      {"on", "\tencryption = off", false, false, false},
      // With a CA file FreeTDS checks the certificate and the host name.
      {"off", "\tencryption = require\n\tca file = %OWN%", true, true, true},
      {"off", "\tencryption = require\n\tca file = %OTHER%", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " /" + c.global);
    TempDir case_dir;
    TdsPeerOptions options;
    options.encryption = c.server;
    options.log_path = case_dir.File("peer.log");
    options.certificate_path = case_dir.File("own.pem");
    TdsPeer peer(options);
    ASSERT_NE(peer.port(), 0);
    std::string global = c.global;
    for (auto [name, path] : {std::pair<std::string, std::string>{"%OWN%", options.certificate_path},
                              {"%OTHER%", other_options.certificate_path}}) {
      if (size_t at = global.find(name); at != std::string::npos) global.replace(at, name.size(), path);
    }
    ScopedFreeTdsConf conf(case_dir, global);
    if (!c.connects) {
      try {
        ConnectToPeer(peer);
        ADD_FAILURE() << "connected";
      } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("20002"), std::string::npos) << e.what();
      }
      EXPECT_TRUE(LogLinesWith(peer, {"\"kind\": \"login\""}).empty());
      continue;
    }
    auto session = ConnectToPeer(peer);
    EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:0");
    const auto logins = LogLinesWith(peer, {"\"kind\": \"login\""});
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].find(c.login_encrypted ? "\"encrypted\": true" : "\"encrypted\": false"),
              std::string::npos)
        << logins[0];
    const auto requests = LogLinesWith(peer, {"\"kind\": \"batch\""});
    ASSERT_FALSE(requests.empty());
    for (const std::string& line : requests) {
      EXPECT_NE(line.find(c.requests_encrypted ? "\"encrypted\": true" : "\"encrypted\": false"),
                std::string::npos)
          << line;
    }
  }
}

TEST(FreeTdsServerTest, RequestsInsideATransactionCarryItsDescriptor) {
  struct Case {
    const char* version;
    bool descriptors;  // transaction descriptors exist from TDS 7.2 on
  };
  for (const Case& c : {Case{"7.1", false}, Case{"7.2", true}, Case{"7.4", true}}) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    TdsPeerOptions options;
    options.log_path = dir.File("peer.log");
    TdsPeer peer(options);
    ASSERT_NE(peer.port(), 0);
    auto session = ConnectToPeer(peer, "FreeTDS_MsSQL>=2005", c.version);
    session->BeginReadSnapshot();
    auto read = session->Prepare("SELECT * FROM param WHERE ParNr=@n", {"n"});
    read->Bind(0, Value::Integer(1));
    auto cursor = read->Open();
    EXPECT_EQ(ReadAll(*cursor).size(), 1u);
    EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:1");
    session->EndReadSnapshot();
    EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:0");

    EXPECT_TRUE(LogLinesWith(peer, {"\"kind\": \"error\""}).empty());
    const auto checked = LogLinesWith(peer, {"\"kind\": \"descriptor\""});
    if (!c.descriptors) {
      EXPECT_TRUE(checked.empty());
      continue;
    }
    // The read, the @@TRANCOUNT and the COMMIT went inside the transaction,
    // each with the descriptor the peer handed out at BEGIN.
    int inside = 0;
    for (const std::string& line : checked) {
      const size_t sent = line.find("\"sent\": \"") + 9;
      const size_t expected = line.find("\"expected\": \"") + 13;
      EXPECT_EQ(line.substr(sent, 16), line.substr(expected, 16)) << line;
      if (line.substr(sent, 16) != std::string(16, '0')) ++inside;
    }
    EXPECT_EQ(inside, 3);
    EXPECT_EQ(checked.back().find("\"sent\": \"0000000000000000\""), checked.back().find("\"sent\""));
  }
}

TEST(FreeTdsServerTest, BatchesAreCutAndFailedAsSqlServerDoes) {
  TempDir dir;
  TdsPeerOptions options;
  options.log_path = dir.File("peer.log");
  TdsPeer peer(options);
  ASSERT_NE(peer.port(), 0);
  struct Case {
    const char* version;  // TDSVER for tsql
    const char* batch;
    std::vector<std::string> shown;      // lines of the output
    std::vector<std::string> not_shown;  // lines that must not appear
    std::vector<std::string> errors;     // "Msg N" of standard error
  };
  const Case cases[] = {
      {"7.4", "SELECT 'one'\nSELECT 'two'", {"one", "two"}, {}, {}},
      {"7.4", "SELECT 'a;b'; SELECT N'it''s' -- SELECT 'comment'\n/* ; SELECT 'block' */ SELECT 'end'",
       {"a;b", "it's", "end"}, {"comment", "block"}, {}},
      // A statement SQL Server cannot compile: nothing of the batch runs.
      {"7.4", "SELECT 'one'; SELEC 'two'", {}, {"one"}, {"Msg 102 "}},
      // A missing table ends the batch at that statement.
      {"7.4", "SELECT 'one'\nSELECT * FROM [nope]\nSELECT 'two'", {"one"}, {"two"}, {"Msg 208 "}},
      // A failing statement: the batch goes on and ends.
      {"7.4", "COMMIT TRANSACTION\nSELECT 'after'", {"after"}, {}, {"Msg 3902 "}},
      // Statements that follow a CREATE TABLE and a SELECT run, each on its own.
      // A duplicate primary key is refused (2627) and the batch goes on.
      {"7.4",
       "CREATE TABLE pk1 (ID int PRIMARY KEY, n varchar(9))\n"
       "INSERT INTO pk1 (ID, n) VALUES (1, 'first')\nINSERT INTO pk1 (ID, n) VALUES (1, 'duplicate')\n"
       "INSERT INTO pk1 (ID, n) VALUES (2, 'second')\nSELECT n FROM pk1 SELECT 'end'",
       {"first", "second", "end"}, {"duplicate"},
       {"Msg 2627 (severity 14, state 1)",
        "Violation of PRIMARY KEY constraint '", "'. Cannot insert duplicate key in object 'dbo.pk1'. "
        "The duplicate key value is (1)."}},
      // A conversion error ends the batch and rolls the transaction back.
      {"7.4",
       "CREATE TABLE conv (ID int PRIMARY KEY, n int, s varchar(9))\n"
       "INSERT INTO conv (ID, n, s) VALUES (1, 1, 'before')\nBEGIN TRANSACTION\n"
       "INSERT INTO conv (ID, n, s) VALUES (2, 2, 'undone')\nINSERT INTO conv (ID, n, s) VALUES (3, 'x1', 'failed')\n"
       "SELECT 'not reached'\ngo\nSELECT @@TRANCOUNT\nSELECT s FROM conv",
       {"before", "0"}, {"undone", "failed", "not reached"},
       {"Msg 245 ", "Conversion failed when converting the varchar value 'x1' to data type int."}},
      // SET options a server takes, as no-ops.
      {"7.4",
       "SET DATEFIRST 1\nSET DATEFORMAT ymd\nSET LANGUAGE us_english\nSET NUMERIC_ROUNDABORT OFF\n"
       "SET LOCK_TIMEOUT 5000; SET DEADLOCK_PRIORITY LOW SET ANSI_NULLS, QUOTED_IDENTIFIER ON\nSELECT 'set'",
       {"set"}, {}, {}},
      // What the peer cannot parse is refused whole, and named.
      {"7.4", "CREATE TABLE bad (a int) garbage INSERT INTO bad (a) VALUES (1)\nSELECT 'after'", {}, {"after"},
       {"Msg 102 ", "garbage"}},
      // FreeTDS's own batch after a TDS 5.0 login, and the same form by hand.
      {"5.0", "select @@spid use [brixa] SELECT 'done'", {"51", "done"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TDS ") + c.version + ": " + c.batch);
    testing::WriteFile(dir.File("input.sql"), std::string(c.batch) + "\ngo\nexit\n");
    testing::RunOptions run;
    run.program = "/bin/sh";
    run.env = {std::string("TDSVER=") + c.version};
    run.timeout_seconds = 30;
    const testing::RunResult result = testing::Run(
        {"-c", "exec tsql -H 127.0.0.1 -p " + std::to_string(peer.port()) + " -U " +
                   peer.options().user + " -P " + peer.options().password + " -D brixa < " +
                   dir.File("input.sql")},
        run);
    ASSERT_EQ(result.exit_code, 0) << "tsql did not end (a reply without its final DONE?)\n"
                                   << result.out << result.err;
    const std::vector<std::string> lines = testing::Lines(result.out);
    const auto has_line = [&](const std::string& text) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        // A value line, or one behind tsql's prompts ("1> 2> one").
        return line == text || (line.size() > text.size() && line.rfind("> " + text) == line.size() - text.size() - 2);
      });
    };
    for (const std::string& text : c.shown) EXPECT_TRUE(has_line(text)) << text << "\n" << result.out;
    for (const std::string& text : c.not_shown) EXPECT_FALSE(has_line(text)) << text << "\n" << result.out;
    for (const std::string& error : c.errors) {
      EXPECT_NE(result.err.find(error), std::string::npos) << error << "\n" << result.err;
    }
    if (c.errors.empty()) {
      EXPECT_EQ(result.err.find("Msg "), std::string::npos) << result.err;
    }
  }
  // The connect of the TDS 5.0 case: FreeTDS's "select @@spid use [brixa]", answered.
  EXPECT_FALSE(LogLinesWith(peer, {"select @@spid use [brixa]"}).empty());
}

// One table with a column of each kind of check; written through the
// driver's bound parameters, as the program writes its status record.
// Beside it another table with an identity and one without.
constexpr const char* kStrictTable = R"json({"tables": [{"name": "strict",
  "columns": [["ID", "int"], ["n", "int"], ["s", "smallint"], ["code", "varchar(5)"],
              ["wide", "nvarchar(3)"], ["raw", "varbinary(2)"], ["must", "int", "NOT NULL"],
              ["at", "datetime"]],
  "rows": [[1, 1, 1, "a", "b", {"hex": "00"}, 1, null]]},
  {"name": "other", "columns": [["ID", "int"]], "rows": []},
  {"name": "plain", "columns": [["n", "int"]], "rows": []}]})json";

TEST(FreeTdsServerTest, WritesAreRefusedWithSqlServersErrors) {
  TempDir dir;
  testing::WriteFile(dir.File("strict.json"), kStrictTable);
  struct Case {
    int server_version;
    const char* sql;
    std::vector<std::string> names;
    std::vector<Value> values;
    const char* error;  // part of the error, "" when the write succeeds
  };
  const Case cases[] = {
      {16, "INSERT INTO strict (must, n) VALUES (@must, @n)", {"must", "n"},
       {Value::Integer(1), Value::Integer(1LL << 40)},
       "Arithmetic overflow error converting expression to data type int. (server error 8115"},
      {16, "INSERT INTO strict (must, s) VALUES (@must, @s)", {"must", "s"},
       {Value::Integer(1), Value::Integer(40000)},
       "Arithmetic overflow error converting expression to data type smallint. (server error 8115"},
      {16, "INSERT INTO strict (must, code) VALUES (@must, @code)", {"must", "code"},
       {Value::Integer(1), Value::Text("abcdef")},
       "String or binary data would be truncated in table 'brixa.dbo.strict', column 'code'. "
       "Truncated value: 'abcde'. (server error 2628"},
      {16, "INSERT INTO strict (must, wide) VALUES (@must, @wide)", {"must", "wide"},
       {Value::Integer(1), Value::Text("ΩΩΩΩ")}, "column 'wide'. Truncated value: 'ΩΩΩ'. (server error 2628"},
      {16, "INSERT INTO strict (must, raw) VALUES (@must, @raw)", {"must", "raw"},
       {Value::Integer(1), Value::Bytes("abc")}, "column 'raw'. Truncated value: '0x6162'. (server error 2628"},
      {13, "INSERT INTO strict (must, code) VALUES (@must, @code)", {"must", "code"},
       {Value::Integer(1), Value::Text("abcdef")},
       "String or binary data would be truncated. (server error 8152"},
      {16, "INSERT INTO strict (ID, must) VALUES (@ID, @must)", {"ID", "must"},
       {Value::Integer(5), Value::Integer(1)},
       "Cannot insert explicit value for identity column in table 'strict' when IDENTITY_INSERT is set "
       "to OFF. (server error 544"},
      {16, "INSERT INTO strict (n) VALUES (@n)", {"n"}, {Value::Integer(1)},
       "Cannot insert the value NULL into column 'must', table 'brixa.dbo.strict'; column does not "
       "allow nulls. INSERT fails. (server error 515"},
      {16, "UPDATE strict SET must = @must WHERE ID = @ID", {"must", "ID"},
       {Value::Null(), Value::Integer(1)},
       "Cannot insert the value NULL into column 'must', table 'brixa.dbo.strict'; column does not "
       "allow nulls. UPDATE fails. (server error 515"},
      {16, "UPDATE strict SET ID = @v WHERE ID = @ID", {"v", "ID"},
       {Value::Integer(7), Value::Integer(1)}, "Cannot update identity column 'ID'. (server error 8102"},
      // datetime reads at most three digits of a second from a text.
      {16, "INSERT INTO strict (must, at) VALUES (@must, @at)", {"must", "at"},
       {Value::Integer(1), Value::Text("2024-01-01 10:00:00.1234")},
       "Conversion failed when converting date and/or time from character string. (server error 241"},
      // A VALUES list is one statement: a row refused refuses them all.
      {16, "INSERT INTO strict (must, code) VALUES (@m1, @c1), (@m2, @c2)", {"m1", "c1", "m2", "c2"},
       {Value::Integer(1), Value::Text("fits"), Value::Integer(2), Value::Text("abcdef")},
       "column 'code'. Truncated value: 'abcde'. (server error 2628"},
      {16, "SET IDENTITY_INSERT strict ON INSERT INTO strict (must) VALUES (1)", {}, {},
       "Explicit value must be specified for identity column in table 'strict' either when "
       "IDENTITY_INSERT is set to ON or when a replication user is inserting into a NOT FOR "
       "REPLICATION identity column. (server error 545"},
      {16, "DBCC CHECKIDENT (N'[plain]', RESEED, 5)", {}, {},
       "'plain' does not contain an identity column. (server error 7997"},
      // One table of a session at a time takes explicit identity values.
      {16, "SET IDENTITY_INSERT strict OFF SET IDENTITY_INSERT other ON SET IDENTITY_INSERT strict ON",
       {}, {},
       "IDENTITY_INSERT is already ON for table 'brixa.dbo.other'. Cannot perform SET operation for "
       "table 'strict'. (server error 8107"},
      // What fits is stored: text outside the column's code page as "?".
      {16, "INSERT INTO strict (must, code) VALUES (@must, @code)", {"must", "code"},
       {Value::Integer(1), Value::Text("aΩ")}, ""},
  };
  for (int server_version : {16, 13}) {
    TdsPeerOptions options;
    options.fixtures = {dir.File("strict.json")};
    options.server_version = server_version;
    TdsPeer peer(options);
    ASSERT_NE(peer.port(), 0);
    auto session = ConnectToPeer(peer);
    for (const Case& c : cases) {
      if (c.server_version != server_version) continue;
      SCOPED_TRACE(std::string(c.sql) + " on " + std::to_string(server_version));
      auto statement = session->Prepare(c.sql, c.names);
      for (size_t i = 0; i < c.values.size(); ++i) statement->Bind(static_cast<int>(i), c.values[i]);
      if (*c.error == '\0') {
        EXPECT_EQ(statement->Execute(), 1);
        continue;
      }
      try {
        statement->Execute();
        ADD_FAILURE() << "written";
      } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      // Refused whole, and the connection goes on.
      auto read = session->Prepare("SELECT * FROM strict", {});
      auto cursor = read->Open();
      EXPECT_EQ(ReadAll(*cursor),
                (std::vector<std::vector<std::string>>{
                    {"int:1", "int:1", "int:1", "text:a", "text:b", "bytes:00", "int:1", "null"}}));
    }
    if (server_version == 16) {
      auto read = session->Prepare("SELECT * FROM strict WHERE ID = 2", {});
      auto cursor = read->Open();
      const auto rows = ReadAll(*cursor);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][3], "text:a?");
    }
  }
}

// datetime keeps a second in 1/300 steps: a finer value is rounded to the
// nearest, half up, as SQL Server rounds it.
TEST(FreeTdsServerTest, DatetimeRoundsToThreeHundredthsOfASecond) {
  TempDir dir;
  testing::WriteFile(dir.File("strict.json"), kStrictTable);
  TdsPeerOptions options;
  options.fixtures = {dir.File("strict.json")};
  TdsPeer peer(options);
  ASSERT_NE(peer.port(), 0);
  auto session = ConnectToPeer(peer);
  const struct {
    const char* written;
    const char* read;
  } cases[] = {
      {"2024-01-01 10:00:00.015", "date:2024-01-01 10:00:00.017"},
      {"2024-01-01 10:00:00.345", "date:2024-01-01 10:00:00.347"},
      {"2024-01-01 10:00:00.001", "date:2024-01-01 10:00:00"},
      {"2024-01-01 10:00:00.002", "date:2024-01-01 10:00:00.003"},
      {"2024-01-01 10:00:00.997", "date:2024-01-01 10:00:00.997"},
      {"2024-01-01 10:00:00.999", "date:2024-01-01 10:00:01"},
  };
  auto insert = session->Prepare("INSERT INTO strict (must, at) VALUES (@must, @at)", {"must", "at"});
  auto read = session->Prepare("SELECT at FROM strict WHERE must = @must", {"must"});
  int64_t must = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    insert->Bind(0, Value::Integer(++must));
    insert->Bind(1, Value::Text(c.written));
    ASSERT_EQ(insert->Execute(), 1);
    read->Bind(0, Value::Integer(must));
    auto cursor = read->Open();
    EXPECT_EQ(ReadAll(*cursor), (std::vector<std::vector<std::string>>{{c.read}}));
  }
}

// Parameter types the driver never binds, sent with DB-Library's own RPC
// calls: the value given as text, converted by DB-Library to the type.
TEST(FreeTdsServerTest, ParameterTypesTheDriverNeverBindsAreAnsweredNotDropped) {
  testing::ScopedTimeZone zone("UTC0");
  TdsPeer peer(TdsPeerOptions{});
  ASSERT_NE(peer.port(), 0);
  auto session = ConnectToPeer(peer);
  auto* tds = dynamic_cast<FreeTdsSession*>(session.get());
  ASSERT_NE(tds, nullptr);
  struct Case {
    const char* definition;  // in sp_executesql's parameter list
    int type;                // DB-Library's type
    const char* text;        // the value
    const char* echoed;      // as the driver reads it back, or part of the error
  };
  const Case cases[] = {
      {"@v money", tds_type::kMoney, "12.5", "decimal:12.50"},
      {"@v decimal(18,0)", tds_type::kDecimal, "-12345678901234", "decimal:-12345678901234"},
      {"@v time", tds_type::kTime, "03:04:05.25", "date:1899-12-30 03:04:05.250"},
      {"@v datetime2", tds_type::kDateTime2, "2024-01-02 03:04:05.678", "date:2024-01-02 03:04:05.678"},
      // Sent and echoed with offset +00:00: UTC, read as local time (here UTC too).
      {"@v datetimeoffset", tds_type::kDateTimeOffset, "2024-01-02 03:04:05", "date:2024-01-02 03:04:05"},
      {"@v smalldatetime", tds_type::kDateTime4, "2024-01-02 03:04", "date:2024-01-02 03:04:00"},
  };
  const FreeTdsApi& api = tds->api();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    tds->StartCommand();
    BYTE value[64] = {0};
    const DBINT size = api.dbconvert(tds->process(), SYBCHAR, reinterpret_cast<const BYTE*>(c.text),
                                     static_cast<DBINT>(std::strlen(c.text)), c.type, value, sizeof value);
    ASSERT_GT(size, 0);
    const std::string sql = "SELECT @v";
    bool ok = api.dbrpcinit(tds->process(), "sp_executesql", 0) == SUCCEED &&
              api.dbrpcparam(tds->process(), "@stmt", 0, SYBNTEXT, -1, static_cast<DBINT>(sql.size()),
                             reinterpret_cast<BYTE*>(const_cast<char*>(sql.data()))) == SUCCEED &&
              api.dbrpcparam(tds->process(), "@params", 0, SYBNTEXT, -1,
                             static_cast<DBINT>(std::strlen(c.definition)),
                             reinterpret_cast<BYTE*>(const_cast<char*>(c.definition))) == SUCCEED &&
              api.dbrpcparam(tds->process(), "@v", 0, c.type, -1, size, value) == SUCCEED &&
              api.dbrpcsend(tds->process()) == SUCCEED;
    ASSERT_TRUE(ok);
    std::string got;
    try {
      tds->Check(api.dbsqlok(tds->process()) == SUCCEED, "sending");
      tds->Check(api.dbresults(tds->process()) == SUCCEED, "the result");
      FreeTdsCursor cursor(*tds);
      for (const auto& row : ReadAll(cursor)) got += row.at(0);
    } catch (const DatabaseError& e) {
      got = e.what();
    }
    EXPECT_NE(got.find(c.echoed), std::string::npos) << got;
    EXPECT_EQ(Scalar(*session, "SELECT @@TRANCOUNT"), "int:0");
  }
}

}  // namespace
}  // namespace brixa
