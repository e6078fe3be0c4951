#include "app/connection_settings.h"

#include <sys/stat.h>

#include <vector>

#include "app/run_state.h"
#include "db/connection.h"
#include "db/database_kind.h"
#include "db/database_objects.h"
#include "util/expand_path.h"
#include "util/file_helpers.h"

namespace brixa {

namespace {

constexpr char kSection[] = "DB";
constexpr char kPropertiesSection[] = "DB_Properties";

// The value of a Base64 character, or -1 for one outside the alphabet.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard Base64, tolerant: every character outside the alphabet ("="
// included) is skipped and a final group of two or three characters gives
// its one or two bytes, as padding with "=" would.
std::vector<unsigned char> DecodeBase64(const std::string& text) {
  std::vector<unsigned char> bytes;
  uint32_t bits = 0;
  int bit_count = 0;
  for (char c : text) {
    int value = Base64Value(c);
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<unsigned char>((bits >> bit_count) & 0xFF));
    }
  }
  return bytes;
}

bool IsExistingFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// "Password" when not empty, else the decoded "PasswordC" when not empty;
// otherwise the password is left as it is.
void ApplyPassword(const IniDocument& document, ConnectionSettings& settings) {
  std::string password = document.ReadText(kSection, "Password", std::string());
  if (!password.empty()) {
    settings.password = password;
    return;
  }
  std::string encoded = document.ReadText(kSection, "PasswordC", std::string());
  if (!encoded.empty()) settings.password = DecodePasswordC(encoded);
}

void ApplySqliteSettings(const IniDocument& document, ConnectionSettings& settings) {
  settings.host_name = document.ReadText(kSection, "HostName", std::string());
  settings.port = document.ReadInteger(kSection, "Port", 0);
  size_t slash = IniFileName.rfind('/');
  std::string ini_folder = slash == std::string::npos ? std::string() : IniFileName.substr(0, slash + 1);
  settings.database = ExpandPath(document.ReadText(kSection, "Database", ini_folder + "Brixa.sq3"));
  settings.catalog.clear();
  settings.user = document.ReadText(kSection, "User", std::string());
  ApplyPassword(document, settings);
  DbConnectionString.clear();
}

// "LibraryLocation": a leading "!" forces the location; otherwise it is
// used only when it names an existing file that loads. An unusable location
// is dropped in silence and the driver's default library applies.
void ApplyLibraryLocation(const IniDocument& document, ConnectionSettings& settings) {
  std::string location = document.ReadText(kSection, "LibraryLocation", std::string());
  if (location.empty()) return;
  bool forced = location[0] == '!';
  if (forced) location.erase(0, 1);
  location = ExpandPath(location);
  if (forced || (!location.empty() && IsExistingFile(location) && LibraryLoadable(location))) {
    settings.library_location = location;
  }
}

void ApplyServerSettings(const IniDocument& document, TConnection& connection) {
  ConnectionSettings& settings = connection.settings();
  settings.host_name = document.ReadText(kSection, "HostName", "localhost");
  settings.port = document.ReadInteger(kSection, "Port", 3306);
  settings.database = document.ReadText(kSection, "Database", "brixa");
  settings.catalog = settings.database;
  settings.user = document.ReadText(kSection, "User", std::string());
  ApplyPassword(document, settings);
  DbConnectionString = document.ReadText(kSection, "ConnectionString", std::string());
  ApplyLibraryLocation(document, settings);
  if (document.HasSection(kPropertiesSection)) {
    for (const std::string& name : document.KeyNames(kPropertiesSection)) {
      connection.SetProperty(name, document.ReadText(kPropertiesSection, name, std::string()));
    }
  }
}

}  // namespace

std::string DecodePasswordCWithKey(const std::string& text, uint32_t key) {
  std::vector<unsigned char> bytes = DecodeBase64(text);
  if (bytes.empty()) return std::string();
  for (size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] ^= static_cast<unsigned char>((key >> (8 * (k % 4))) & 0xFF);
  }
  size_t length = bytes[0];
  size_t available = bytes.size() - 1;
  if (length > available) length = available;
  return std::string(bytes.begin() + 1, bytes.begin() + 1 + static_cast<std::ptrdiff_t>(length));
}

std::string DecodePasswordC(const std::string& text) {
  return DecodePasswordCWithKey(text, kPasswordCKey);
}

void ApplyConnectionSettings(const IniDocument& document) {
  TConnection& connection = SourceConnection();
  SourceKind = ApplyProtocol(document.ReadText(kSection, "Protocol", "sqlite"), connection);
  if (SourceKind == dkSQLite) {
    ApplySqliteSettings(document, connection.settings());
  } else {
    ApplyServerSettings(document, connection);
  }
}

}  // namespace brixa
