// The connection settings: the section [DB] of the INI document turned into
// a configured SourceConnection, with SourceKind and DbConnectionString of
// the run state. A SQLite database and a server database read the keys
// differently (defaults, path expansion, client library, properties).
#ifndef BRIXA_APP_CONNECTION_SETTINGS_H_
#define BRIXA_APP_CONNECTION_SETTINGS_H_

#include <cstdint>
#include <string>

#include "app/ini_document.h"

namespace brixa {

// The 32-bit key of the "PasswordC" encoding, fixed when the program is
// built; it must equal the main application's.
inline constexpr uint32_t kPasswordCKey = BRIXA_PASSWORDC_KEY;

// Configures SourceConnection from [DB] and, for server kinds,
// [DB_Properties]; sets SourceKind and DbConnectionString. Does not open
// the connection. Missing keys take their defaults without a message.
void ApplyConnectionSettings(const IniDocument& document);

// The password that an encoded "PasswordC" text holds, with kPasswordCKey:
// Base64 (characters outside the alphabet skipped), each byte combined by
// exclusive or with byte (k mod 4) of the key, least significant first;
// the first byte is a length L and the password the L bytes after it (or
// all that remain). "" for "".
std::string DecodePasswordC(const std::string& text);

// DecodePasswordC with the key given.
std::string DecodePasswordCWithKey(const std::string& text, uint32_t key);

}  // namespace brixa

#endif  // BRIXA_APP_CONNECTION_SETTINGS_H_
