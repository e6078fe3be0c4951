// The restore of a backup into an application database on a server through
// the real programs: BrixaBackup makes the backup of a filled database,
// BrixaRestore puts it into an empty application database of the same
// kind, and a backup of that database must hold the same rows value for
// value. A target the restore refuses, or a restore that fails on the way,
// leaves the target exactly as it was; a dry run names every value the
// target cannot hold. SQL Server is the TDS test peer (tests/tds_peer), one
// started for each database, and a real SQL Server where the environment
// names one (tests/tds_peer/README.md).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "schema/create_schema.h"
#include "schema/table_definitions.h"
#include "tests/db/firebird_test_database.h"
#include "tests/db/mysql_test_util.h"
#include "tests/db/postgresql_test_database.h"
#include "tests/support/backup_file.h"
#include "tests/support/run_program.h"
#include "tests/support/servers.h"
#include "tests/support/sqlite_file.h"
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

// An application database on one server, dropped after the test.
class AppDatabase {
 public:
  virtual ~AppDatabase() = default;
  virtual ConnectionSettings Settings() const = 0;
  virtual std::string ProtocolText() const = 0;
  virtual const testing::SourceDialect& Dialect() const = 0;
};

template <typename Database>
class ServerDatabase final : public AppDatabase {
 public:
  ServerDatabase(const ServerInfo& info, const char* protocol,
                 const testing::SourceDialect& dialect)
      : db_(info), protocol_(protocol), dialect_(dialect) {}
  ConnectionSettings Settings() const override { return db_.Settings(); }
  std::string ProtocolText() const override { return protocol_; }
  const testing::SourceDialect& Dialect() const override { return dialect_; }

 private:
  Database db_;
  std::string protocol_;
  const testing::SourceDialect& dialect_;
};

// An empty database in a TDS test peer of its own, stopped with it.
class PeerDatabase final : public AppDatabase {
 public:
  PeerDatabase() : peer_(testing::EmptyPeerOptions()) {}
  ConnectionSettings Settings() const override {
    ConnectionSettings settings;
    settings.protocol = ProtocolText();
    settings.host_name = "127.0.0.1";
    settings.port = peer_.port();
    settings.database = peer_.options().database;
    settings.user = peer_.options().user;
    settings.password = peer_.options().password;
    return settings;
  }
  std::string ProtocolText() const override { return "FreeTDS_MsSQL>=2005"; }
  const testing::SourceDialect& Dialect() const override { return testing::MssqlDialect(); }

 private:
  testing::TdsPeer peer_;
};

std::unique_ptr<TConnection> Connect(const AppDatabase& database) {
  auto connection = std::make_unique<TConnection>();
  connection->settings() = database.Settings();
  connection->Connect();
  return connection;
}

// The application's tables of a database in the dialect's spelling.
std::string Table(const AppDatabase& database, const std::string& table) {
  return testing::QuotedTableName(database.Dialect(), table);
}

// The database of the real SQL Server that the environment names
// (testing::NamedSqlServer): the application's tables are dropped there
// when it is made and when it goes.
class NamedSqlServerDatabase final : public AppDatabase {
 public:
  NamedSqlServerDatabase() : settings_(*testing::NamedSqlServer()) {
    settings_.protocol = ProtocolText();
    DropTables();
  }
  ~NamedSqlServerDatabase() override {
    try {
      DropTables();
    } catch (const std::exception&) {
      // The server went away: the next test drops them first.
    }
  }
  ConnectionSettings Settings() const override { return settings_; }
  std::string ProtocolText() const override { return "FreeTDS_MsSQL>=2005"; }
  const testing::SourceDialect& Dialect() const override { return testing::MssqlDialect(); }

 private:
  void DropTables() const {
    auto connection = Connect(*this);
    for (const TableDefinition& definition : TableDefinitions()) {
      connection->ExecuteDirect("DROP TABLE IF EXISTS " + Table(*this, definition.name));
    }
  }

  ConnectionSettings settings_;
};

struct ServerKind {
  // The server the test script starts; nothing for the TDS test peer,
  // which every test starts itself, and for a server the environment names.
  std::optional<Server> server;
  std::function<std::unique_ptr<AppDatabase>(const ServerInfo&)> make;
  // The server's statements that drop the column kiste.Bemerkung and that
  // make kiste.AendDatum keep fewer digits of a second than a backup holds
  // (nullptr: no such type).
  const char* drop_column;
  const char* coarser_date_time;
  // A real SQL Server, which the environment may name (and the tests
  // skipped where it does not, in CI as well: none runs there).
  bool named_by_environment = false;
};

