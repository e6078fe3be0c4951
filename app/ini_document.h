// The in-memory INI document built from the UTF-8 text of the main
// application's INI file. Its rules:
//  - lines end at line feed, carriage return or both; each line is trimmed
//    of blanks and control characters; empty lines are ignored;
//  - a line beginning with ";" is a comment;
//  - "[name]" starts a section; a section written twice continues the first;
//  - inside a section, a line with "=" is a key: the trimmed text before the
//    first "=" is its name, the trimmed text after it its value, returned
//    verbatim (quotes included, no escapes, no continuation); lines before
//    the first section and lines without "=" are not keys;
//  - section and key names are compared without regard to the case of A-Z;
//  - of a key written twice in a section, the first counts.
#ifndef BRIXA_APP_INI_DOCUMENT_H_
#define BRIXA_APP_INI_DOCUMENT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brixa {

class IniDocument {
 public:
  // An empty document: every read yields its default.
  IniDocument() = default;
  explicit IniDocument(const std::string& text);

  // The key's value; `default_value` only when the section or key is
  // missing (a key with an empty value yields "").
  std::string ReadText(const std::string& section, const std::string& key,
                       const std::string& default_value) const;

  // The key's value read as an integer text (util/integer_text.h);
  // `default_value` when it is missing, empty or not a valid integer text.
  int32_t ReadInteger(const std::string& section, const std::string& key,
                      int32_t default_value) const;

  // True when the section exists and holds at least one key.
  bool HasSection(const std::string& section) const;

  // The names of the section's keys in file order, a repeated name as often
  // as it occurs.
  std::vector<std::string> KeyNames(const std::string& section) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;  // name, value
  };

  const Section* FindSection(const std::string& name) const;

  std::vector<Section> sections_;
};

}  // namespace brixa

#endif  // BRIXA_APP_INI_DOCUMENT_H_
