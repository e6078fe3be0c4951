#include "util/error.h"

#include <string_view>

namespace brixa {

namespace {

// FNV-1a over the file name and line: stable across runs and builds of the
// same source, which is all the error report needs.
uint64_t PlaceOf(const SourceLocation& where) {
  uint64_t hash = 1469598103934665603ULL;
  auto mix = [&hash](std::string_view text) {
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 1099511628211ULL;
    }
  };
  mix(where.file_name());
  mix(":");
  mix(std::to_string(where.line()));
  return hash == 0 ? 1 : hash;
}

}  // namespace

Error::Error(std::string kind, std::string message, SourceLocation where)
    : std::runtime_error(std::move(message)), kind_(std::move(kind)), place_(PlaceOf(where)) {}

}  // namespace brixa