const ServerKind kPostgresql = {Server::kPostgreSQL,
                                [](const ServerInfo& i) {
                                  return std::make_unique<
                                      ServerDatabase<testing::PostgresqlTestDatabase>>(
                                      i, "postgresql", testing::PostgresqlDialect());
                                },
                                "ALTER TABLE \"kiste\" DROP COLUMN Bemerkung",
                                "ALTER TABLE \"kiste\" ALTER COLUMN aenddatum TYPE timestamp(1)"};
const ServerKind kMariadb = {Server::kMariaDB,
                             [](const ServerInfo& i) {
                               return std::make_unique<ServerDatabase<testing::MysqlTestDatabase>>(
                                   i, "MariaDB-10", testing::MariadbDialect());
                             },
                             "ALTER TABLE `kiste` DROP COLUMN Bemerkung",
                             "ALTER TABLE `kiste` MODIFY AendDatum DATETIME"};
// Firebird's TIMESTAMP keeps ten-thousandths of a second, always.
const ServerKind kFirebird = {Server::kFirebird,
                              [](const ServerInfo& i) {
                                return std::make_unique<
                                    ServerDatabase<testing::FirebirdTestDatabase>>(
                                    i, "firebird-3.0;2;x;UTF8", testing::FirebirdDialect());
                              },
                              "ALTER TABLE \"KISTE\" DROP BEMERKUNG", nullptr};
constexpr const char* kMssqlDropColumn = "ALTER TABLE [kiste] DROP COLUMN Bemerkung";
constexpr const char* kMssqlCoarserDateTime = "ALTER TABLE [kiste] ALTER COLUMN AendDatum datetime";
const ServerKind kPeer = {std::nullopt,
                          [](const ServerInfo&) { return std::make_unique<PeerDatabase>(); },
                          kMssqlDropColumn, kMssqlCoarserDateTime};
const ServerKind kNamedMssql = {
    std::nullopt,
    [](const ServerInfo&) { return std::make_unique<NamedSqlServerDatabase>(); },
    kMssqlDropColumn, kMssqlCoarserDateTime, true};

// The database backed up and the one restored into.
struct ServerCase {
  const char* name;
  const ServerKind* source;
  const ServerKind* target;
};

void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

const ServerCase kServers[] = {
    {"PostgreSQL", &kPostgresql, &kPostgresql},
    {"MariaDB", &kMariadb, &kMariadb},
    {"Firebird", &kFirebird, &kFirebird},
    {"MsSQLPeer", &kPeer, &kPeer},
    {"MsSQLServer", &kNamedMssql, &kNamedMssql},
};

// Overwrites the last bytes of the first page of `index` in the SQLite
// file at `path`: the end of an index entry (its row's ID) no longer
// matches the table. Only SQLite's integrity check, which compares every
// index with its table, finds it; reading the table by its ID does not.
void DamageIndexEntry(const std::string& path, const std::string& index) {
  const long page_size = std::stol(testing::QueryText(path, "PRAGMA page_size"));
  const long page = std::stol(testing::QueryText(
      path, "SELECT min(pageno) FROM dbstat WHERE name = '" + index + "'"));
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, page * page_size - 4, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite("\x7f\x7f\x7f\x7f", 1, 4, file), 4u);
  ASSERT_EQ(std::fclose(file), 0);
}

std::string IniFor(const AppDatabase& database) {
  const ConnectionSettings s = database.Settings();
  return "[DB]\nProtocol=" + database.ProtocolText() + "\nHostName=" + s.host_name +
         "\nPort=" + std::to_string(s.port) + "\nDatabase=" + s.database + "\nUser=" + s.user +
         "\nPassword=" + s.password + "\n";
}

// Adds the row ID 5 to kiste, with its own ID.
void InsertHeldRow(const AppDatabase& database) {
  const std::string table = Table(database, "kiste");
  std::string sql = "INSERT INTO " + table + " (ID, Bezeichnung) VALUES (5, 'held')";
  const testing::SourceDialect& dialect = database.Dialect();
  if (dialect.explicit_ids) {
    sql = dialect.explicit_ids(table, true) + " " + sql + " " + dialect.explicit_ids(table, false);
  }
  Connect(database)->ExecuteDirect(sql);
}

