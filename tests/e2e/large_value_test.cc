// Values longer than what travels with its row (a picture, a manual of
// many MB) through the real program against the test servers and the TDS
// test peer (SQL Server: an image and an nvarchar(max); Sybase: an image
// and a text, the server keeping UTF-8): a picture
// and a text above the size at which values are held back arrive byte for
// byte, in their storage classes; a value longer than SQLite stores (its
// length limit lowered for the test build through
// BRIXA_TEST_SQLITE_LENGTH_LIMIT) ends the run naming table, ID, column
// and size, with no file left and the earlier backup untouched.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "tests/db/firebird_test_database.h"
#include "tests/db/mysql_test_util.h"
#include "tests/db/postgresql_test_database.h"
#include "tests/support/backup_file.h"
#include "tests/support/run_program.h"
#include "tests/support/servers.h"
#include "tests/support/source_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/tds_peer/tds_peer_process.h"
#include "tests/tds_peer/tds_test_support.h"

namespace brixa {
namespace {

using testing::RunResult;
using testing::Server;
using testing::ServerInfo;
using testing::TempDir;

// Above the 4 MiB from which values are held back, and not a multiple of
// the 8 MiB slices' remainder: the last slice is a short one.
constexpr size_t kPictureBytes = 6 * 1024 * 1024 + 12345;

// Bytes of every value 0-255 in an order that repeats only after the
// value's end, zero bytes among them.
std::string Picture() {
  std::string bytes(kPictureBytes, '\0');
  uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// A text of some 5.5 MB of one-, two-, three- and four-byte characters,
// so that slices counted in characters are seen to keep every byte.
std::string Manual() {
  std::string text;
  for (int i = 0; text.size() < 5500000; ++i) {
    text += "Abschnitt " + std::to_string(i) + ": Widerstand 10kΩ ±1 %, geprüft ✓ 😀\n";
  }
  return text;
}

struct SourceCase {
  const char* name;
  Server server;  // unless `peer`
  std::string protocol;
  // Makes the source database with the application's tables, the picture
  // in foto.Bild and the manual in doku.Bemerkung of the rows with the IDs
  // `id`; its settings through `settings`.
  std::function<std::shared_ptr<void>(const ServerInfo&, const std::string& picture,
                                      const std::string& manual, ConnectionSettings*)>
      make;
  int id = 1000;
  bool peer = false;  // the TDS test peer instead of a server
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// Sets `column` of `table` to `value` in the row whose ID is `id`.
void Set(Session& session, const std::string& table, const std::string& column,
         const std::string& quoted_table, const std::string& quoted_column,
         const std::string& quoted_id, int id, const Value& value) {
  std::unique_ptr<Statement> update =
      session.Prepare("UPDATE " + quoted_table + " SET " + quoted_column + " = " +
                          session.Placeholder(0, "v") + " WHERE " + quoted_id + " = " +
                          std::to_string(id),
                      {"v"});
  update->Bind(0, value);
  ASSERT_EQ(update->Execute(), 1) << table << "." << column;
}

template <typename Database, const testing::SourceDialect& (*kDialect)()>
std::shared_ptr<void> Make(const ServerInfo& info, const std::string& picture,
                           const std::string& manual, ConnectionSettings* settings) {
  auto db = std::make_shared<Database>(info);
  *settings = db->Settings();
  TConnection connection;
  connection.settings() = *settings;
  connection.Connect();
  Session& session = connection.session();
  const testing::SourceDialect& dialect = kDialect();
  testing::BuildSourceDatabase(session, dialect, false);
  const auto set = [&](const std::string& table, const std::string& column, const Value& value) {
    Set(session, table, column, testing::QuotedTableName(dialect, table),
        dialect.quote(table, column), dialect.quote(table, "ID"), 1000, value);
  };
  set("foto", "Bild", Value::Bytes(picture));
  set("doku", "Bemerkung", Value::Text(manual));
  return db;
}

// The peer with the application's tables (foto.Bild an image, doku.
// Bemerkung an nvarchar(max), which a Sybase client sees as a text), the
// values set through the driver as SQL Server's client.
std::shared_ptr<void> MakePeer(const ServerInfo&, const std::string& picture,
                               const std::string& manual, ConnectionSettings* settings) {
  auto peer = std::make_shared<testing::TdsPeer>(testing::TdsPeerOptions());
  settings->host_name = "127.0.0.1";
  settings->port = peer->port();
  settings->database = peer->options().database;
  settings->user = peer->options().user;
  settings->password = peer->options().password;
  std::unique_ptr<Session> session = testing::ConnectToPeer(*peer);
  Set(*session, "foto", "Bild", "[foto]", "[Bild]", "[ID]", 1110, Value::Bytes(picture));
  Set(*session, "doku", "Bemerkung", "[doku]", "[Bemerkung]", "[ID]", 1160,
      Value::Text(manual));
  return peer;
}

const SourceCase kSources[] = {
    {"PostgreSQL", Server::kPostgreSQL, "postgresql",
     &Make<testing::PostgresqlTestDatabase, &testing::PostgresqlDialect>},
    {"MariaDB", Server::kMariaDB, "MariaDB-10",
     &Make<testing::MysqlTestDatabase, &testing::MariadbDialect>},
    {"Firebird", Server::kFirebird, "firebird-3.0;2;x;UTF8",
     &Make<testing::FirebirdTestDatabase, &testing::FirebirdDialect>},
    // The fixture's rows: foto 1110 and doku 1160.
    {"FreeTDS", Server::kPostgreSQL, "FreeTDS_MsSQL>=2005", &MakePeer, 1110, true},
    {"Sybase", Server::kPostgreSQL, "FreeTDS_Sybase-15;6;x;UTF-8", &MakePeer, 1110, true},
};

class LargeValueTest : public ::testing::TestWithParam<SourceCase> {
 protected:
  void SetUp() override {
    if (GetParam().peer) return;
    BRIXA_REQUIRE_SERVER(GetParam().server, info);
    info_ = info;
  }

  // The source; the INI file that names it in `dir`.
  void MakeSource(const TempDir& dir) {
    const SourceCase& source = GetParam();
    ConnectionSettings settings;
    database_ = source.make(info_, picture_, manual_, &settings);
    testing::WriteFile(dir.File("Brixa.ini"),
                       "[DB]\nProtocol=" + source.protocol + "\nHostName=" + settings.host_name +
                           "\nPort=" + std::to_string(settings.port) + "\nDatabase=" +
                           settings.database + "\nUser=" + settings.user +
                           "\nPassword=" + settings.password + "\n");
  }

  // The manual's row: the picture's, but on the peer.
  int ManualId() const { return GetParam().peer ? 1160 : GetParam().id; }

  const std::string picture_ = Picture();
  const std::string manual_ = Manual();

 private:
  ServerInfo info_;
  std::shared_ptr<void> database_;
};

// The storage class and the bytes of `column` of `table` in the row with
// ID `id` of the backup file.
std::pair<int, std::string> Stored(const testing::BackupFile& file, const std::string& table,
                                   const std::string& column, int id) {
  std::pair<int, std::string> stored{SQLITE_NULL, ""};
  file.Each("SELECT " + column + " FROM " + table + " WHERE ID = " + std::to_string(id),
            [&](sqlite3_stmt* row) {
    stored.first = sqlite3_column_type(row, 0);
    const void* bytes = sqlite3_column_blob(row, 0);
    stored.second.assign(static_cast<const char*>(bytes),
                         static_cast<size_t>(sqlite3_column_bytes(row, 0)));
  });
  return stored;
}

TEST_P(LargeValueTest, LongPictureAndTextArriveByteForByte) {
  TempDir dir;
  MakeSource(dir);
  const std::string backup = dir.File("out.sq3");
  const RunResult run = testing::Run({"-i", dir.File("Brixa.ini"), "-b", backup});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  testing::BackupFile file(backup);
  const auto picture = Stored(file, "foto", "Bild", GetParam().id);
  EXPECT_EQ(picture.first, SQLITE_BLOB);
  EXPECT_EQ(picture.second.size(), picture_.size());
  EXPECT_TRUE(picture.second == picture_) << "the picture's bytes differ";
  const auto manual = Stored(file, "doku", "Bemerkung", ManualId());
  EXPECT_EQ(manual.first, SQLITE_TEXT);
  EXPECT_EQ(manual.second.size(), manual_.size());
  EXPECT_TRUE(manual.second == manual_) << "the manual's bytes differ";
}

TEST_P(LargeValueTest, ValueLongerThanSqliteStoresEndsTheRunCleanly) {
  TempDir dir;
  MakeSource(dir);
  const std::string backup = dir.File("out.sq3");
  testing::WriteFile(backup, "the earlier backup");
  testing::RunOptions options;
  options.env = {"BRIXA_TEST_SQLITE_LENGTH_LIMIT=6000000"};
  const RunResult run = testing::Run({"-i", dir.File("Brixa.ini"), "-b", backup}, options);

  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  const std::string size = std::to_string(kPictureBytes) + " bytes";
  const std::string output = run.out + run.err;
  EXPECT_NE(output.find("foto.Bild in the row with ID " + std::to_string(GetParam().id) +
                        " has " + size +
                        ", more than SQLite can store (6000000 bytes)"),
            std::string::npos)
      << output;
  EXPECT_EQ(testing::ListFolder(dir.path()),
            (std::vector<std::string>{"Brixa.ini", "out.sq3"}));
  EXPECT_EQ(testing::ReadFile(backup), "the earlier backup");
}

INSTANTIATE_TEST_SUITE_P(Servers, LargeValueTest, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brixa
