#include "util/expand_path.h"

#include <algorithm>
#include <vector>

#include "util/ascii.h"
#include "util/program_path.h"

extern char** environ;

namespace brixa {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The parent of a folder: the part before its last "/"; "/" is its own
// parent and the parent of "/x" is "/".
std::string ParentFolder(const std::string& folder) {
  size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return folder.substr(0, slash);
}

// Dot segments in the middle of the path: "a/dir/../x" -> "a/x". When the
// first component is a plain name (or a placeholder), only the "/.."
// pieces are dropped: "dir/../x" -> "dir/x". A "/../" at the very start
// stays.
void RemoveInnerParentSegments(std::string& path) {
  for (;;) {
    size_t p = path.find("/../");
    if (p == std::string::npos || p == 0) return;
    size_t q = path.rfind('/', p - 1);
    if (q != std::string::npos) {
      path.erase(q, p + 3 - q);
      continue;
    }
    for (size_t at = path.find("/../"); at != std::string::npos; at = path.find("/../")) {
      path.erase(at, 3);
    }
    return;
  }
}

// Replaces every occurrence of `pattern` (compared without regard to ASCII
// letter case when `ignore_case`) by `value`, scanning left to right; the
// inserted text is not scanned again.
std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& value, bool ignore_case) {
  if (pattern.empty()) return text;
  std::string result;
  size_t i = 0;
  while (i < text.size()) {
    const std::string_view here = std::string_view(text).substr(i, pattern.size());
    const bool match = ignore_case ? AsciiEqualIgnoreCase(here, pattern) : here == pattern;
    if (match) {
      result += value;
      i += pattern.size();
    } else {
      result += text[i++];
    }
  }
  return result;
}

}  // namespace

std::string NormalizeSeparators(const std::string& path) {
  std::string result = path;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::string ExpandPlaceholders(const std::string& path) {
  bool percent = path.find('%') != std::string::npos;
  bool dollar = path.find('$') != std::string::npos;
  if (!percent && !dollar) return path;

  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    if (entry.size() >= 2 && entry[0] != '=') entries.push_back(std::move(entry));
  }
  // With a dollar placeholder the entries are walked in descending order of
  // their text, so that of two names sharing a prefix (HOME and HOMEDIR)
  // the longer one is replaced first.
  if (dollar) {
    std::stable_sort(entries.begin(), entries.end(), AsciiLessIgnoreCase);
    std::reverse(entries.begin(), entries.end());
  }

  std::string result = path;
  for (const std::string& entry : entries) {
    if (!percent && !dollar) break;
    size_t equals = entry.find('=');
    std::string name = entry.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
    if (percent) {
      result = ReplaceAll(result, "%" + name + "%", value, true);
      percent = result.find('%') != std::string::npos;
    }
    if (dollar) {
      result = ReplaceAll(result, "$" + name, value, false);
      dollar = result.find('$') != std::string::npos;
    }
  }
  return result;
}

std::string ExpandPath(const std::string& input) {
  std::string path = input;
  const std::string program_folder = ProgramFolder();

  if (EndsWith(path, "/")) path.pop_back();
  path = NormalizeSeparators(path);

  if (StartsWith(path, "./") || path == ".") path = program_folder + path.substr(1);

  for (size_t at = path.find("/./"); at != std::string::npos; at = path.find("/./")) {
    path.replace(at, 3, "/");
  }

  if (StartsWith(path, "../")) {
    path.erase(0, 3);
    std::string base = ParentFolder(program_folder);
    while (StartsWith(path, "../")) {
      path.erase(0, 3);
      base = ParentFolder(base);
    }
    path = base + "/" + path;
    if (size_t at = path.find("//"); at != std::string::npos) path.replace(at, 2, "/");
  }

  RemoveInnerParentSegments(path);

  if (EndsWith(path, "/.")) path.resize(path.size() - 2);

  if (EndsWith(path, "/..") && path.size() > 3) {
    size_t p = path.size() - 3;
    size_t q = path.rfind('/', p - 1);
    if (q != std::string::npos) path.erase(q);
  }

  path = ExpandPlaceholders(path);

  // A placeholder value may bring in a drive letter with a doubled
  // separator ("C:\\data"); one of the backslashes goes.
  if (path.find(":\\\\") == 1) path.erase(2, 1);

  if (!path.empty() && path.find('/') == std::string::npos &&
      path.find('\\') == std::string::npos) {
    path = program_folder + "/" + path;
  }
  return path;
}

}  // namespace brixa
