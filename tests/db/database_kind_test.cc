/*
 * Follows a protocol text on its way to a usable connection. The text is normalized,
 * ApplyProtocol() turns it into a DatabaseKind and sets protocol and code page,
 * PrepareConnection() fills in the client library, the host or the connection string, and the
 * protocol's prefix selects the backend. The library search runs against a fake probe; that probe,
 * its set of names and DbConnectionString are global state, which the fixture resets after each of
 * its tests. Other tests open real SQLite databases, in memory or in a temporary folder.
 */
#include "db/database_kind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "db/backend.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/database_objects.h"
#include "db/query.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa {
namespace {

// A known name is found inside a longer text and in any case, so "FreeTDS_MsSQL>=2005" counts as
// mssql and becomes "OleDB". With two names in one text, sqlite wins over mysql here. A text
// without a known name comes back unchanged, as "postgres" does, which lacks the final "ql".
TEST(DatabaseKindTest, NormalizesProtocolTexts) {
  const struct {
    const char* text;
    const char* protocol;
  } rows[] = {
      {"SQLite3", "sqlite"},          {"sqlite-3", "sqlite"},
      {"MySQL", "mysql"},             {"mysql-5", "mysql"},
      {"mysqld", "mysql"},            {"MariaDB-10", "mariadb"},
      {"PostgreSQL-9", "postgresql"}, {"postgres", "postgres"},
      {"mssql", "OleDB"},             {"FreeTDS_MsSQL>=2005", "OleDB"},
      {"sqlite_or_mysql", "sqlite"},  {"firebird-3.0;2;x", "firebird-3.0;2;x"},
      {"OLEDB", "OLEDB"},             {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(NormalizeProtocol(row.text), row.protocol) << row.text;
}

TEST(DatabaseKindTest, AppliesKnownAndCustomProtocols) {
  // A custom text has the form name;kind number;field;code page. "firebird-3.0;2;x;UTF8" sets the
  // name, takes kind 2 (dkFirebird) and the code page. A number out of range or not numeric falls
  // back to dkSQLite but still sets the name. With three fields the code page stays as it was, and
  // with fewer the connection is not touched. Known names are tried first, so the fields after
  // "FreeTDS_MsSQL-2000" have no effect.
  const struct {
    const char* text;
    DatabaseKind kind;
    const char* protocol;  // after the call
    const char* codepage;  // after the call
  } rows[] = {
      {"SQLite3", dkSQLite, "sqlite", "UTF-8"},
      {"sqlite-3", dkSQLite, "sqlite", "UTF-8"},
      {"MySQL", dkMySQL, "mysql", "utf8"},
      {"mysqld", dkMySQL, "mysql", "utf8"},
      {"MariaDB-10", dkMySQL, "mariadb", "utf8"},
      {"PostgreSQL-9", dkPostgreSQL, "postgresql", "UTF8"},
      {"mssql", dkMsSQL, "OleDB", "UTF-8"},
      {"FreeTDS_MsSQL>=2005", dkMsSQL, "OleDB", "UTF-8"},
      {"OLEDB", dkMsSQL, "OleDB", "UTF-8"},
      {"FreeTDS_MsSQL-2000;5;x;UTF8", dkMsSQL, "OleDB", "UTF-8"},
      {"firebird-3.0;2;x;UTF8", dkFirebird, "firebird-3.0", "UTF8"},
      {"firebird-3.0;2;x", dkFirebird, "firebird-3.0", "start"},
      {" \"fire bird\" ; 7 ; ; WIN1252", dkSybaseMsSQL, "fire bird", "WIN1252"},
      {"firebird-3.0;9;x;UTF8", dkSQLite, "firebird-3.0", "UTF8"},
      {"firebird-3.0;-1;x", dkSQLite, "firebird-3.0", "start"},
      {"firebird-3.0;two;x", dkSQLite, "firebird-3.0", "start"},
      {"firebird", dkSQLite, "start", "start"},
      {"firebird;2", dkSQLite, "start", "start"},
      {"", dkSQLite, "start", "start"},
  };
  for (const auto& row : rows) {
    TConnection connection;
    // No row assigns "start", so a setting that still reads "start" afterwards was left alone.
    connection.settings().protocol = "start";
    connection.settings().client_codepage = "start";
    EXPECT_EQ(ApplyProtocol(row.text, connection), row.kind) << row.text;
    EXPECT_EQ(connection.settings().protocol, row.protocol) << row.text;
    EXPECT_EQ(connection.settings().client_codepage, row.codepage) << row.text;
    // The code page is also stored as a connection property. Where it was not set, the property is
    // missing and reads as an empty text.
    const std::string property = connection.settings().Property("codepage");
    EXPECT_EQ(property, std::string(row.codepage) == "start" ? "" : row.codepage) << row.text;
  }
}

TEST(DatabaseKindTest, ApplyProtocolDisconnects) {
  TConnection connection;
  connection.settings().protocol = "sqlite-3";
  connection.settings().database = ":memory:";
  connection.Connect();
  ASSERT_TRUE(connection.Connected());
  // Changing the protocol of an open connection closes it, so the SQLite session does not live on
  // under PostgreSQL settings.
  EXPECT_EQ(ApplyProtocol("postgresql", connection), dkPostgreSQL);
  EXPECT_FALSE(connection.Connected());
}

TEST(DatabaseKindTest, KnownProtocolTable) {
  const struct {
    const char* protocol;
    const char* driver_name;
  } rows[] = {
      {"sqlite", "sqlite-3"},         {"SQLITE", "sqlite-3"},
      {"mariadb", "MariaDB-10"},      {"mysql", "mysql-5"},
      {"postgresql", "postgresql-9"}, {"oledb", "FreeTDS_MsSQL>=2005"},
      {"firebird-3.0", "firebird-3.0"}, {"mysql-5", "mysql-5"},
  };
  // Lookup ignores case, and a name outside the table, such as "firebird-3.0" or the driver name
  // "mysql-5" itself, is passed through unchanged.
  for (const auto& row : rows) EXPECT_EQ(DriverProtocolName(row.protocol), row.driver_name);
  EXPECT_EQ(KnownProtocols().size(), 5u);
  // Compares addresses: the result points into the table itself, here at its fifth entry, and is
  // not a copy.
  EXPECT_EQ(FindKnownProtocol("OLEDB"), &KnownProtocols()[4]);
  EXPECT_EQ(FindKnownProtocol("oracle"), nullptr);
  const char* names[] = {"SQLite", "MySQL",  "Firebird", "PostgreSQL",
                         "MsSQL",  "FreeTDS MsSQL", "Sybase", "Sybase MsSQL"};
  // The array index is the enum value, so reordering DatabaseKind fails here. The same numbers are
  // used in custom protocol texts, which makes their order part of the configuration format.
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(DisplayName(static_cast<DatabaseKind>(i)), names[i]);
}

// The libraries that "exist" for the probe of one test.
std::set<std::string>& Existing() {
  // FakeProbe() is a free function without access to a fixture, so the names live in a static that
  // it and the tests both reach.
  static std::set<std::string> existing;
  return existing;
}
bool FakeProbe(const std::string& name) { return Existing().count(name) > 0; }

class PrepareConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLibraryProbeForTesting(FakeProbe); }
  void TearDown() override {
    // Null puts the default probe back. Without this reset, later tests would search the fake set
    // instead of the system.
    SetLibraryProbeForTesting(nullptr);
    Existing().clear();
    DbConnectionString.clear();
  }
};

TEST_F(PrepareConnectionTest, SearchesMysqlClientLibrariesNewestFirst) {
  using Names = std::set<std::string>;
  // Version numbers are tried from high to low, and at equal numbers libmysqlclient comes before
  // libmariadbclient: with both at 21 the former is chosen, but a mariadbclient 22 beats a
  // mysqlclient 21. Numbers 14 and 31 lie outside the searched range. The unnumbered-series name
  // libmariadb.so.3 is the last resort, and other protocols do not search these names at all.
  const struct {
    const char* protocol;
    Names existing;
    const char* chosen;
  } rows[] = {
      {"mysql-5", {"libmariadbclient.so.18"}, "libmariadbclient.so.18"},
      {"MariaDB-10", {"libmysqlclient.so.21", "libmariadbclient.so.21"}, "libmysqlclient.so.21"},
      {"mysql-5", {"libmariadbclient.so.22", "libmysqlclient.so.21"}, "libmariadbclient.so.22"},
      {"mysql-5", {"libmysqlclient.so.30", "libmysqlclient.so.15"}, "libmysqlclient.so.30"},
      {"mysql-5", {"libmysqlclient.so.15"}, "libmysqlclient.so.15"},
      {"mysql-5", {"libmysqlclient.so.14", "libmariadbclient.so.31"}, ""},
      // The driver's last default name, MariaDB Connector/C as Debian ships it.
      {"MariaDB-10", {"libmariadb.so.3"}, "libmariadb.so.3"},
      {"mysql-5", {"libmariadb.so.3", "libmysqlclient.so.15"}, "libmysqlclient.so.15"},
      {"mysql-5", {}, ""},
      {"postgresql-9", {"libmysqlclient.so.21"}, ""},
  };
  for (const auto& row : rows) {
    // Replaces the whole set, so libraries from the previous row no longer exist.
    Existing() = row.existing;
    TConnection connection;
    connection.settings().protocol = row.protocol;
    PrepareConnection(connection);
    EXPECT_EQ(connection.settings().library_location, row.chosen) << row.protocol;
  }
}

TEST_F(PrepareConnectionTest, KeepsAConfiguredLibrary) {
  Existing() = {"libmysqlclient.so.21", "libsqlite3.so.0"};
  // FillsTheOledbTemplate shows this template replacing the database of an OleDB connection. That
  // the database stays "db" here shows that a library set beforehand keeps PrepareConnection()
  // from applying it.
  DbConnectionString = "Server=%HOST%";
  for (const char* protocol : {"mysql-5", "OleDB", "sqlite-3"}) {
    TConnection connection;
    connection.settings().protocol = protocol;
    connection.settings().library_location = "/opt/client.so";
    connection.settings().database = "db";
    connection.settings().host_name = "host";
    PrepareConnection(connection);
    EXPECT_EQ(connection.settings().library_location, "/opt/client.so") << protocol;
    EXPECT_EQ(connection.settings().database, "db") << protocol;
    EXPECT_EQ(connection.settings().host_name, "host") << protocol;
  }
}

TEST_F(PrepareConnectionTest, SqliteLibraryAndHost) {
  // A host that is empty or consists of blanks becomes "localhost", whether or not the library can
  // be loaded or was configured. The library name is filled in only when the setting is empty and
  // the probe finds it.
  const struct {
    bool loadable;
    const char* location_before;
    const char* host_before;
    const char* location_after;
    const char* host_after;
  } rows[] = {
      {true, "", "", "libsqlite3.so.0", "localhost"},
      {false, "", " \t ", "", "localhost"},
      {true, "/x/libsqlite3.so", "", "/x/libsqlite3.so", "localhost"},
      {true, "", "server", "libsqlite3.so.0", "server"},
  };
  for (const auto& row : rows) {
    Existing().clear();
    if (row.loadable) Existing().insert("libsqlite3.so.0");
    TConnection connection;
    connection.settings().protocol = "sqlite-3";
    connection.settings().library_location = row.location_before;
    connection.settings().host_name = row.host_before;
    PrepareConnection(connection);
    EXPECT_EQ(connection.settings().library_location, row.location_after);
    EXPECT_EQ(connection.settings().host_name, row.host_after);
  }
}

TEST_F(PrepareConnectionTest, FillsTheOledbTemplate) {
  // For protocols starting with "oledb", in any case, the filled template becomes the database
  // setting, even when it is empty. Placeholders are case-sensitive, so "%host%" stays, and the
  // percent sign in the password "p%w" passes through as plain text. For MySQL the template is
  // ignored and "stock" remains.
  const struct {
    const char* protocol;
    const char* connection_string;
    const char* database;
  } rows[] = {
      {"OleDB", "Provider=x;Data Source=%HOST%,%PORT%;Initial Catalog=%DB%;User ID=%USER%;Password=%PWD%",
       "Provider=x;Data Source=srv,1433;Initial Catalog=stock;User ID=sa;Password=p%w"},
      {"oledb-any", "no placeholders", "no placeholders"},
      {"OleDB", "", ""},
      {"OleDB", "%host% stays", "%host% stays"},
      {"mysql-5", "%HOST%", "stock"},
  };
  for (const auto& row : rows) {
    DbConnectionString = row.connection_string;
    TConnection connection;
    // A reference, so the checks after PrepareConnection() see the changed settings.
    ConnectionSettings& settings = connection.settings();
    settings.protocol = row.protocol;
    settings.host_name = "srv";
    settings.port = 1433;
    settings.database = "stock";
    settings.user = "sa";
    settings.password = "p%w";
    PrepareConnection(connection);
    EXPECT_EQ(settings.database, row.database) << row.connection_string;
    EXPECT_EQ(settings.host_name, "srv");
  }
}

// Outside the fixture, so it selects the default probe itself. The machine running the test must
// have a loadable libsqlite3.so.0.
TEST(DatabaseKindDefaultProbeTest, LoadsTheInstalledSqliteLibrary) {
  SetLibraryProbeForTesting(nullptr);
  TConnection connection;
  connection.settings().protocol = "sqlite-3";
  PrepareConnection(connection);
  EXPECT_EQ(connection.settings().library_location, "libsqlite3.so.0");
}

TEST(BackendTest, ChoosesDriversByProtocolPrefix) {
  const struct {
    const char* protocol;
    bool sqlite;
  } rows[] = {
      {"sqlite-3", true}, {"SQLite", true}, {"sqlite", true},
      {"OleDB", false},   {"", false},      {"xsqlite", false},
  };
  for (const auto& row : rows) {
    std::unique_ptr<Backend> backend = BackendForProtocol(row.protocol);
    // The null test comes first because a protocol may have no backend. A false row accepts either
    // no backend or one with another name; the two checks after the loop insist on null.
    EXPECT_EQ(backend != nullptr && std::string(backend->Name()) == "SQLite", row.sqlite)
        << row.protocol;
  }
  EXPECT_EQ(BackendForProtocol("OleDB"), nullptr);
  EXPECT_EQ(BackendForProtocol("oracle-9"), nullptr);
}

TEST(ConnectionTest, UnknownProtocolIsNamed) {
  TConnection connection;
  connection.settings().protocol = "oracle-9";
  try {
    // The connection fails here and not when the protocol is assigned, and the message has to
    // carry the text that was configured.
    connection.Connect();
    FAIL() << "connected without a driver";
  } catch (const DatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find("oracle-9"), std::string::npos) << error.what();
  }
}

