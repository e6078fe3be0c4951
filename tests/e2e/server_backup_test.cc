// The backup of a server database through the real program, against the
// PostgreSQL, MariaDB and Firebird test servers: the source holds the whole
// application schema in the server's own dialect (tests/support/
// source_fixture.h); the backup file must hold the application schema
// exactly and every row value by value, and the source's status record must
// tell the backup's start (in the backup) and end (in the source).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "schema/create_schema.h"
#include "schema/table_definitions.h"
#include "tests/db/firebird_test_database.h"
#include "tests/db/mysql_test_util.h"
#include "tests/db/postgresql_test_database.h"
#include "tests/support/backup_file.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/servers.h"
#include "tests/support/source_fixture.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::Cell;
using testing::Lines;
using testing::RunResult;
using testing::Server;
using testing::ServerInfo;
using testing::TempDir;

// A source database on one server, created for one test and dropped after.
class SourceDatabase {
 public:
  // Virtual because the test owns its source through a pointer to this base; the destructor of the
  // derived class must run to destroy its db_.
  virtual ~SourceDatabase() = default;
  virtual ConnectionSettings Settings() const = 0;
  // The [DB] "Protocol" text of the INI file.
  virtual std::string ProtocolText() const = 0;
  // The SQL dialect in which BuildSourceDatabase writes the schema and rows; it must match the
  // server behind Settings().
  virtual const testing::SourceDialect& Dialect() const = 0;
};

// The three source classes differ in the test database they hold, the protocol text and the
// dialect. The database lives as long as the object, so the object must outlast the program's run
// and the later look at the status record.
class PostgresqlSource : public SourceDatabase {
 public:
  explicit PostgresqlSource(const ServerInfo& info) : db_(info) {}
  ConnectionSettings Settings() const override { return db_.Settings(); }
  std::string ProtocolText() const override { return "postgresql"; }
  const testing::SourceDialect& Dialect() const override { return testing::PostgresqlDialect(); }

 private:
  testing::PostgresqlTestDatabase db_;
};

class MariadbSource : public SourceDatabase {
 public:
  explicit MariadbSource(const ServerInfo& info) : db_(info) {}
  ConnectionSettings Settings() const override { return db_.Settings(); }
  std::string ProtocolText() const override { return "MariaDB-10"; }
  const testing::SourceDialect& Dialect() const override { return testing::MariadbDialect(); }

 private:
  testing::MysqlTestDatabase db_;
};

class FirebirdSource : public SourceDatabase {
 public:
  explicit FirebirdSource(const ServerInfo& info) : db_(info) {}
  ConnectionSettings Settings() const override { return db_.Settings(); }
  // Longer than the bare protocol word; the backup must succeed with this spelling in the INI
  // file.
  std::string ProtocolText() const override { return "firebird-3.0;2;x;UTF8"; }
  const testing::SourceDialect& Dialect() const override { return testing::FirebirdDialect(); }

 private:
  testing::FirebirdTestDatabase db_;
};

// One server to test against. `make` is a function so that the database is created inside the
// running test, not when the table of cases is built.
struct ServerCase {
  const char* name;
  Server server;
  std::function<std::unique_ptr<SourceDatabase>(const ServerInfo&)> make;
};

// GoogleTest finds this overload through the namespace of ServerCase and prints the name; without
// it the parameter would show as raw bytes.
void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

const ServerCase kServers[] = {
    {"PostgreSQL", Server::kPostgreSQL,
     [](const ServerInfo& i) { return std::make_unique<PostgresqlSource>(i); }},
    {"MariaDB", Server::kMariaDB,
     [](const ServerInfo& i) { return std::make_unique<MariadbSource>(i); }},
    {"Firebird", Server::kFirebird,
     [](const ServerInfo& i) { return std::make_unique<FirebirdSource>(i); }},
};

// A session on the source through the program's own connection object.
std::unique_ptr<TConnection> Connect(const ConnectionSettings& settings) {
  auto connection = std::make_unique<TConnection>();
  // The settings must be in place before Connect, which takes no arguments.
  connection->settings() = settings;
  connection->Connect();
  return connection;
}

