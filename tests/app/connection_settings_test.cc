/*
 * Feeds INI texts to ApplyConnectionSettings and checks what arrives in the source connection's
 * settings and in the globals SourceKind and DbConnectionString. The fixture starts the database
 * objects first, because the settings are written into the connection they provide, and it fixes
 * the program path, HOME and IniFileName, from which paths are derived. The password decoder is
 * tested separately, with a small encoder here that builds its input. Tests that apply several
 * texts either restart the database objects between them or rely on each call overwriting the
 * previous values.
 */
#include "app/connection_settings.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/run_state.h"
#include "db/connection.h"
#include "db/database_objects.h"
#include "tests/app/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "util/program_path.h"

namespace brixa {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;
using testing::WriteFile;

// The path of a real, loadable library: the SQLite library this test
// program is linked with.
std::string LoadableLibraryPath() {
  // dladdr finds the loaded object that contains the given function and yields its path. A failed
  // lookup returns an empty text, which the calling test must rule out before using it.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &info) == 0 || !info.dli_fname) return "";
  return info.dli_fname;
}

// The inverse of the decoding: a length byte, the password, each byte
// combined with the key, then standard Base64 with padding.
std::string EncodePasswordC(const std::string& payload_after_length, size_t length_byte,
                            uint32_t key) {
  // The length is passed separately from the text so that tests can make the two disagree. It is
  // stored in one byte, so 255 is the longest length it can express.
  std::string bytes = std::string(1, static_cast<char>(length_byte)) + payload_after_length;
  for (size_t k = 0; k < bytes.size(); ++k) {
    // The length byte is combined as well, at k = 0. With the key 0xA1B2C3D4 it meets D4, the
    // first password byte meets C3, and the byte at k = 4 meets D4 again.
    bytes[k] = static_cast<char>(static_cast<unsigned char>(bytes[k]) ^ ((key >> (8 * (k % 4))) & 0xFF));
  }
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    // Without the unsigned cast, a byte of 0x80 or more could be negative and its sign bits would
    // overwrite the first byte of the group.
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    // A missing second or third byte is written as "=", so a single last byte gives two letters
    // and "==".
    text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return text;
}

std::string EncodePasswordC(const std::string& password, uint32_t key) {
  return EncodePasswordC(password, password.size(), key);
}

// The empty password still encodes to one byte, its length 0, and 255 letters fill the length byte
// completely. The two-byte characters show that the length counts bytes, not characters.
TEST(DecodePasswordC, InvertsTheEncodingWithTheKeyBytesLeastSignificantFirst) {
  const uint32_t kKey = 0xA1B2C3D4u;
  const std::string kPasswords[] = {"secret", "x", "", "p\xC3\xA4sswo\xCC\x88rd", "1234567",
                                    std::string(255, 'L')};
  for (const std::string& password : kPasswords) {
    EXPECT_EQ(DecodePasswordCWithKey(EncodePasswordC(password, kKey), kKey), password) << password;
  }
  // A swapped key byte order gives another text.
  EXPECT_NE(DecodePasswordCWithKey(EncodePasswordC("secret", kKey), 0xD4C3B2A1u), "secret");
}

TEST(DecodePasswordC, LengthByteStrayCharactersAndMissingPadding) {
  const uint32_t kKey = 0x01020304u;
  // "secret" and its length byte make 7 bytes, so the last group holds one byte and the text ends
  // in "==". The row that leaves the padding off relies on this to find its cut.
  const std::string encoded = EncodePasswordC("secret", kKey);
  const struct {
    std::string text;
    std::string expected;
  } kCases[] = {
      {"", ""},
      {"***", ""},
      {EncodePasswordC("abc", 10, kKey), "abc"},           // length beyond the rest
      {EncodePasswordC("abcdef", 2, kKey), "ab"},          // shorter length
      {EncodePasswordC("abc", 0, kKey), ""},
      {encoded.substr(0, encoded.find('=')), "secret"},  // padding left off
      {"\n" + encoded.substr(0, 3) + "*\r\n" + encoded.substr(3), "secret"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecodePasswordCWithKey(c.text, kKey), c.expected) << c.text;
  }
}

// Ties the variant without a key parameter to kPasswordCKey: encoding with any other key could not
// be relied on to come back.
TEST(DecodePasswordC, UsesTheBuildKey) {
  EXPECT_EQ(DecodePasswordC(EncodePasswordC("build key", kPasswordCKey)), "build key");
}

class ConnectionSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartupDatabaseObjects();
    SetProgramPath("/opt/brixa/BrixaBackup");
    env_.Set("HOME", "/home/u");
    // The default database file is placed in the folder of this name; the INI file itself need not
    // exist, since the tests pass its text directly.
    IniFileName = "/etc/brixa/Brixa.ini";
  }
  void TearDown() override { ShutdownDatabaseObjects(); }

  // Returns a reference into the source connection, so a value needed after
  // ShutdownDatabaseObjects must be copied before it.
  const ConnectionSettings& Apply(const std::string& ini_text) {
    ApplyConnectionSettings(IniDocument(ini_text));
    return SourceConnection().settings();
  }

  ScopedEnvironment env_;
};