// The description of the server `kind` needs; false when it is not
// running.
bool FindServerOf(const ServerKind& kind, ServerInfo* info) {
  if (!kind.server) return true;
  std::optional<ServerInfo> found = testing::FindServer(*kind.server);
  if (found) *info = *found;
  return found.has_value();
}

class RestoreTest : public ::testing::TestWithParam<ServerCase> {
 protected:
  // Makes the filled source and its backup, then the empty target. The
  // source goes once it is backed up: a real SQL Server has one database
  // for both.
  void SetUp() override {
    for (const ServerKind* kind : {GetParam().source, GetParam().target}) {
      if (!kind->named_by_environment) continue;
      const std::optional<ConnectionSettings> named = testing::NamedSqlServer();
      if (!named) {
        GTEST_SKIP() << "no SQL Server named (BRIXA_TEST_MSSQL_HOST; tests/tds_peer/README.md)";
      }
      const std::string incomplete = testing::NamedSqlServerIncomplete(*named);
      ASSERT_TRUE(incomplete.empty()) << incomplete;
    }
    ServerInfo source_info;
    ServerInfo target_info;
    if (!FindServerOf(*GetParam().source, &source_info) ||
        !FindServerOf(*GetParam().target, &target_info)) {
      if (testing::RunningInCi()) FAIL() << "a test server is not running (CI=true)";
      GTEST_SKIP() << "a test server is not running";
    }
    target_.reset();
    ResetSchemaTableNames();
    {
      const std::unique_ptr<AppDatabase> source = GetParam().source->make(source_info);
      testing::BuildSourceDatabase(Connect(*source)->session(), source->Dialect(), false);
      testing::WriteFile(dir_.File("source.ini"), IniFor(*source));
      const RunResult backup = Backup("source.ini", "source.sq3");
      ASSERT_EQ(backup.exit_code, 0) << backup.out;
    }
    target_ = GetParam().target->make(target_info);
    // An empty application database: the schema and the version record.
    auto target = Connect(*target_);
    testing::BuildSourceDatabase(target->session(), target_->Dialect(), false);
    for (const std::string& table : SchemaTableNames()) {
      if (table == "mp3") continue;
      target->ExecuteDirect("DELETE FROM " + Table(*target_, table) +
                            (table == "param" ? " WHERE ParNr IS NULL OR ParNr <> 1" : ""));
    }
    testing::WriteFile(dir_.File("target.ini"), IniFor(*target_));
  }

  RunResult Backup(const std::string& ini, const std::string& file) {
    return testing::Run({"-i", dir_.File(ini), "-b", dir_.File(file)});
  }

  RunResult Restore(std::vector<std::string> args) {
    testing::RunOptions options;
    options.program = BRIXA_RESTORE_BINARY;
    std::vector<std::string> all = {"-i", dir_.File("target.ini")};
    all.insert(all.end(), args.begin(), args.end());
    return testing::Run(all, options);
  }

  // Whether two backup files hold the same rows value for value (the
  // stamps each backup makes aside); the differences are in `*report`.
  bool SameBackups(const std::string& a, const std::string& b, std::string* report) {
    testing::RunOptions options;
    options.program = std::string(BRIXA_SOURCE_DIR) + "/scripts/compare-backups";
    const RunResult compared = testing::Run({dir_.File(a), dir_.File(b)}, options);
    *report = compared.out + compared.err;
    return compared.exit_code == 0;
  }

  // What the target holds, table by table: its rows (their number and the
  // sum of their IDs) and the version record.
  std::vector<std::string> Fingerprint() {
    std::vector<std::string> tables;
    for (const std::string& table : SchemaTableNames()) {
      if (table == "mp3") continue;
      tables.push_back(table + ":" +
                       std::to_string(Count("SELECT count(*) FROM " + Table(*target_, table))) +
                       ":" +
                       std::to_string(Count("SELECT coalesce(sum(ID), 0) FROM " +
                                            Table(*target_, table))));
    }
    auto target = Connect(*target_);
    auto statement = target->session().Prepare(
        "SELECT ValText FROM " + Table(*target_, "param") + " WHERE ParNr = 1", {});
    auto cursor = statement->Open();
    tables.push_back(cursor->Fetch() ? ValueAsText(cursor->Get(0)) : "<no version>");
    return tables;
  }

