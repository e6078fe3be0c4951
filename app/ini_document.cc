/*
 * Parses INI text once into an ordered list of sections with their key/value pairs and answers
 * lookups by scanning that list. The constructor does the splitting, trimming and merging of
 * repeated sections, so the read methods work on finished names and values. Each read finds its
 * section through FindSection and falls back to the caller's default or an empty result when
 * nothing matches.
 */
#include "app/ini_document.h"

#include "util/ascii.h"
#include "util/integer_text.h"

namespace brixa {

namespace {

// The cast matters where char is signed: bytes of UTF-8 characters would be negative there and be
// trimmed as blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const std::string& b) { return AsciiEqualIgnoreCase(a, b); }

// Splits at "\n", "\r" or "\r\n".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      // Takes "\r\n" as one break: "a\r\nb" gives "a" and "b", with no empty line between them.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

IniDocument::IniDocument(const std::string& text) {
  Section* current = nullptr;
  for (const std::string& raw : SplitLines(text)) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      current = nullptr;
      for (Section& section : sections_) {
        if (SameName(section.name, name)) current = &section;
      }
      if (current == nullptr) {
        // push_back may move the sections, so current is taken again from the list and never kept
        // from before the insertion.
        sections_.push_back(Section{name, {}});
        current = &sections_.back();
      }
      continue;
    }
    size_t equals = line.find('=');
    if (current == nullptr || equals == std::string::npos) continue;
    // Only the first "=" separates: "a = b=c" is stored as "a" and "b=c".
    current->keys.emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
  }
}

const IniDocument::Section* IniDocument::FindSection(const std::string& name) const {
  for (const Section& section : sections_) {
    if (SameName(section.name, name)) return &section;
  }
  return nullptr;
}

std::string IniDocument::ReadText(const std::string& section, const std::string& key,
                                  const std::string& default_value) const {
  if (const Section* found = FindSection(section)) {
    for (const auto& [name, value] : found->keys) {
      if (SameName(name, key)) return value;
    }
  }
  return default_value;
}

int32_t IniDocument::ReadInteger(const std::string& section, const std::string& key,
                                 int32_t default_value) const {
  int32_t value = 0;
  // A missing key is read as an empty text, which takes the same way to the default as text that
  // is not a number.
  return ParseIntegerText(ReadText(section, key, std::string()), &value) ? value : default_value;
}

bool IniDocument::HasSection(const std::string& section) const {
  const Section* found = FindSection(section);
  // A section header without keys counts as absent.
  return found != nullptr && !found->keys.empty();
}

std::vector<std::string> IniDocument::KeyNames(const std::string& section) const {
  std::vector<std::string> names;
  if (const Section* found = FindSection(section)) {
    for (const auto& key : found->keys) names.push_back(key.first);
  }
  return names;
}

}  // namespace brixa