TEST(ConnectionTest, TheDialectOfAnotherKindIsRefused) {
  testing::TempDir dir;
  TConnection connection;
  connection.settings().protocol = "sqlite-3";
  connection.settings().database = dir.File("kind.sq3");
  connection.Connect();
  connection.ExecuteDirect("CREATE TABLE param (ID INTEGER)");
  TQuery query(connection);
  // Finding the table with the matching kind first shows that the refusals below come from the
  // kind and not from a missing table.
  EXPECT_TRUE(TableExists(query, "param", dkSQLite));
  // A custom protocol text can name the SQLite driver with the kind of a
  // server: its catalogue statement is not sent to SQLite.
  for (DatabaseKind kind : {dkMySQL, dkPostgreSQL, dkFirebird, dkMsSQL, dkSybase}) {
    try {
      TableExists(query, "param", kind);
      ADD_FAILURE() << "kind " << kind << " answered";
    } catch (const DatabaseError& error) {
      // The message names the protocol of the connection, so a mismatch can be traced to the
      // settings.
      EXPECT_NE(std::string(error.what()).find("sqlite-3"), std::string::npos) << error.what();
    }
  }
}

TEST(ConnectionTest, PropertiesAreReplacedInPlace) {
  TConnection connection;
  connection.SetProperty("codepage", "UTF8");
  connection.SetProperty("timeout", "5");
  connection.SetProperty("CodePage", "utf8");
  // Names are compared without regard to case. The third call replaces the value but keeps the
  // first spelling and the position, so "CodePage" leaves "codepage" at the front and adds no
  // second entry.
  const std::vector<std::pair<std::string, std::string>> expected = {{"codepage", "utf8"},
                                                                     {"timeout", "5"}};
  EXPECT_EQ(connection.settings().properties, expected);
  EXPECT_EQ(connection.settings().Property("CODEPAGE"), "utf8");
  EXPECT_EQ(connection.settings().Property("missing"), "");
}

}  // namespace
}  // namespace brixa
