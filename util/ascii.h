// ASCII-only case handling for names, keywords, protocol texts, file
// extensions and environment names: the program compares these without
// regard to the case of the letters A to Z and leaves every other byte
// alone. The one place where letter case is ignored.
#ifndef BRIXA_UTIL_ASCII_H_
#define BRIXA_UTIL_ASCII_H_

#include <string>
#include <string_view>

namespace brixa {

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool AsciiEqualIgnoreCase(std::string_view a, std::string_view b);
bool AsciiStartsWithIgnoreCase(std::string_view text, std::string_view prefix);
// Orders by the bytes with a to z read as A to Z (unsigned), shorter first
// on a common prefix.
bool AsciiLessIgnoreCase(std::string_view a, std::string_view b);

// `name` between two `quote` characters, each `quote` inside doubled: an
// SQL identifier that no character of the name can end early.
std::string QuotedIdentifier(std::string_view name, char quote);

}  // namespace brixa

#endif  // BRIXA_UTIL_ASCII_H_
