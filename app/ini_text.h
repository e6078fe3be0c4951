// Reading the INI file as text: the whole file is read under a shared,
// non-blocking advisory lock, its encoding is detected and it is converted
// to UTF-8 without byte-order mark.
//
// Encoding names, as detection gives them:
//   ""          an empty file;
//   "utf8bom"   the bytes EF BB BF at the start;
//   "ucs2le"    FF FE at the start (UTF-16, little-endian);
//   "ucs2be"    FE FF at the start (UTF-16, big-endian);
//   NAME        a text beginning "{%encoding NAME}" (prefix in any case):
//               NAME in lower case with every "-" removed;
//   "utf8"      well-formed UTF-8 throughout, plain ASCII included;
//   otherwise   the system's default 8-bit encoding, "ISO-8859-1" when
//               that default is UTF-8 or 7-bit ASCII.
#ifndef BRIXA_APP_INI_TEXT_H_
#define BRIXA_APP_INI_TEXT_H_

#include <cstddef>
#include <string>

namespace brixa {

// The largest INI file read; a bigger one is refused.
inline constexpr size_t kMaxIniFileSize = 16u << 20;

struct IniText {
  std::string text;      // UTF-8, without byte-order mark
  std::string encoding;  // the name detection gave the file's bytes
};

// Reads the file at `path` whole and converts it to UTF-8. Throws FileError
// when it cannot be opened or read, when another process holds an exclusive
// advisory lock on it, or when it is larger than kMaxIniFileSize.
IniText LoadIniText(const std::string& path);

// The encoding name of `bytes` (see above).
std::string DetectTextEncoding(const std::string& bytes);

// `bytes` converted from `encoding` to UTF-8: "utf8" and "" leave them
// unchanged, a UTF-8 or UTF-16 byte-order mark is dropped, and a name that
// the system's converter does not know leaves the text unchanged. A byte
// sequence that is invalid in the encoding becomes U+FFFD.
std::string ConvertToUtf8(const std::string& bytes, const std::string& encoding);

// The system's default 8-bit encoding, from the locale of the environment
// (LC_ALL, LC_CTYPE, LANG); "ISO-8859-1" when it is UTF-8 or 7-bit ASCII.
std::string SystemDefaultEncoding();

}  // namespace brixa

#endif  // BRIXA_APP_INI_TEXT_H_