TEST_F(ConnectionSettingsTest, EmptyDocumentIsASqliteDatabaseBesideTheIniFile) {
  const ConnectionSettings& settings = Apply("");
  EXPECT_EQ(SourceKind, dkSQLite);
  EXPECT_EQ(settings.protocol, "sqlite");
  EXPECT_EQ(settings.database, "/etc/brixa/Brixa.sq3");
  EXPECT_EQ(settings.host_name, "");
  EXPECT_EQ(settings.port, 0);
  EXPECT_EQ(settings.catalog, "");
  EXPECT_EQ(settings.user, "");
  EXPECT_EQ(settings.password, "");
  EXPECT_EQ(DbConnectionString, "");
}

// For SQLite the host, port, user and password are stored, while ConnectionString, LibraryLocation
// (even with "!") and the [DB_Properties] section leave no trace. "SQLite3" selects the same kind
// as "sqlite".
TEST_F(ConnectionSettingsTest, SqliteReadsItsKeysAndExpandsTheDatabasePath) {
  const ConnectionSettings& settings = Apply(
      "[DB]\nProtocol=SQLite3\nDatabase=%HOME%/data/x.sq3\nHostName=h\nPort=7\nUser=me\n"
      "Password=pw\nConnectionString=cs\nLibraryLocation=!lib.so\n"
      "[DB_Properties]\nforeign_keys=1\n");
  EXPECT_EQ(SourceKind, dkSQLite);
  EXPECT_EQ(settings.database, "/home/u/data/x.sq3");
  EXPECT_EQ(settings.host_name, "h");
  EXPECT_EQ(settings.port, 7);
  EXPECT_EQ(settings.user, "me");
  EXPECT_EQ(settings.password, "pw");
  EXPECT_EQ(settings.library_location, "");
  EXPECT_EQ(settings.Property("foreign_keys"), "");
  EXPECT_EQ(DbConnectionString, "");
}

// "MariaDB-10" selects the MySQL kind, and the database name also becomes the catalog.
TEST_F(ConnectionSettingsTest, ServerDefaults) {
  const ConnectionSettings& settings = Apply("[DB]\nProtocol=MariaDB-10\n");
  EXPECT_EQ(SourceKind, dkMySQL);
  EXPECT_EQ(settings.host_name, "localhost");
  EXPECT_EQ(settings.port, 3306);
  EXPECT_EQ(settings.database, "brixa");
  EXPECT_EQ(settings.catalog, "brixa");
  EXPECT_EQ(settings.user, "");
  EXPECT_EQ(settings.password, "");
  EXPECT_EQ(settings.library_location, "");
  EXPECT_EQ(DbConnectionString, "");
}

// Only SQLite expands %HOME% in Database, as a server's database is a name and not a path. An
// empty or non-numeric port falls back to 3306 for PostgreSQL too, and "$10" is read as
// hexadecimal 16.
TEST_F(ConnectionSettingsTest, ServerKeysPortRulesAndLiteralDatabase) {
  const struct {
    std::string port_line;
    int expected;
  } kPorts[] = {{"Port=5432\n", 5432}, {"Port=\n", 3306}, {"Port=abc\n", 3306},
                {"", 3306},            {"Port=$10\n", 16}};
  // The connection is not restarted here, so the second row also shows that 5432 from the first
  // does not survive an empty "Port=".
  for (const auto& c : kPorts) {
    const ConnectionSettings& settings =
        Apply("[DB]\nProtocol=postgresql\nHostName=db.example\nDatabase=%HOME%\nUser=u1\n"
              "ConnectionString=Server=%HOST%\n" + c.port_line);
    EXPECT_EQ(SourceKind, dkPostgreSQL);
    EXPECT_EQ(settings.port, c.expected) << c.port_line;
    EXPECT_EQ(settings.host_name, "db.example");
    EXPECT_EQ(settings.database, "%HOME%");
    EXPECT_EQ(settings.catalog, "%HOME%");
    EXPECT_EQ(settings.user, "u1");
    EXPECT_EQ(DbConnectionString, "Server=%HOST%");
  }
}

// A key that is present but empty is kept as "", yet the kind still comes out as SQLite with its
// usual database path.
TEST_F(ConnectionSettingsTest, EmptyProtocolIsNotTheDefault) {
  const ConnectionSettings& settings = Apply("[DB]\nProtocol=\n");
  EXPECT_EQ(SourceKind, dkSQLite);
  EXPECT_EQ(settings.protocol, "");  // "sqlite" would have been set by the default
  EXPECT_EQ(settings.database, "/etc/brixa/Brixa.sq3");
}

