// Backups of a SQL Server database through the real program and the real
// FreeTDS library, the server played by the TDS test peer with the
// application's 32 tables (tests/tds_peer/application.json): every value of
// the backup file is compared with the fixture, and a refused login and a
// closed port give the connect-failure lines.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/freetds/freetds_backend.h"
#include "db/shared_library.h"
#include "tests/support/backup_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/tds_peer/tds_peer_process.h"
#include "tests/tds_peer/tds_test_support.h"

namespace brixa {
namespace {

using testing::TdsPeer;
using testing::TdsPeerOptions;
using testing::TempDir;

constexpr const char* kHintLine =
    " Check the connection with Brixa and use the same INI file for backup.";

// The fixture as a client receives it: table -> ID -> column -> value, in
// the peer's dump form ("int:5", "text:<hex>", "date:...", "null", ...).
using Fixture = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Fixture LoadFixture(const TempDir& dir) {
  const std::string path = dir.File("fixture.txt");
  testing::RunOptions options;
  options.program = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const testing::RunResult run =
      testing::Run({"-B", TdsPeer::Folder() + "/tds_peer.py", "--fixture",
                    TdsPeer::Folder() + "/application.json", "--dump", path},
                   options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  Fixture fixture;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string table, id, column, value;
    std::getline(fields, table, '\t');
    std::getline(fields, id, '\t');
    std::getline(fields, column, '\t');
    std::getline(fields, value);
    fixture[table][id][Lower(column)] = value;
  }
  return fixture;
}

std::string Hex(const void* data, int size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < size; ++i) {
    const unsigned char c = static_cast<const unsigned char*>(data)[i];
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The backup's value in the fixture's form, read the way `expected` says.
std::string Describe(sqlite3_stmt* row, int index, const std::string& expected) {
  const int type = sqlite3_column_type(row, index);
  if (type == SQLITE_NULL) return "null";
  const std::string kind = expected.substr(0, expected.find(':'));
  if (kind == "float" && type == SQLITE_FLOAT) {
    // Bit-exact: the same double as the fixture's shortest text.
    double wanted = 0;
    const std::string text = expected.substr(6);
    std::from_chars(text.data(), text.data() + text.size(), wanted);
    const double got = sqlite3_column_double(row, index);
    return std::memcmp(&got, &wanted, sizeof got) == 0 ? expected : "float:" + std::to_string(got);
  }
  if (type == SQLITE_INTEGER) return "int:" + std::to_string(sqlite3_column_int64(row, index));
  if (type == SQLITE_FLOAT) return "float:" + std::to_string(sqlite3_column_double(row, index));
  const int size = sqlite3_column_bytes(row, index);
  if (type == SQLITE_BLOB) return "bytes:" + Hex(sqlite3_column_blob(row, index), size);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, index));
  if (kind == "date") return "date:" + std::string(text, static_cast<size_t>(size));
  return "text:" + Hex(text, size);
}

// Every difference between the backup and the fixture, one line each;
// `compared` counts the values looked at.
std::vector<std::string> CompareWithFixture(const testing::BackupFile& file,
                                            const Fixture& fixture,
                                            size_t* compared) {
  std::vector<std::string> differences;
  *compared = 0;
  for (const auto& [table, rows] : fixture) {
    std::map<std::string, std::string> defaults;  // lower-case column -> declared default
    file.Each("PRAGMA table_info(`" + table + "`)", [&](sqlite3_stmt* s) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(s, 4));
      defaults[Lower(name)] = value != nullptr ? value : "";
    });
    if (defaults.empty()) differences.push_back(table + ": missing");
    int found = 0;
    file.Each("SELECT * FROM `" + table + "`", [&](sqlite3_stmt* s) {
      const std::string id = std::to_string(sqlite3_column_int64(s, 0));
      const auto expected_row = rows.find(id);
      if (expected_row == rows.end()) return;  // the status row of param
      ++found;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const std::string column = Lower(sqlite3_column_name(s, i));
        const auto expected = expected_row->second.find(column);
        if (expected == expected_row->second.end()) continue;
        std::string wanted = expected->second;
        const std::string got = Describe(s, i, wanted);
        ++*compared;
        if (wanted == "null" && column == "idguid") {
          // A NULL GUID gets a new one in the backup.
          if (got.rfind("text:7b", 0) == 0 && got.size() == 5 + 2 * 38) continue;
        } else if (wanted == "null" && !defaults[column].empty()) {
          wanted = "int:" + defaults[column];  // the backup table's declared default
        }
        if (got != wanted) {
          differences.push_back(table + " ID " + id + " " + column + ": got " + got.substr(0, 80) +
                                ", want " + wanted.substr(0, 80));
        }
      }
    });
    if (found != static_cast<int>(rows.size())) {
      differences.push_back(table + ": " + std::to_string(found) + " of " +
                            std::to_string(rows.size()) + " rows");
    }
  }
  return differences;
}

