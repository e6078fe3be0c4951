#include "app/ini_text.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";
constexpr char kEncodingDirective[] = "{%encoding ";

struct FdCloser {
  void operator()(int* fd) const {
    close(*fd);
    delete fd;
  }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;

struct IconvCloser {
  void operator()(iconv_t* cd) const {
    iconv_close(*cd);
    delete cd;
  }
};
using UniqueIconv = std::unique_ptr<iconv_t, IconvCloser>;

std::string SystemReason() { return std::strerror(errno); }

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// True when `bytes` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsWellFormedUtf8(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > n) return false;
    if (p[i + 1] < low || p[i + 1] > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The name after "{%encoding ": blanks and tabs skipped, up to "}", blank,
// tab or the end; lower case, "-" removed.
std::string DirectiveEncoding(const std::string& bytes) {
  size_t i = std::strlen(kEncodingDirective);
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
  std::string name;
  for (; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '}' || c == ' ' || c == '\t') break;
    if (c != '-') name += c;
  }
  return AsciiLower(name);
}

// Opens a converter to UTF-8 from the detected encoding name, trying the
// spellings the system converter knows; nullptr when none is known.
UniqueIconv OpenConverter(const std::string& encoding) {
  std::string names[] = {encoding, std::string()};
  if (StartsWith(encoding, "windows")) names[1] = "CP" + encoding.substr(7);
  for (const std::string& name : names) {
    if (name.empty()) continue;
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1)) return UniqueIconv(new iconv_t(cd));
  }
  return nullptr;
}

// Converts `input`; `unit` is the size of the encoding's code unit, by
// which an invalid sequence is stepped over.
std::string Convert(iconv_t cd, const std::string& input, size_t unit) {
  std::string output;
  char buffer[4096];
  char* in = const_cast<char*>(input.data());
  size_t in_left = input.size();
  while (in_left > 0) {
    char* out = buffer;
    size_t out_left = sizeof(buffer);
    size_t result = iconv(cd, &in, &in_left, &out, &out_left);
    output.append(buffer, static_cast<size_t>(out - buffer));
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // An invalid sequence: mark it and go on after its first code unit. An
    // incomplete one at the end: mark it and stop.
    output += kReplacementCharacter;
    if (errno == EINVAL || in_left < unit) break;
    in += unit;
    in_left -= unit;
  }
  return output;
}

}  // namespace

std::string SystemDefaultEncoding() {
  std::string codeset = "UTF-8";
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  } else {
    codeset = "ANSI_X3.4-1968";  // the "C" locale's
  }
  std::string normalized;
  for (char c : AsciiLower(codeset)) {
    if (c != '-' && c != '_' && c != '.') normalized += c;
  }
  // A UTF-8 or 7-bit default names no 8-bit encoding.
  if (normalized == "utf8" || normalized == "ansix341968" || normalized == "ascii" ||
      normalized == "usascii") {
    return "ISO-8859-1";
  }
  return codeset;
}

std::string DetectTextEncoding(const std::string& bytes) {
  if (bytes.empty()) return std::string();
  if (StartsWith(bytes, kUtf8Bom)) return "utf8bom";
  if (StartsWith(bytes, "\xFF\xFE")) return "ucs2le";
  if (StartsWith(bytes, "\xFE\xFF")) return "ucs2be";
  if (AsciiLower(bytes.substr(0, std::strlen(kEncodingDirective))) == kEncodingDirective) {
    return DirectiveEncoding(bytes);
  }
  if (IsWellFormedUtf8(bytes)) return "utf8";
  return SystemDefaultEncoding();
}

std::string ConvertToUtf8(const std::string& bytes, const std::string& encoding) {
  if (encoding.empty() || encoding == "utf8") return bytes;
  if (encoding == "utf8bom") return StartsWith(bytes, kUtf8Bom) ? bytes.substr(3) : bytes;
  std::string from = encoding;
  std::string body = bytes;
  if (encoding == "ucs2le" || encoding == "ucs2be") {
    from = encoding == "ucs2le" ? "UTF-16LE" : "UTF-16BE";
    if (StartsWith(body, encoding == "ucs2le" ? "\xFF\xFE" : "\xFE\xFF")) body.erase(0, 2);
  }
  UniqueIconv converter = OpenConverter(from);
  if (!converter) return bytes;  // an encoding the converter does not know
  size_t unit = encoding == "ucs2le" || encoding == "ucs2be" ? 2 : 1;
  std::string text = Convert(*converter, body, unit);
  if (StartsWith(text, kUtf8Bom)) text.erase(0, 3);
  return text;
}

IniText LoadIniText(const std::string& path) {
  int raw = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) throw FileError("cannot open INI file \"" + path + "\": " + SystemReason());
  UniqueFd fd(new int(raw));
  if (flock(raw, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw FileError("INI file \"" + path + "\" is locked by another process");
    }
    throw FileError("cannot lock INI file \"" + path + "\": " + SystemReason());
  }
  struct stat info;
  if (fstat(raw, &info) != 0) {
    throw FileError("cannot read INI file \"" + path + "\": " + SystemReason());
  }
  auto too_large = [&path]() {
    return FileError("INI file \"" + path + "\" is larger than " +
                     std::to_string(kMaxIniFileSize >> 20) + " MiB");
  };
  if (info.st_size > static_cast<off_t>(kMaxIniFileSize)) throw too_large();

  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(raw, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError("cannot read INI file \"" + path + "\": " + SystemReason());
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > kMaxIniFileSize) throw too_large();  // grew while read
  }
  IniText result;
  result.encoding = DetectTextEncoding(bytes);
  result.text = ConvertToUtf8(bytes, result.encoding);
  return result;
}

}  // namespace brixa
