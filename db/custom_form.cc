#include "db/custom_form.h"

namespace brixa {

namespace {

constexpr char kQuote = '"';

// Blanks and control characters (bytes 1 to 32) end a field and are dropped.
bool IsBlank(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= ' ';
}

// Reads a quoted field starting at the opening quote; a doubled quote
// stands for one. Leaves `pos` after the closing quote (or at the end).
std::string ReadQuoted(const std::string& text, size_t* pos) {
  std::string field;
  size_t i = *pos + 1;
  while (i < text.size()) {
    if (text[i] == kQuote) {
      if (i + 1 < text.size() && text[i + 1] == kQuote) {
        field += kQuote;
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    field += text[i++];
  }
  *pos = i;
  return field;
}

}  // namespace

std::vector<std::string> SplitDelimitedFields(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t pos = 0;
  const size_t end = text.size();
  auto skip_blanks = [&] {
    while (pos < end && IsBlank(text[pos])) ++pos;
  };
  skip_blanks();
  while (pos < end && text[pos] != '\0') {
    if (text[pos] == kQuote) {
      fields.push_back(ReadQuoted(text, &pos));
    } else {
      size_t start = pos;
      while (pos < end && static_cast<unsigned char>(text[pos]) > ' ' && text[pos] != separator) {
        ++pos;
      }
      fields.push_back(text.substr(start, pos - start));
    }
    skip_blanks();
    if (pos < end && text[pos] == separator) {
      // A separator at the very end still opens one (empty) field.
      if (pos + 1 >= end) fields.emplace_back();
      ++pos;
      skip_blanks();
    }
  }
  return fields;
}

}  // namespace brixa