std::string IniFile(const std::string& protocol, const std::string& host, int port,
                    const std::string& database, const std::string& user,
                    const std::string& password, const std::string& properties) {
  return "[DB]\nProtocol=" + protocol + "\nHostName=" + host + "\nPort=" + std::to_string(port) +
         "\nDatabase=" + database + "\nUser=" + user + "\nPassword=" + password + "\n" +
         (properties.empty() ? "" : "[DB_Properties]\n" + properties + "\n");
}

std::string IniFile(const TdsPeer& peer, const std::string& protocol, int port,
                    const std::string& password, const std::string& properties) {
  return IniFile(protocol, "127.0.0.1", port, peer.options().database, peer.options().user, password,
                 properties);
}

// The backup at `backup` holds every value of every fixture row; the status
// record shows 1 in the backup (as the copy saw it) and 2 in the source
// (read through `source`) after the run.
void ExpectFixtureBackedUp(const std::string& backup, const Fixture& fixture, Session& source) {
  size_t fixture_values = 0;
  for (const auto& [table, rows] : fixture) {
    for (const auto& [id, values] : rows) fixture_values += values.size();
  }
  testing::BackupFile file(backup);
  size_t compared = 0;
  const std::vector<std::string> differences = CompareWithFixture(file, fixture, &compared);
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences, first: "
                                   << differences.front();
  EXPECT_EQ(compared, fixture_values);
  EXPECT_EQ(file.Text("SELECT ParName || ' ' || ValInt FROM param WHERE ParNr = 8"),
            "BrixaBackup 1");
  auto status = source.Prepare("SELECT * FROM param WHERE ParNr=8", {})->Open();
  ASSERT_TRUE(status->Fetch());
  std::map<std::string, std::string> record;
  for (size_t i = 0; i < status->Columns().size(); ++i) {
    record[status->Columns()[i].name] = testing::DescribeValue(status->Get(static_cast<int>(i)));
  }
  EXPECT_EQ(record["ValInt"], "int:2");
  EXPECT_EQ(record["ValMemo"], "null");
  EXPECT_FALSE(status->Fetch());
}

TdsPeerOptions LoggedPeer(const TempDir& dir) {
  TdsPeerOptions options;
  options.log_path = dir.File("peer.log");
  return options;
}

