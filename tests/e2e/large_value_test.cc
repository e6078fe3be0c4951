// Values longer than what travels with its row (a picture, a manual of
// many MB) through the real program against the test servers: a picture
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
  Server server;
  std::string protocol;
  const testing::SourceDialect& (*dialect)();
  // Makes the source database; its settings through `settings`.
  std::function<std::shared_ptr<void>(const ServerInfo&, ConnectionSettings*)> make;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

template <typename Database>
std::shared_ptr<void> Make(const ServerInfo& info, ConnectionSettings* settings) {
  auto db = std::make_shared<Database>(info);
  *settings = db->Settings();
  return db;
}

const SourceCase kSources[] = {
    {"PostgreSQL", Server::kPostgreSQL, "postgresql", &testing::PostgresqlDialect,
     &Make<testing::PostgresqlTestDatabase>},
    {"MariaDB", Server::kMariaDB, "MariaDB-10", &testing::MariadbDialect,
     &Make<testing::MysqlTestDatabase>},
    {"Firebird", Server::kFirebird, "firebird-3.0;2;x;UTF8", &testing::FirebirdDialect,
     &Make<testing::FirebirdTestDatabase>},
};

class LargeValueTest : public ::testing::TestWithParam<SourceCase> {
 protected:
  // The source with the application's tables, the picture in foto.Bild and
  // the manual in doku.Bemerkung of the rows with ID 1000; the INI file
  // that names it in `dir`.
  void MakeSource(const ServerInfo& info, const TempDir& dir) {
    const SourceCase& source = GetParam();
    ConnectionSettings settings;
    database_ = source.make(info, &settings);
    TConnection connection;
    connection.settings() = settings;
    connection.Connect();
    Session& session = connection.session();
    const testing::SourceDialect& dialect = source.dialect();
    testing::BuildSourceDatabase(session, dialect, false);
    Set(session, dialect, "foto", "Bild", Value::Bytes(picture_));
    Set(session, dialect, "doku", "Bemerkung", Value::Text(manual_));
    testing::WriteFile(dir.File("Brixa.ini"),
                       "[DB]\nProtocol=" + source.protocol + "\nHostName=" + settings.host_name +
                           "\nPort=" + std::to_string(settings.port) + "\nDatabase=" +
                           settings.database + "\nUser=" + settings.user +
                           "\nPassword=" + settings.password + "\n");
  }

  static void Set(Session& session, const testing::SourceDialect& dialect,
                  const std::string& table, const std::string& column, const Value& value) {
    std::unique_ptr<Statement> update = session.Prepare(
        "UPDATE " + testing::QuotedTableName(dialect, table) + " SET " +
            dialect.quote(table, column) + " = " + session.Placeholder(0, "v") + " WHERE " +
            dialect.quote(table, "ID") + " = 1000",
        {"v"});
    update->Bind(0, value);
    ASSERT_EQ(update->Execute(), 1) << table;
  }

  const std::string picture_ = Picture();
  const std::string manual_ = Manual();

 private:
  std::shared_ptr<void> database_;
};

// The storage class and the bytes of `column` of `table` in the row with
// ID 1000 of the backup file.
std::pair<int, std::string> Stored(const testing::BackupFile& file, const std::string& table,
                                   const std::string& column) {
  std::pair<int, std::string> stored{SQLITE_NULL, ""};
  file.Each("SELECT " + column + " FROM " + table + " WHERE ID = 1000", [&](sqlite3_stmt* row) {
    stored.first = sqlite3_column_type(row, 0);
    const void* bytes = sqlite3_column_blob(row, 0);
    stored.second.assign(static_cast<const char*>(bytes),
                         static_cast<size_t>(sqlite3_column_bytes(row, 0)));
  });
  return stored;
}

TEST_P(LargeValueTest, LongPictureAndTextArriveByteForByte) {
  BRIXA_REQUIRE_SERVER(GetParam().server, info);
  TempDir dir;
  MakeSource(info, dir);
  const std::string backup = dir.File("out.sq3");
  const RunResult run = testing::Run({"-i", dir.File("Brixa.ini"), "-b", backup});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  testing::BackupFile file(backup);
  const auto picture = Stored(file, "foto", "Bild");
  EXPECT_EQ(picture.first, SQLITE_BLOB);
  EXPECT_EQ(picture.second.size(), picture_.size());
  EXPECT_TRUE(picture.second == picture_) << "the picture's bytes differ";
  const auto manual = Stored(file, "doku", "Bemerkung");
  EXPECT_EQ(manual.first, SQLITE_TEXT);
  EXPECT_EQ(manual.second.size(), manual_.size());
  EXPECT_TRUE(manual.second == manual_) << "the manual's bytes differ";
}

TEST_P(LargeValueTest, ValueLongerThanSqliteStoresEndsTheRunCleanly) {
  BRIXA_REQUIRE_SERVER(GetParam().server, info);
  TempDir dir;
  MakeSource(info, dir);
  const std::string backup = dir.File("out.sq3");
  testing::WriteFile(backup, "the earlier backup");
  testing::RunOptions options;
  options.env = {"BRIXA_TEST_SQLITE_LENGTH_LIMIT=6000000"};
  const RunResult run = testing::Run({"-i", dir.File("Brixa.ini"), "-b", backup}, options);

  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  const std::string size = std::to_string(kPictureBytes) + " bytes";
  const std::string output = run.out + run.err;
  EXPECT_NE(output.find("foto.Bild in the row with ID 1000 has " + size +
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