  int64_t Count(const std::string& sql) {
    auto target = Connect(*target_);
    auto statement = target->session().Prepare(sql, {});
    auto cursor = statement->Open();
    EXPECT_TRUE(cursor->Fetch());
    return ValueAsInteger(cursor->Get(0));
  }

  TempDir dir_;
  std::unique_ptr<AppDatabase> target_;
};

TEST_P(RestoreTest, ARestoredDatabaseBacksUpToTheSameRows) {
  // Values longer than a bulk execution takes, which the writers send in
  // pieces: 1.5 MB of bytes, and a text of two- and three-byte characters
  // whose pieces end inside a character.
  {
    testing::SqliteFile file = testing::OpenSqliteFile(dir_.File("source.sq3"));
    testing::ExecSql(file.get(),
                     "UPDATE foto SET Bild = randomblob(1500000) WHERE ID = 1000;"
                     "UPDATE doku SET Bemerkung = replace(hex(zeroblob(300001)), '00', "
                     "'\u00e4\u20ac') WHERE ID = 1000");
  }
  const RunResult restored = Restore({"-v", dir_.File("source.sq3")});
  ASSERT_EQ(restored.exit_code, 0) << restored.out << restored.err;
  EXPECT_NE(restored.out.find("Restored: 31 tables"), std::string::npos) << restored.out;
  ASSERT_EQ(Backup("target.ini", "target.sq3").exit_code, 0);
  std::string report;
  EXPECT_TRUE(SameBackups("source.sq3", "target.sq3", &report)) << report;

  // Numbering goes on past the restored IDs.
  const int64_t largest = Count("SELECT max(ID) FROM " + Table(*target_, "param"));
  Connect(*target_)->ExecuteDirect("INSERT INTO " + Table(*target_, "param") +
                                   " (ParNr) VALUES (4711)");
  EXPECT_EQ(Count("SELECT ID FROM " + Table(*target_, "param") + " WHERE ParNr = 4711"),
            largest + 1);
}

