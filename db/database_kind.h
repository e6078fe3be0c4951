// The kinds of database the program backs up, the table of known protocols,
// and the mapping of a configured protocol text to a kind, a protocol and a
// client code page. Also the choice of default client libraries just before
// a connection is opened.
#ifndef BRIXA_DB_DATABASE_KIND_H_
#define BRIXA_DB_DATABASE_KIND_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brixa {

class Backend;
class TConnection;

enum DatabaseKind : int32_t {
  dkSQLite = 0,
  dkMySQL = 1,
  dkFirebird = 2,
  dkPostgreSQL = 3,
  dkMsSQL = 4,
  dkFreeTdsMsSQL = 5,
  dkSybase = 6,
  dkSybaseMsSQL = 7,
};

// "SQLite", "MySQL", "Firebird", "PostgreSQL", "MsSQL", "FreeTDS MsSQL",
// "Sybase", "Sybase MsSQL".
const char* DisplayName(DatabaseKind kind);

struct KnownProtocol {
  const char* protocol;              // "sqlite", "mariadb", "mysql", "postgresql", "OleDB"
  DatabaseKind kind;
  const char* client_codepage;       // "UTF-8", "utf8", "UTF8"
  const char* driver_protocol_name;  // "sqlite-3", "MariaDB-10", ...
};

// The five known protocols in table order.
const std::vector<KnownProtocol>& KnownProtocols();

// The entry whose protocol equals `protocol` without regard to case, or
// nullptr.
const KnownProtocol* FindKnownProtocol(const std::string& protocol);

// The known protocol that a configured text names ("MariaDB-10" ->
// "mariadb", "FreeTDS_MsSQL>=2005" -> "OleDB"), or the text unchanged.
std::string NormalizeProtocol(const std::string& text);

// Disconnects `connection`, sets its protocol and client code page from the
// configured text (known protocol or custom form) and returns the kind.
DatabaseKind ApplyProtocol(const std::string& text, TConnection& connection);

// The driver protocol name for a protocol: the known protocol's entry, or
// the protocol unchanged.
std::string DriverProtocolName(const std::string& protocol);

// The driver of the first known protocol of `kind` ("sqlite-3" for
// dkSQLite), or nullptr for a kind reached through the custom form only.
std::unique_ptr<Backend> BackendForKind(DatabaseKind kind);

// Fills in the default client library, the oledb connection template and
// the SQLite host name just before `connection` is opened. For a protocol
// that begins with "sqlite", "mysql" or "mariadb" and no library location,
// the location becomes the first loadable of the driver's default library
// names (the driver keeps the one list); other drivers load theirs when
// they connect. Reads DbConnectionString (db/database_objects.h).
void PrepareConnection(TConnection& connection);

// Loadability test used by PrepareConnection; tests replace it to simulate
// which libraries exist. Defaults to LibraryLoadable.
using LibraryProbe = bool (*)(const std::string& name);
void SetLibraryProbeForTesting(LibraryProbe probe);

}  // namespace brixa

#endif  // BRIXA_DB_DATABASE_KIND_H_