TEST(TdsBackupTest, EveryProtocolFormBacksUpTheFixtureValueByValue) {
  TempDir fixture_dir;
  const Fixture fixture = LoadFixture(fixture_dir);
  ASSERT_EQ(fixture.size(), 32u);
  struct Form {
    const char* protocol;    // [DB] Protocol
    const char* properties;  // [DB_Properties]
    const char* login;       // the TDS version the peer saw
    const char* server = "off";  // the peer's answer to pre-login
    const char* freetds = "";    // FreeTDS's configuration, [global]
  };
  const Form forms[] = {
      {"mssql", "", "74000004"},
      {"OleDB", "", "74000004"},
      {"FreeTDS_MsSQL>=2005", "", "74000004"},
      {"FreeTDS_Sybase-15;6;x;UTF-8", "", "05000000"},
      {"FreeTDS_Sybase-15;7;x;UTF-8", "TDSVersion=7.3", "730b0003"},
      // Everything through TLS: the server requires it, or the administrator
      // does in FreeTDS's configuration.
      {"mssql", "", "74000004", "on"},
      {"mssql", "", "74000004", "off", "encryption = require"},
      {"FreeTDS_Sybase-15;7;x;UTF-8", "TDSVersion=7.4", "74000004", "off", "encryption = require"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(std::string(form.protocol) + " " + form.server + " " + form.freetds);
    TempDir dir;
    TdsPeerOptions peer_options = LoggedPeer(dir);
    peer_options.encryption = form.server;
    TdsPeer peer(peer_options);
    ASSERT_NE(peer.port(), 0);
    const std::string backup = dir.File("out/backup.sq3");
    testing::WriteFile(dir.File("Brixa.ini"), IniFile(peer, form.protocol, peer.port(),
                                                      peer.options().password, form.properties));
    testing::WriteFile(dir.File("freetds.conf"), std::string("[global]\n\t") + form.freetds + "\n");
    testing::RunOptions options;
    options.env = {"FREETDSCONF=" + dir.File("freetds.conf")};
    const testing::RunResult run =
        testing::Run({"-i", dir.File("Brixa.ini"), "-b", backup, "-v"}, options);
    const std::vector<std::string> wire = peer.LogLines();  // the program's requests alone
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("VezaDaduda finish."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
    const std::vector<std::string> lines = testing::Lines(run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "mp3"), lines.end()) << run.out;

    auto source = testing::ConnectToPeer(peer);
    ExpectFixtureBackedUp(backup, fixture, *source);

    // What went over the wire: the TDS version, TEXTSIZE raised, the
    // catalogue question as a bound parameter.
    std::string log;
    for (const std::string& line : wire) log += line + "\n";
    EXPECT_NE(log.find(std::string("\"version\": \"") + form.login), std::string::npos);
    EXPECT_NE(log.find("SET TEXTSIZE 2147483647"), std::string::npos);
    EXPECT_NE(log.find("{\"name\": \"@Like1\", \"type\": \"" +
                       std::string(form.login[0] == '0' ? "varchar" : "nvarchar") +
                       "\", \"value\": \"mp3\"}"),
              std::string::npos);
    // TDS 7.x: the login through TLS, the rest too where server or client
    // asks for it; the snapshot's requests carried the transaction's
    // descriptor (the peer answers any other with an error).
    const bool tds7 = form.login[0] == '7';
    const bool all_encrypted = std::string(form.server) == "on" || *form.freetds != '\0';
    for (const std::string& line : wire) {
      const bool login = line.find("\"kind\": \"login\"") != std::string::npos;
      const bool request = line.find("\"kind\": \"batch\"") != std::string::npos ||
                           line.find("\"kind\": \"rpc\"") != std::string::npos;
      if (!login && !request) continue;
      const bool encrypted = login ? tds7 : all_encrypted;
      EXPECT_NE(line.find(encrypted ? "\"encrypted\": true" : "\"encrypted\": false"), std::string::npos)
          << line.substr(0, 200);
    }
    EXPECT_EQ(log.find("\"kind\": \"error\""), std::string::npos) << log;
    size_t in_transaction = 0;
    for (size_t at = log.find("\"kind\": \"descriptor\""); at != std::string::npos;
         at = log.find("\"kind\": \"descriptor\"", at + 1)) {
      if (log.compare(log.find("\"sent\": \"", at) + 9, 16, std::string(16, '0')) != 0) ++in_transaction;
    }
    if (tds7) {
      EXPECT_GT(in_transaction, 32u);  // every table was read inside the transaction
    } else {
      EXPECT_EQ(in_transaction, 0u);
    }
  }
}

// A port of 127.0.0.1 on which nothing listens.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(TdsBackupTest, RefusedLoginAndClosedPortGiveTheConnectFailureLines) {
  TempDir dir;
  TdsPeer peer(LoggedPeer(dir));
  ASSERT_NE(peer.port(), 0);
  struct Case {
    int port;
    std::string password;
    std::string message;  // part of the error line
  };
  const Case cases[] = {
      {peer.port(), "Not-The-Password-9", "Login failed for user 'brixa'. (server error 18456"},
      {ClosedPort(), peer.options().password, "(DB-Library error 20009)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string backup = dir.File("backup.sq3");
    testing::WriteFile(dir.File("Brixa.ini"), IniFile(peer, "mssql", c.port, c.password, ""));
    const testing::RunResult run = testing::Run({"-i", dir.File("Brixa.ini"), "-b", backup});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    const std::vector<std::string> lines = testing::Lines(run.out);
    auto first = std::find(lines.begin(), lines.end(), "Error: cannot connect to database (SQL-Server)!");
    ASSERT_NE(first, lines.end()) << run.out;
    ASSERT_GE(lines.end() - first, 4) << run.out;
    EXPECT_EQ(first[1], kHintLine);
    EXPECT_EQ(first[2], " FreeTDS_MsSQL>=2005:127.0.0.1:" + std::to_string(c.port) + ":brixa");
    EXPECT_EQ(first[3].rfind(" ", 0), 0u);
    EXPECT_NE(first[3].find(c.message), std::string::npos) << first[3];
    EXPECT_EQ(run.out.find(c.password), std::string::npos) << run.out;
    EXPECT_FALSE(testing::FileExists(backup));
  }
}

// The source's param table with the version record only, its column types
// as the application's but for `narrow` ("ParName varchar(8)" ...).
std::string ParamTable(const std::string& version, const std::string& narrow_column,
                       const std::string& narrow_type) {
  std::string columns;
  for (auto [name, type] : std::vector<std::pair<std::string, std::string>>{
           {"ID", "int"}, {"IDGUID", "varchar(38)"}, {"IDGUIDT", "float"}, {"ParNr", "int"},
           {"ParName", "varchar(40)"}, {"Land", "varchar(5)"}, {"ValInt", "int"}, {"ValFloat", "float"},
           {"ValText", "varchar(250)"}, {"ValMemo", "nvarchar(max)"}, {"Bemerkung", "ntext"},
           {"Geloescht", "bit"}, {"AendDatum", "datetime"}}) {
    if (!columns.empty()) columns += ", ";
    columns += "[\"" + name + "\", \"" + (name == narrow_column ? narrow_type : type) + "\"]";
  }
  return "{\"tables\": [{\"name\": \"param\", \"columns\": [" + columns +
         "], \"rows\": [[1, null, null, 1, \"Version\", null, null, null, \"" + version +
         "\", null, null, false, null]]}]}";
}

TEST(TdsBackupTest, AStatusRecordTheServerRefusesEndsTheRunWithItsError) {
  struct Case {
    const char* title;
    int server_version;
    std::string param;                  // the source's param table
    std::vector<std::string> printed;   // lines before the error report
    const char* error;                  // part of the error report
  };
  const Case cases[] = {
      {"start record, ParName too narrow", 16, ParamTable("V4.3.26100", "ParName", "varchar(8)"), {},
       "String or binary data would be truncated in table 'brixa.dbo.param', column 'ParName'. "
       "Truncated value: 'BrixaBac'. (server error 2628"},
      {"the same on SQL Server 2016", 13, ParamTable("V4.3.26100", "ParName", "varchar(8)"), {},
       "String or binary data would be truncated. (server error 8152"},
      {"refusal record, ValMemo too narrow", 16, ParamTable("V4.2.1", "ValMemo", "nvarchar(20)"),
       {"Error: this database cannot backup with this BrixaBackup program!",
        " database version: V4.2 <> BrixaBackup version V4.3"},
       "column 'ValMemo'. Truncated value: 'Error: this database'. (server error 2628"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    testing::WriteFile(dir.File("param.json"), c.param);
    TdsPeerOptions options = LoggedPeer(dir);
    options.fixtures = {"application.json", dir.File("param.json")};
    options.server_version = c.server_version;
    TdsPeer peer(options);
    ASSERT_NE(peer.port(), 0);
    const std::string backup = dir.File("backup.sq3");
    testing::WriteFile(dir.File("Brixa.ini"),
                       IniFile(peer, "mssql", peer.port(), peer.options().password, ""));
    const testing::RunResult run = testing::Run({"-i", dir.File("Brixa.ini"), "-b", backup});
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    const std::vector<std::string> lines = testing::Lines(run.out);
    auto report = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("Exception at ", 0) == 0;
    });
    ASSERT_NE(report, lines.end()) << run.out;
    EXPECT_NE(report->find(": DatabaseError:"), std::string::npos) << *report;
    EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out;
    for (const std::string& line : c.printed) {
      EXPECT_NE(std::find(lines.begin(), report, line), report) << line << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find("VezaDaduda finish."), std::string::npos) << run.out;
    EXPECT_FALSE(testing::FileExists(backup));
    // The source keeps no status record: the server refused it whole.
    auto source = testing::ConnectToPeer(peer);
    auto status = source->Prepare("SELECT * FROM param WHERE ParNr=8", {})->Open();
    EXPECT_FALSE(status->Fetch());
  }
}

