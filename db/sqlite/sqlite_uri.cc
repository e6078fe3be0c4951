/*
 * Builds the URI by copying the absolute path byte by byte, escaping where needed, and appending
 * the query that sets the open mode.
 */
#include "db/sqlite/sqlite_uri.h"

#include <cstdio>
#include <filesystem>

namespace brixa {

std::string ReadOnlySqliteUri(const std::string& path, ReadOnlyOpen open) {
  std::string uri = "file://";
  for (char c : std::filesystem::absolute(path).string()) {
    // "a?b" becomes "a%3Fb"; left bare, the question mark would end the path.
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + (open == ReadOnlyOpen::kImmutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

}  // namespace brixa
