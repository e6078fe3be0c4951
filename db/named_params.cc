#include "db/named_params.h"

namespace brixa {

namespace {

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// The position just after the quoted part or comment that begins at `pos`,
// or `pos` when none begins there. An unclosed one runs to the end.
size_t SkipLiteral(const std::string& text, size_t pos) {
  const char c = text[pos];
  char close = 0;
  if (c == '\'' || c == '"' || c == '`') close = c;
  if (c == '[') close = ']';
  if (close != 0) {
    size_t end = text.find(close, pos + 1);
    return end == std::string::npos ? text.size() : end + 1;
  }
  if (c == '-' && pos + 1 < text.size() && text[pos + 1] == '-') {
    size_t end = text.find('\n', pos);
    return end == std::string::npos ? text.size() : end + 1;
  }
  if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
    size_t end = text.find("*/", pos + 2);
    return end == std::string::npos ? text.size() : end + 2;
  }
  return pos;
}

}  // namespace

RewrittenStatement RewriteNamedParams(
    const std::string& text, const std::function<std::string(int, const std::string&)>& placeholder) {
  RewrittenStatement result;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t skipped = SkipLiteral(text, pos);
    if (skipped != pos) {
      // A doubled quote inside a literal closes and reopens it: the two
      // halves are skipped one after the other, which comes to the same.
      result.sql.append(text, pos, skipped - pos);
      pos = skipped;
      continue;
    }
    const char c = text[pos];
    if (c == ':' && pos + 1 < text.size() && text[pos + 1] == ':') {
      result.sql += "::";
      pos += 2;
      continue;
    }
    if (c == ':' && pos + 1 < text.size() && IsNameStart(text[pos + 1])) {
      size_t end = pos + 1;
      while (end < text.size() && IsNameChar(text[end])) ++end;
      std::string name = text.substr(pos + 1, end - pos - 1);
      result.sql += placeholder(static_cast<int>(result.names.size()), name);
      result.names.push_back(std::move(name));
      pos = end;
      continue;
    }
    result.sql += c;
    ++pos;
  }
  return result;
}

}  // namespace brixa
