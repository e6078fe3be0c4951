/*
 * Folds, compares and quotes text byte by byte without consulting the locale. Equality and prefix
 * tests fold through Lower, the ordering through Upper.
 */
#include "util/ascii.h"

namespace brixa {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Lower(c);
  return result;
}

std::string AsciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Upper(c);
  return result;
}

bool AsciiEqualIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool AsciiStartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiEqualIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool AsciiLessIgnoreCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Folding upwards decides where the characters between 'Z' and 'a' fall: '_' (95) sorts after
    // every letter, as 'z' counts as 90. The unsigned casts put bytes from 128 up after ASCII
    // where char is signed.
    return static_cast<unsigned char>(Upper(x)) < static_cast<unsigned char>(Upper(y));
  });
}

std::string QuotedIdentifier(std::string_view name, char quote) {
  std::string quoted(1, quote);
  for (char c : name) {
    quoted += c;
    // With '"' as the quote, a"b becomes "a""b".
    if (c == quote) quoted += quote;
  }
  return quoted + quote;
}

}  // namespace brixa