TEST_P(RestoreTest, ARefusedOrFailedRestoreLeavesTheTargetAsItWas) {
  const ServerKind& kind = *GetParam().target;
  struct Case {
    const char* name;
    // Prepares the case; false when the target cannot have it.
    std::function<bool(const AppDatabase& target, const std::string& backup)> prepare;
    std::vector<std::string> options;
    // What the output holds, and what it must not.
    std::vector<std::string> printed;
    std::vector<std::string> not_printed = {};
  };
  // Values the target cannot hold in three tables: one the restore itself
  // refuses (where the target has a coarser date-time), one too long for
  // its column and one the server cannot convert (SQL Server then ends the
  // whole transaction). A restore stops at the first in its order (adr), a
  // dry run names every one.
  const auto refused_values = [&kind](const AppDatabase& target, const std::string& backup) {
    testing::SqliteFile file = testing::OpenSqliteFile(backup);
    testing::ExecSql(file.get(),
                     "UPDATE bauteil SET Bezeichnung = printf('%.500c', 'x') WHERE ID = 1000;"
                     "UPDATE adr SET KontaktArt = 'zw\u00f6lf' WHERE ID = 1001");
    if (kind.coarser_date_time != nullptr) Connect(target)->ExecuteDirect(kind.coarser_date_time);
    return true;
  };
  const bool coarser = kind.coarser_date_time != nullptr;
  const std::string kiste = "table \"kiste\", row ID 1000: column \"AendDatum\" keeps";
  const std::string bauteil = "table \"bauteil\", row ID 1000:";
  const std::string adr = "table \"adr\", row ID 1001:";
  std::vector<std::string> dry_run_lines = {
      "Error: cannot restore " + bauteil, "Error: cannot restore " + adr,
      "Dry run failed, rolled back: the database cannot hold " +
          std::string(coarser ? "3" : "2") + " values of the backup; nothing was written."};
  if (coarser) dry_run_lines.push_back("Error: cannot restore " + kiste);
  const Case cases[] = {
      {"rows present",
       [](const AppDatabase& target, const std::string& /*backup*/) {
         InsertHeldRow(target);
         return true;
       },
       {}, {"kiste: 1 rows"}},
      {"another version",
       [](const AppDatabase& target, const std::string& /*backup*/) {
         Connect(target)->ExecuteDirect("UPDATE " + Table(target, "param") +
                                            " SET ValText = 'V4.4.1' WHERE ParNr = 1");
         return true;
       },
       {"--replace"}, {"cannot be restored into this database"}},
      {"a column missing",
       [&kind](const AppDatabase& target, const std::string& /*backup*/) {
         Connect(target)->ExecuteDirect(kind.drop_column);
         return true;
       },
       {"--replace"}, {"kiste.Bemerkung"}},
      {"a value too long for its column",
       [](const AppDatabase& /*target*/, const std::string& backup) {
         testing::SqliteFile file = testing::OpenSqliteFile(backup);
         testing::ExecSql(file.get(),
                          "UPDATE kiste SET Bezeichnung = printf('%.500c', 'x') WHERE ID = 1000");
         return true;
       },
       // COPY tells the failed line only at its end: the row is found again.
       {"--replace"}, {"table \"kiste\", row ID 1000:"}},
      // MariaDB closes the connection on a statement larger than its
      // max_allowed_packet (64 MiB on the tests' server).
      {"a value larger than the server takes in one statement",
       [&kind](const AppDatabase& /*target*/, const std::string& backup) {
         if (kind.server != Server::kMariaDB) return false;
         testing::SqliteFile file = testing::OpenSqliteFile(backup);
         testing::ExecSql(file.get(), "UPDATE foto SET Bild = zeroblob(64 * 1024 * 1024 + 1) "
                                      "WHERE ID = 1000");
         return true;
       },
       {"--replace"},
       {"table \"foto\", row ID 1000: MySQL: the value of column \"Bild\" (67108865 bytes) is "
        "larger than the server takes in one statement"}},
      // The rows the server reports stored are compared with the rows
      // given before the commit.
      {"a target that drops a row it is given",
       [&kind](const AppDatabase& target, const std::string& /*backup*/) {
         if (kind.server != Server::kPostgreSQL) return false;
         std::unique_ptr<TConnection> session = Connect(target);
         session->ExecuteDirect(
             "CREATE FUNCTION drop_row() RETURNS trigger LANGUAGE plpgsql AS "
             "$$ BEGIN IF NEW.id = 1000 THEN RETURN NULL; END IF; RETURN NEW; END $$");
         session->ExecuteDirect("CREATE TRIGGER drop_row BEFORE INSERT ON \"kiste\" "
                                "FOR EACH ROW EXECUTE FUNCTION drop_row()");
         return true;
       },
       {"--replace"}, {"table \"kiste\" holds 1 rows after the restore of 2"}},
      // Found while the rows are written: nothing is committed.
      {"a backup whose index disagrees with its table",
       [](const AppDatabase& /*target*/, const std::string& backup) {
         DamageIndexEntry(backup, "kiste_Bezeichnung_IX");
         return true;
       },
       {"--replace"}, {"Error: the backup file is damaged!"}},
      // The servers would round or cut the milliseconds without a word.
      {"a date-time finer than its column",
       [&kind](const AppDatabase& target, const std::string& /*backup*/) {
         if (kind.coarser_date_time == nullptr) return false;
         Connect(target)->ExecuteDirect(kind.coarser_date_time);
         return true;
       },
       {"--replace"}, {"column \"AendDatum\" keeps"}},
      {"values the target cannot hold, in a dry run", refused_values, {"--replace", "--dry-run"},
       dry_run_lines},
      {"values the target cannot hold", refused_values, {"--replace"}, {adr},
       {kiste, bauteil, "Dry run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.prepare(*target_, dir_.File("source.sq3"))) continue;
    const std::vector<std::string> before = Fingerprint();
    std::vector<std::string> args = c.options;
    args.push_back(dir_.File("source.sq3"));
    const RunResult restored = Restore(args);
    EXPECT_EQ(restored.exit_code, 1) << restored.out << restored.err;
    for (const std::string& line : c.printed) {
      EXPECT_NE(restored.out.find(line), std::string::npos) << line << "\n" << restored.out;
    }
    for (const std::string& line : c.not_printed) {
      EXPECT_EQ(restored.out.find(line), std::string::npos) << line << "\n" << restored.out;
    }
    EXPECT_EQ(Fingerprint(), before);
    SetUp();  // a fresh source, backup and target for the next case
  }
}

TEST_P(RestoreTest, ReplaceAndDryRun) {
  InsertHeldRow(*target_);
  ASSERT_EQ(Backup("target.ini", "before.sq3").exit_code, 0);
  const RunResult dry = Restore({"--replace", "--dry-run", dir_.File("source.sq3")});
  EXPECT_EQ(dry.exit_code, 0) << dry.out << dry.err;
  EXPECT_NE(dry.out.find("Dry run passed"), std::string::npos) << dry.out;
  ASSERT_EQ(Backup("target.ini", "after.sq3").exit_code, 0);
  std::string report;
  EXPECT_TRUE(SameBackups("before.sq3", "after.sq3", &report)) << report;

  const RunResult replaced = Restore({"--replace", dir_.File("source.sq3")});
  ASSERT_EQ(replaced.exit_code, 0) << replaced.out << replaced.err;
  EXPECT_EQ(Count("SELECT count(*) FROM " + Table(*target_, "kiste") + " WHERE ID = 5"), 0);
  ASSERT_EQ(Backup("target.ini", "target.sq3").exit_code, 0);
  EXPECT_TRUE(SameBackups("source.sq3", "target.sq3", &report)) << report;
}

// A SQLite database lost with its disk: the restore creates it anew in its
// folder, and a second restore replaces it, keeping the first. The backup
// of that SQLite database then goes back into the server.
TEST_P(RestoreTest, IntoASqliteFileCreatedAndThenReplaced) {
  const std::string database = dir_.File("Brixa.sq3");
  testing::WriteFile(dir_.File("target.ini"), "[DB]\nProtocol=sqlite\nDatabase=" + database + "\n");
  const RunResult created = Restore({dir_.File("source.sq3")});
  ASSERT_EQ(created.exit_code, 0) << created.out << created.err;
  ASSERT_EQ(Backup("target.ini", "copy.sq3").exit_code, 0);
  std::string report;
  EXPECT_TRUE(SameBackups("source.sq3", "copy.sq3", &report)) << report;

  // Rows the database refuses (by its triggers here), in two tables: a dry
  // run names both and leaves the file as it was.
  const char* const kRefusing =
      "CREATE TRIGGER refuse_kiste BEFORE INSERT ON kiste WHEN NEW.ID = 1000 "
      "BEGIN SELECT RAISE(ABORT, 'no kiste 1000'); END;"
      "CREATE TRIGGER refuse_adr BEFORE INSERT ON adr WHEN NEW.ID = 1001 "
      "BEGIN SELECT RAISE(ABORT, 'no adr 1001'); END;";
  testing::ExecSql(testing::OpenSqliteFile(database).get(), kRefusing);
  const std::string before = testing::ReadFile(database);
  const RunResult dry = Restore({"--replace", "--dry-run", dir_.File("source.sq3")});
  EXPECT_EQ(dry.exit_code, 1) << dry.out << dry.err;
  for (const char* line : {"Error: cannot restore table \"kiste\", row ID 1000: ",
                           "Error: cannot restore table \"adr\", row ID 1001: ",
                           "the database cannot hold 2 values"}) {
    EXPECT_NE(dry.out.find(line), std::string::npos) << line << "\n" << dry.out;
  }
  EXPECT_EQ(testing::ReadFile(database), before);
  testing::ExecSql(testing::OpenSqliteFile(database).get(),
                   "DROP TRIGGER refuse_kiste; DROP TRIGGER refuse_adr");

  const RunResult refused = Restore({dir_.File("source.sq3")});
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  const RunResult replaced = Restore({"--replace", dir_.File("source.sq3")});
  ASSERT_EQ(replaced.exit_code, 0) << replaced.out << replaced.err;
  EXPECT_NE(replaced.out.find(database + ".before-restore"), std::string::npos) << replaced.out;
  ASSERT_EQ(Backup("target.ini", "copy2.sq3").exit_code, 0);
  EXPECT_TRUE(SameBackups("source.sq3", "copy2.sq3", &report)) << report;

  // The backup of the SQLite database (a copy of its file) back into the
  // server's empty application database.
  testing::WriteFile(dir_.File("target.ini"), IniFor(*target_));
  const RunResult from_sqlite = Restore({dir_.File("copy2.sq3")});
  ASSERT_EQ(from_sqlite.exit_code, 0) << from_sqlite.out << from_sqlite.err;
  ASSERT_EQ(Backup("target.ini", "server.sq3").exit_code, 0);
  EXPECT_TRUE(SameBackups("source.sq3", "server.sq3", &report)) << report;
}

// A backup of one kind of server restored into an application database of
// another kind.
using CrossKindRestoreTest = RestoreTest;

TEST_P(CrossKindRestoreTest, EveryValueTheTargetHoldsArrives) {
  const RunResult dry = Restore({"--dry-run", dir_.File("source.sq3")});
  EXPECT_EQ(dry.exit_code, 0) << dry.out << dry.err;
  const RunResult restored = Restore({"-v", dir_.File("source.sq3")});
  ASSERT_EQ(restored.exit_code, 0) << restored.out << restored.err;
  ASSERT_EQ(Backup("target.ini", "target.sq3").exit_code, 0);
  std::string report;
  EXPECT_TRUE(SameBackups("source.sq3", "target.sq3", &report)) << report;
}

const ServerCase kCrossKinds[] = {
    {"PostgreSQLIntoMariaDB", &kPostgresql, &kMariadb},
    {"MariaDBIntoPostgreSQL", &kMariadb, &kPostgresql},
    {"PostgreSQLIntoFirebird", &kPostgresql, &kFirebird},
    {"FirebirdIntoPostgreSQL", &kFirebird, &kPostgresql},
    {"MariaDBIntoFirebird", &kMariadb, &kFirebird},
    {"FirebirdIntoMariaDB", &kFirebird, &kMariadb},
    {"PostgreSQLIntoMsSQLPeer", &kPostgresql, &kPeer},
    {"MsSQLPeerIntoPostgreSQL", &kPeer, &kPostgresql},
    {"MsSQLPeerIntoFirebird", &kPeer, &kFirebird},
    {"MariaDBIntoMsSQLPeer", &kMariadb, &kPeer},
    {"MsSQLPeerIntoMariaDB", &kPeer, &kMariadb},
    {"FirebirdIntoMsSQLPeer", &kFirebird, &kPeer},
};

INSTANTIATE_TEST_SUITE_P(Servers, CrossKindRestoreTest, ::testing::ValuesIn(kCrossKinds),
                         [](const ::testing::TestParamInfo<ServerCase>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Servers, RestoreTest, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<ServerCase>& info) {
                           return std::string(info.param.name);
                         });

// A Sybase database is not restored into: the run says so, points to the
// way by hand and ends before anything connects to the database.
TEST(SybaseRestoreTest, ASybaseTargetIsRefusedBeforeItIsConnected) {
  TempDir dir;
  testing::TdsPeerOptions options;  // the application's tables
  options.log_path = dir.File("peer.log");
  testing::TdsPeer peer(options);
  ASSERT_NE(peer.port(), 0);
  const auto ini = [&](const std::string& protocol) {
    return "[DB]\nProtocol=" + protocol + "\nHostName=127.0.0.1\nPort=" +
           std::to_string(peer.port()) + "\nDatabase=" + options.database + "\nUser=" +
           options.user + "\nPassword=" + options.password + "\n";
  };
  testing::WriteFile(dir.File("source.ini"), ini("mssql"));
  const RunResult backup =
      testing::Run({"-i", dir.File("source.ini"), "-b", dir.File("backup.sq3")});
  ASSERT_EQ(backup.exit_code, 0) << backup.out;
  const size_t logins = peer.LogLines().size();

  testing::WriteFile(dir.File("target.ini"), ini("FreeTDS_Sybase-15;6;x;UTF-8"));
  testing::RunOptions restore;
  restore.program = BRIXA_RESTORE_BINARY;
  const RunResult run = testing::Run({"-i", dir.File("target.ini"), dir.File("backup.sq3")}, restore);
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  const std::vector<std::string> lines = testing::Lines(run.out);
  const std::vector<std::string> expected = {
      "Error: BrixaRestore does not restore into a Sybase database!",
      " The backup is a SQLite database: \"man BrixaRestore\" tells how to move its rows there"
      " by hand.",
      " The database was not touched."};
  ASSERT_GE(lines.size(), expected.size()) << run.out;
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), expected) << run.out;
  EXPECT_EQ(peer.LogLines().size(), logins) << "the restore reached the database";
}

}  // namespace
}  // namespace brixa