// Uses the same settings as the test's own sessions, so the program reaches the same database. The
// values go in as they are, without quoting.
std::string IniFor(const SourceDatabase& source) {
  ConnectionSettings s = source.Settings();
  return "[DB]\nProtocol=" + source.ProtocolText() + "\nHostName=" + s.host_name +
         "\nPort=" + std::to_string(s.port) + "\nDatabase=" + s.database + "\nUser=" + s.user +
         "\nPassword=" + s.password + "\n";
}

// The CREATE TABLE text that SQLite keeps for a definition.
std::string StoredCreateText(const TableDefinition& definition) {
  // SQLite drops IF NOT EXISTS and the closing semicolon from the text it stores, so both are
  // removed here: "CREATE TABLE IF NOT EXISTS t (\nID\n);" becomes "CREATE TABLE t (\nID\n)". The
  // definition must have at least one line and begin with exactly the prefix below, which is cut
  // by length without a check.
  std::string text;
  for (const char* line : definition.lines) text += std::string(line) + "\n";
  // Takes off the last newline, so that the semicolon is the last character when it is tested
  // below.
  text.pop_back();
  const std::string prefix = "CREATE TABLE IF NOT EXISTS ";
  text = "CREATE TABLE " + text.substr(prefix.size());
  if (!text.empty() && text.back() == ';') text.pop_back();
  return text;
}

// Builds the index name from the table and its comma-separated columns: "t" with "A,B" gives
// "t_A_B_IX".
std::string IndexName(const std::string& table, std::string columns) {
  std::string name = table + "_";
  for (char c : columns) name += c == ',' ? '_' : c;
  return name + "_IX";
}

// The bool says whether the source has the mp3 table, so each server is tested with and without
// it.
class ServerBackupTest : public ::testing::TestWithParam<std::tuple<ServerCase, bool>> {};

