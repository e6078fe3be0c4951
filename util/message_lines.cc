/*
 * Trims the trailing line breaks first, then rebuilds the text in one pass over its characters.
 */
#include "util/message_lines.h"

namespace brixa {

std::string IndentContinuationLines(std::string_view text) {
  size_t end = text.find_last_not_of("\r\n");
  text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      lines.push_back(c);
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back('\n');
    // An empty line in the middle gets its blank too: "a\n\nb" becomes "a\n \n b".
    if (i + 1 < text.size() && text[i + 1] != ' ') lines.push_back(' ');
  }
  return lines;
}

}  // namespace brixa