// A SQL Server (or the peer standing in for one) with a database the test
// may fill.
struct SqlServer {
  std::string host;
  int port = 1433;
  std::string user;
  std::string password;
  std::string database;
};

// Creates the fixture's tables in `server`'s database (dropping tables of
// those names first) from the T-SQL script the peer writes, backs the
// database up with the program, compares, and drops the tables again.
void BackUpFixtureThrough(const SqlServer& server) {
  TempDir dir;
  const Fixture fixture = LoadFixture(dir);
  testing::RunOptions python;
  python.program = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const testing::RunResult made =
      testing::Run({"-B", TdsPeer::Folder() + "/tds_peer.py", "--fixture",
                    TdsPeer::Folder() + "/application.json", "--script", dir.File("fixture.sql")},
                   python);
  ASSERT_EQ(made.exit_code, 0) << made.err;

  std::unique_ptr<Backend> backend = MakeFreeTdsBackend("mssql");
  ConnectionSettings settings;
  settings.host_name = server.host;
  settings.port = server.port;
  settings.database = server.database;
  settings.user = server.user;
  settings.password = server.password;
  auto session = backend->Connect(settings, SharedLibrary::Load(backend->DefaultLibraries()));
  const std::string script = testing::ReadFile(dir.File("fixture.sql"));
  for (size_t at = 0, end; (end = script.find("\nGO\n", at)) != std::string::npos; at = end + 4) {
    session->ExecuteDirect(script.substr(at, end - at));
  }

  const std::string backup = dir.File("backup.sq3");
  testing::WriteFile(dir.File("Brixa.ini"), IniFile("mssql", server.host, server.port, server.database,
                                                    server.user, server.password, ""));
  const testing::RunResult run = testing::Run({"-i", dir.File("Brixa.ini"), "-b", backup});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  if (run.exit_code == 0) ExpectFixtureBackedUp(backup, fixture, *session);
  for (const auto& [table, rows] : fixture) session->ExecuteDirect("DROP TABLE IF EXISTS [" + table + "]");
}