TEST_P(ServerBackupTest, BackupHoldsTheSchemaAndEveryValue) {
  const ServerCase& server = std::get<0>(GetParam());
  const bool with_mp3 = std::get<1>(GetParam());
  BRIXA_REQUIRE_SERVER(server.server, info);
  std::unique_ptr<SourceDatabase> source = server.make(info);
  {
    // The block ends this session before the program opens its own.
    auto connection = Connect(source->Settings());
    testing::BuildSourceDatabase(connection->session(), source->Dialect(), with_mp3);
  }

  TempDir dir;
  testing::WriteFile(dir.File("Brixa.ini"), IniFor(*source));
  const std::string backup = dir.File("out.sq3");
  // The program inherits a umask that lets everyone read what it creates;
  // the backup is its owner's alone all the same.
  RunResult run;
  {
    testing::ScopedUmask scoped_umask(0);
    run = testing::Run({"-i", dir.File("Brixa.ini"), "-b", backup, "-v"});
  }
  // Fatal, since the checks below need a finished backup file.
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  struct stat backup_stat;
  ASSERT_EQ(stat(backup.c_str(), &backup_stat), 0);
  // The mask drops the file type and keeps the permission, set-id and sticky bits. With a umask of
  // 0 nothing is taken away from the mode the program asks for, so 0600 must be its own doing.
  EXPECT_EQ(backup_stat.st_mode & 07777, 0600u);

  // Standard output: the INI file, the backup name, every table in copy
  // order, the end.
  std::vector<std::string> expected_out = {"Use INI file: " + dir.File("Brixa.ini"),
                                           "VezaDaduda: " + backup};
  // Resets the shared list first, so that the expected order does not depend on what ran before in
  // this process.
  ResetSchemaTableNames();
  const std::vector<std::string>& names = SchemaTableNames();
  // The tables are copied in the reverse of the list's order: names A, B, C are printed as C, B,
  // A.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (*it != "mp3" || with_mp3) expected_out.push_back(*it);
  }
  expected_out.push_back("VezaDaduda finish.");
  EXPECT_EQ(Lines(run.out), expected_out);
  // Also shows that no journal or temporary file stays beside the backup.
  EXPECT_EQ(testing::ListFolder(dir.path()), (std::vector<std::string>{"Brixa.ini", "out.sq3"}));

  testing::BackupFile file(backup);
  // The schema: exactly the application tables and their indexes.
  std::map<std::string, std::string> tables = file.Objects("table");
  std::map<std::string, std::string> indexes = file.Objects("index");
  std::set<std::string> expected_indexes;
  size_t expected_tables = 0;
  for (const TableDefinition& definition : TableDefinitions()) {
    if (std::string(definition.name) == "mp3" && !with_mp3) continue;
    ++expected_tables;
    // For a missing table operator[] adds an empty text, so this comparison fails. The count after
    // the loop then catches tables that no definition names.
    EXPECT_EQ(tables[definition.name], StoredCreateText(definition)) << definition.name;
    for (const IndexRequest& request : definition.index_requests) {
      expected_indexes.insert(IndexName(definition.name, request.columns));
    }
  }
  EXPECT_EQ(tables.size(), expected_tables);
  std::set<std::string> index_names;
  for (auto& [name, sql] : indexes) {
    // SQLite creates these indexes itself for UNIQUE and PRIMARY KEY constraints, so no index
    // request stands for them.
    if (name.rfind("sqlite_autoindex", 0) != 0) index_names.insert(name);
  }
  EXPECT_EQ(index_names, expected_indexes);

  // The rows, value by value.
  std::set<std::string> guids;
  const std::regex guid_form("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  for (const TableDefinition& definition : TableDefinitions()) {
    const std::string table = definition.name;
    if (table == "mp3" && !with_mp3) continue;
    auto expected = testing::ExpectedRows(table);
    // The status record is checked separately at the end. IS NOT keeps rows whose ParNr is NULL,
    // which <> would drop. The order by ID matches row r with expected[r].
    auto rows = file.Rows("SELECT * FROM `" + table + "`" +
                          (table == "param" ? " WHERE ParNr IS NOT 8" : "") + " ORDER BY ID");
    // Fatal, because the loops below use the same index for the actual and the expected rows.
    ASSERT_EQ(rows.size(), expected.size()) << table;
    std::vector<testing::DeclaredColumn> columns = testing::DeclaredColumns(table);
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), columns.size()) << table;
      for (size_t c = 0; c < columns.size(); ++c) {
        // Each expected row pairs its ID with its cells; the cells must be in the column order
        // that SELECT * gives.
        const Cell& want = expected[r].second[c];
        const Cell& got = rows[r][c];
        // A GUID whose value cannot be known beforehand: its form and its uniqueness are checked
        // instead of a fixed text.
        if (want.kind == Cell::Kind::kAnyGuid) {
          EXPECT_TRUE(got.kind == Cell::Kind::kText && std::regex_match(got.text, guid_form))
              << table << " ID " << expected[r].first << ": " << Describe(got);
          EXPECT_TRUE(guids.insert(got.text).second) << "GUID given twice: " << got.text;
          continue;
        }
        EXPECT_EQ(got, want) << table << " ID " << expected[r].first << " " << columns[c].name
                             << ": got " << Describe(got) << ", want " << Describe(want);
      }
    }
  }

  // The status record: 1 (started) in the backup, 2 (finished) in the source.
  auto backup_status = file.Rows("SELECT ParName, ValInt, ValMemo FROM param WHERE ParNr=8");
  ASSERT_EQ(backup_status.size(), 1u);
  EXPECT_EQ(backup_status[0][0].text, "BrixaBackup");
  EXPECT_EQ(backup_status[0][1].integer, 1);
  // A new session opened after the run, so it reads what the program left in the source.
  auto connection = Connect(source->Settings());
  TQuery query(*connection);
  query.SetSQL("SELECT * FROM param WHERE ParNr=8");
  query.Open();
  ASSERT_FALSE(query.IsEmpty());
  EXPECT_EQ(query.AsInteger(query.FieldIndex("ValInt")), 2);
  EXPECT_TRUE(query.IsNull(query.FieldIndex("ValMemo")));
  // One step past the first row must reach the end, which proves that there is a single record.
  query.Next();
  EXPECT_TRUE(query.Eof()) << "a second status record";
}

// Gives names such as "MariaDB" and "MariaDBWithMp3". GoogleTest needs them unique and made of
// letters, digits and underscores, so the names in kServers must keep to that.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<ServerCase, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "WithMp3" : "");
}

// Three servers times two values of the bool make six tests.
INSTANTIATE_TEST_SUITE_P(Servers, ServerBackupTest,
                         ::testing::Combine(::testing::ValuesIn(kServers), ::testing::Bool()),
                         CaseName);

}  // namespace
}  // namespace brixa
