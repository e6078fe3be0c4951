/*
 * Maps a configured protocol text to driver settings and readies those settings for connecting.
 * ApplyProtocol normalises the text by keyword, looks it up in the table of known protocols and
 * otherwise reads it as a custom form separated by semicolons. PrepareConnection works later on
 * the resulting settings; it also reads the host, port, database, credentials and
 * DbConnectionString, so these must be filled in before it runs.
 */
#include "db/database_kind.h"

#include <charconv>

#include "db/backend.h"
#include "db/connection.h"
#include "db/custom_form.h"
#include "db/database_objects.h"
#include "util/ascii.h"
#include "util/file_helpers.h"

namespace brixa {

namespace {

// Indexed by the numeric value of DatabaseKind, so the order must follow the enum.
constexpr const char* kDisplayNames[] = {
    "SQLite", "MySQL", "Firebird", "PostgreSQL", "MsSQL", "FreeTDS MsSQL", "Sybase", "Sybase MsSQL",
};

// The keywords of a configured protocol text, tested in this order; the
// first one the lower-case text contains names the known protocol.
struct Keyword {
  const char* keyword;
  const char* protocol;
};
// These match anywhere in the text, so a custom form that contains a keyword is also taken as the
// known protocol. A text with both "mariadb" and "mysql" gives mariadb, which is tested first.
constexpr Keyword kKeywords[] = {
    {"sqlite", "sqlite"}, {"mariadb", "mariadb"}, {"mysql", "mysql"},
    {"postgresql", "postgresql"}, {"mssql", "OleDB"},
};

// The protocols whose client library PrepareConnection chooses itself:
// the first loadable of the driver's default names.
constexpr const char* kLibrarySearchPrefixes[] = {"sqlite", "mysql", "mariadb"};

LibraryProbe g_probe = nullptr;

bool Loadable(const std::string& name) {
  return g_probe != nullptr ? g_probe(name) : LibraryLoadable(name);
}

// The code page is held both as a setting and as a property; changing it here keeps the two equal.
void SetClientCodepage(TConnection& connection, const std::string& codepage) {
  connection.settings().client_codepage = codepage;
  connection.SetProperty("codepage", codepage);
}

// A decimal integer with an optional sign; false for anything else.
bool ParseDecimal(const std::string& text, int64_t* value) {
  std::string_view digits(text);
  // std::from_chars accepts a leading minus but no plus, so the plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
  // The whole text must be consumed: "3x" fails although 3 was read, and so does a number too
  // large for int64_t.
  return error == std::errc() && end == digits.data() + digits.size();
}

void ReplaceAll(std::string* text, const std::string& placeholder, const std::string& value) {
  size_t pos = 0;
  while ((pos = text->find(placeholder, pos)) != std::string::npos) {
    text->replace(pos, placeholder.size(), value);
    // Continuing after the inserted value keeps a value that contains its own placeholder from
    // being expanded forever.
    pos += value.size();
  }
}

std::string TrimBlanks(const std::string& text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && static_cast<unsigned char>(text[start]) <= ' ') ++start;
  while (end > start && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(start, end - start);
}

}  // namespace

const char* DisplayName(DatabaseKind kind) {
  const int index = static_cast<int>(kind);
  // A number outside the table gives an empty name instead of a read past the array.
  if (index < 0 || index >= static_cast<int>(std::size(kDisplayNames))) return "";
  return kDisplayNames[index];
}

const std::vector<KnownProtocol>& KnownProtocols() {
  static const std::vector<KnownProtocol> kKnown = {
      {"sqlite", dkSQLite, "UTF-8", "sqlite-3"},
      {"mariadb", dkMySQL, "utf8", "MariaDB-10"},
      {"mysql", dkMySQL, "utf8", "mysql-5"},
      {"postgresql", dkPostgreSQL, "UTF8", "postgresql-9"},
      {"OleDB", dkMsSQL, "UTF-8", "FreeTDS_MsSQL>=2005"},
  };
  return kKnown;
}

const KnownProtocol* FindKnownProtocol(const std::string& protocol) {
  for (const KnownProtocol& entry : KnownProtocols()) {
    if (AsciiEqualIgnoreCase(protocol, entry.protocol)) return &entry;
  }
  return nullptr;
}

std::string NormalizeProtocol(const std::string& text) {
  const std::string lower = AsciiLower(text);
  for (const Keyword& keyword : kKeywords) {
    if (lower.find(keyword.keyword) != std::string::npos) return keyword.protocol;
  }
  // "OleDB" itself contains no keyword and passes through here; FindKnownProtocol then matches it
  // directly.
  return text;
}

DatabaseKind ApplyProtocol(const std::string& text, TConnection& connection) {
  connection.Disconnect();
  const std::string name = NormalizeProtocol(text);
  if (const KnownProtocol* known = FindKnownProtocol(name)) {
    connection.settings().protocol = known->protocol;
    SetClientCodepage(connection, known->client_codepage);
    return known->kind;
  }
  // The custom form: protocol; kind; (unused); code page.
  const std::vector<std::string> fields = SplitDelimitedFields(name, ';');
  // Too few fields leave protocol and code page as they were, but the connection is already
  // closed.
  if (fields.size() < 3) return dkSQLite;
  // For example, "firebird-2.5;2;;UTF8" splits into four fields and gives protocol "firebird-2.5",
  // kind dkFirebird and code page "UTF8".
  connection.settings().protocol = fields[0];
  int64_t number = -1;
  DatabaseKind kind = dkSQLite;
  // The range is checked before the cast, so "9" or "abc" leaves the kind at SQLite.
  if (ParseDecimal(fields[1], &number) && number >= dkSQLite && number <= dkSybaseMsSQL) {
    kind = static_cast<DatabaseKind>(number);
  }
  // A form with three fields keeps the previous code page.
  if (fields.size() >= 4) SetClientCodepage(connection, fields[3]);
  return kind;
}

std::unique_ptr<Backend> BackendForKind(DatabaseKind kind) {
  for (const KnownProtocol& entry : KnownProtocols()) {
    // Table order decides when a kind has two entries: dkMySQL gets the driver for "MariaDB-10",
    // not "mysql-5".
    if (entry.kind == kind) return BackendForProtocol(entry.driver_protocol_name);
  }
  return nullptr;
}

std::string DriverProtocolName(const std::string& protocol) {
  const KnownProtocol* known = FindKnownProtocol(protocol);
  return known != nullptr ? known->driver_protocol_name : protocol;
}

void PrepareConnection(TConnection& connection) {
  ConnectionSettings& settings = connection.settings();
  const std::string p = AsciiLower(settings.protocol);
  auto starts = [&p](std::string_view prefix) { return p.rfind(prefix, 0) == 0; };
  // A library location that is already set skips both the template and the library search.
  if (settings.library_location.empty()) {
    if (starts("oledb")) {
      std::string database = DbConnectionString;
      ReplaceAll(&database, "%HOST%", settings.host_name);
      ReplaceAll(&database, "%PORT%", std::to_string(settings.port));
      ReplaceAll(&database, "%DB%", settings.database);
      ReplaceAll(&database, "%USER%", settings.user);
      ReplaceAll(&database, "%PWD%", settings.password);
      settings.database = database;
    }
    for (const char* prefix : kLibrarySearchPrefixes) {
      if (!starts(prefix)) continue;
      const std::unique_ptr<Backend> backend = BackendForProtocol(settings.protocol);
      if (backend == nullptr) break;
      // If no name loads, the location stays empty and Connect goes through the same default
      // names, reporting the failure there.
      for (const std::string& name : backend->DefaultLibraries()) {
        if (Loadable(name)) {
          settings.library_location = name;
          break;
        }
      }
      break;
    }
  }
  // A host name made only of blanks counts as empty.
  if (starts("sqlite") && TrimBlanks(settings.host_name).empty()) {
    settings.host_name = "localhost";
  }
}

void SetLibraryProbeForTesting(LibraryProbe probe) { g_probe = probe; }

}  // namespace brixa