TEST_F(ConnectionSettingsTest, PasswordWinsOverPasswordC) {
  const std::string encoded = EncodePasswordC("decoded", kPasswordCKey);
  const struct {
    std::string keys;
    std::string expected;
  } kCases[] = {
      {"Password=plain\nPasswordC=" + encoded + "\n", "plain"},
      {"Password=\nPasswordC=" + encoded + "\n", "decoded"},
      {"PasswordC=" + encoded + "\n", "decoded"},
      {"Password=\nPasswordC=\n", ""},
  };
  // Both kinds are run because SQLite and servers treat several other keys differently.
  for (const char* protocol : {"sqlite", "mysql"}) {
    for (const auto& c : kCases) {
      // A restart per row keeps a password from the previous row from satisfying the next.
      // Shutdown comes first since SetUp has already started the objects.
      ShutdownDatabaseObjects();
      StartupDatabaseObjects();
      const ConnectionSettings& settings =
          Apply(std::string("[DB]\nProtocol=") + protocol + "\n" + c.keys);
      EXPECT_EQ(settings.password, c.expected) << protocol << ": " << c.keys;
    }
  }
}

// A leading "!" takes the path without trying it, and a bare file name is then placed in the
// program folder. Without "!" the path is kept only if the library loads; otherwise the setting
// stays empty.
TEST_F(ConnectionSettingsTest, LibraryLocationForcedOrOnlyWhenItLoads) {
  TempDir dir;
  // An existing file that cannot be loaded separates the two rules: "!" keeps its path, while the
  // plain form drops it although the file is there.
  WriteFile(dir.File("not-a-library.so"), "text");
  env_.Set("BRIXA_TEST_LIBDIR", dir.path());
  const std::string library = LoadableLibraryPath();
  // With an empty path the {library, library} row would repeat the {"", ""} row and prove nothing
  // about loading.
  ASSERT_FALSE(library.empty());
  const struct {
    std::string location;
    std::string expected;
  } kCases[] = {
      {"!libclient.so", "/opt/brixa/libclient.so"},
      {"libclient.so", ""},
      {"!%BRIXA_TEST_LIBDIR%/not-a-library.so", dir.File("not-a-library.so")},
      {"%BRIXA_TEST_LIBDIR%/not-a-library.so", ""},
      {"%BRIXA_TEST_LIBDIR%", ""},  // a folder
      {library, library},
      {"", ""},
  };
  for (const auto& c : kCases) {
    ShutdownDatabaseObjects();
    StartupDatabaseObjects();
    const ConnectionSettings& settings =
        Apply("[DB]\nProtocol=mysql\nLibraryLocation=" + c.location + "\n");
    EXPECT_EQ(settings.library_location, c.expected) << c.location;
  }
}

// "codepage" is already in the list when the section is read, so its value changes but its place
// does not; new names go to the end in file order. The repeated "alpha" gives one entry.
TEST_F(ConnectionSettingsTest, PropertiesForServersInOrderReplacingInPlace) {
  const ConnectionSettings& settings =
      Apply("[DB]\nProtocol=mysql\n[DB_Properties]\nalpha=1\ncodepage=latin1\nempty=\nalpha=2\n");
  std::vector<std::string> names;
  for (const auto& [name, value] : settings.properties) names.push_back(name);
  EXPECT_EQ(std::count(names.begin(), names.end(), "codepage"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "alpha"), 1);
  auto position = [&names](const char* name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_LT(position("codepage"), position("alpha"));  // replaced where ApplyProtocol put it
  EXPECT_LT(position("alpha"), position("empty"));
  // A name not found gets the position names.size(), which would also pass the comparison above,
  // so this line proves that "empty" is really listed.
  EXPECT_LT(position("empty"), static_cast<long>(names.size()));
  EXPECT_EQ(settings.Property("codepage"), "latin1");
  EXPECT_EQ(settings.Property("alpha"), "1");  // the first key counts
  EXPECT_EQ(settings.Property("empty"), "");
}

TEST_F(ConnectionSettingsTest, CommentOnlyPropertiesSectionCopiesNothing) {
  const ConnectionSettings& before = Apply("[DB]\nProtocol=mysql\n");
  // Copied because the shutdown below ends the connection that "before" refers to.
  const auto expected = before.properties;
  ShutdownDatabaseObjects();
  StartupDatabaseObjects();
  const ConnectionSettings& settings =
      Apply("[DB]\nProtocol=mysql\n[DB_Properties]\n;alpha=1\n; beta=2\n");
  EXPECT_EQ(settings.properties, expected);
}

}  // namespace
}  // namespace brixa
