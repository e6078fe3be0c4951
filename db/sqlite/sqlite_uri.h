// SQLite's URI names of a database file opened for reading only.
#ifndef BRIXA_DB_SQLITE_SQLITE_URI_H_
#define BRIXA_DB_SQLITE_SQLITE_URI_H_

#include <string>

namespace brixa {

enum class ReadOnlyOpen {
  kLocked,     // "mode=ro": SQLite's shared locks as any reader takes them
  kImmutable,  // also "immutable=1": no locks, and no journal, WAL or
               // shared-memory file opened or made; for a file nothing
               // writes while it is read
};

// The URI that opens the file at `path` (made absolute) read-only; the
// characters that a URI gives a meaning are escaped.
std::string ReadOnlySqliteUri(const std::string& path, ReadOnlyOpen open);

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_URI_H_