// Against a real SQL Server 2016 or later when the environment names one:
// BRIXA_TEST_MSSQL_HOST, _PORT (1433 when unset), _USER, _PASSWORD and
// _DATABASE, a database in which the test may create and drop the
// application's 32 tables. Skipped without BRIXA_TEST_MSSQL_HOST, in CI as
// well: no such server runs there.
TEST(TdsBackupTest, RealSqlServerWhenTheEnvironmentNamesOne) {
  const std::optional<ConnectionSettings> named = testing::NamedSqlServer();
  if (!named) GTEST_SKIP() << "no SQL Server named (BRIXA_TEST_MSSQL_HOST)";
  const std::string incomplete = testing::NamedSqlServerIncomplete(*named);
  ASSERT_TRUE(incomplete.empty()) << incomplete;
  BackUpFixtureThrough(
      {named->host_name, named->port, named->user, named->password, named->database});
}

// The same steps against the peer with an empty database: the script, the
// loading and the comparison that an administrator's run relies on.
TEST(TdsBackupTest, RealServerStepsAgainstAnEmptyPeer) {
  TempDir dir;
  TdsPeerOptions options = LoggedPeer(dir);
  options.fixtures = {};
  TdsPeer peer(options);
  ASSERT_NE(peer.port(), 0);
  BackUpFixtureThrough({"127.0.0.1", peer.port(), options.user, options.password, options.database});
  for (const std::string& line : peer.LogLines()) {
    EXPECT_EQ(line.find("\"kind\": \"error\""), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace brixa
