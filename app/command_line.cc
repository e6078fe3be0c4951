/*
 * Answers each question by scanning the raw parameters again; no parsed form is kept. CheckOptions
 * judges a short parameter letter by letter, while FindOption compares everything after the dash
 * as one name. HasOption and OptionValue both rest on FindOption and do not run the check, so a
 * caller that wants bad options refused must call CheckOptions first.
 */
#include "app/command_line.h"

#include <array>

namespace brixa {

namespace {

constexpr char kOptionLetters[] = "hbivc?";
constexpr std::array<const char*, 5> kLongNames = {"help", "backup", "ini", "verbose", "count"};

bool IsLongName(const std::string& name) {
  for (const char* known : kLongNames) {
    if (name == known) return true;
  }
  return false;
}

std::string InvalidOption(size_t position, const std::string& what) {
  return "Invalid option at position " + std::to_string(position) + ": \"" + what + "\"";
}

}  // namespace

CommandLine::CommandLine(std::vector<std::string> parameters)
    : parameters_(std::move(parameters)) {}

std::string CommandLine::CheckOptions() const {
  for (size_t i = 0; i < parameters_.size(); ++i) {
    const std::string& parameter = parameters_[i];
    const size_t position = i + 1;
    if (parameter.empty() || parameter[0] != '-') continue;  // values and stray words
    if (parameter == "-") return InvalidOption(position, "-");
    // Index 1 exists because a lone "-" has already returned. A bare "--" gives an empty name,
    // which is refused as unknown.
    if (parameter[1] == '-') {
      std::string rest = parameter.substr(2);
      size_t equals = rest.find('=');
      std::string name = rest.substr(0, equals);
      if (!IsLongName(name)) return InvalidOption(position, name);
      if (equals != std::string::npos) {
        return "Option at position " + std::to_string(position) +
               " does not allow an argument: " + name;
      }
      continue;
    }
    // Each letter of a group is checked, so "-vb" passes and "-vx" is refused with "x" in the
    // message.
    for (size_t k = 1; k < parameter.size(); ++k) {
      char letter = parameter[k];
      if (std::string(kOptionLetters).find(letter) == std::string::npos) {
        return InvalidOption(position, std::string(1, letter));
      }
    }
  }
  return std::string();
}

int CommandLine::FindOption(const std::string& name, bool* long_form) const {
  // Without this, a bare "--" would match an option that has no long name, since nothing is left
  // after its dashes.
  if (name.empty()) return -1;
  for (int i = static_cast<int>(parameters_.size()) - 1; i >= 0; --i) {
    const std::string& parameter = parameters_[static_cast<size_t>(i)];
    if (parameter.size() < 2 || parameter[0] != '-') continue;
    std::string rest = parameter.substr(1);
    bool is_long = rest[0] == '-';
    if (is_long) {
      rest.erase(0, 1);
      rest = rest.substr(0, rest.find('='));
    }
    // Only the name has to match, not the number of dashes; *long_form tells OptionValue where to
    // look for the value.
    if (rest == name) {
      *long_form = is_long;
      return i;
    }
  }
  return -1;
}

bool CommandLine::HasOption(char letter, const std::string& long_name) const {
  bool long_form = false;
  return FindOption(std::string(1, letter), &long_form) >= 0 ||
         FindOption(long_name, &long_form) >= 0;
}

std::string CommandLine::OptionValue(char letter, const std::string& long_name) const {
  bool long_form = false;
  int index = FindOption(std::string(1, letter), &long_form);
  if (index < 0) index = FindOption(long_name, &long_form);
  if (index < 0) return std::string();
  const std::string& parameter = parameters_[static_cast<size_t>(index)];
  if (long_form) {
    // Only the first "=" separates, so "--ini=a=b" gives "a=b".
    size_t equals = parameter.find('=');
    return equals == std::string::npos ? std::string() : parameter.substr(equals + 1);
  }
  size_t next = static_cast<size_t>(index) + 1;
  if (next >= parameters_.size() || (!parameters_[next].empty() && parameters_[next][0] == '-')) {
    return std::string();
  }
  return parameters_[next];
}

}  // namespace brixa
