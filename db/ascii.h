// ASCII-only case handling for names, keywords and protocol texts: the
// database layer compares these without regard to the case of the letters
// A to Z and leaves every other byte alone.
#ifndef BRIXA_DB_ASCII_H_
#define BRIXA_DB_ASCII_H_

#include <string>
#include <string_view>

namespace brixa {

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool AsciiEqualIgnoreCase(std::string_view a, std::string_view b);
bool AsciiStartsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace brixa

#endif  // BRIXA_DB_ASCII_H_
