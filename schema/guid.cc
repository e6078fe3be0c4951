#include "schema/guid.h"

#include <sys/random.h>

#include <cerrno>

namespace brixa {

namespace {

// Fills `buffer` with `size` bytes of the kernel's random source; false when
// it cannot (no entropy source, a seccomp filter, an interrupted call that
// keeps failing).
bool ReadRandomBytes(uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = getrandom(buffer + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

std::string FormatGuidText(const std::array<uint8_t, 16>& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

std::string NewGuidText() {
  std::array<uint8_t, 16> bytes;
  if (!ReadRandomBytes(bytes.data(), bytes.size())) return std::string();
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return FormatGuidText(bytes);
}

}  // namespace brixa
