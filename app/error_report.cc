#include "app/error_report.h"

#include <cstdio>

#include "util/error.h"
#include "util/message_lines.h"

namespace brixa {

std::string FormatErrorReport(uint64_t place, const std::string& kind, const std::string& message) {
  char address[17];
  std::snprintf(address, sizeof(address), "%016llX", static_cast<unsigned long long>(place));
  std::string text = "Exception at " + std::string(address) + ": " + kind;
  // The message begins on the second line; its own further lines continue
  // the report and so begin with a blank.
  std::string lines = IndentContinuationLines(message);
  if (!lines.empty()) text += ":\n" + lines;
  if (text.back() != '.') text += '.';
  if (text.size() > kMaxErrorReportLength) {
    size_t cut = kMaxErrorReportLength;
    // Step back over UTF-8 continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

std::string FormatErrorReport(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) {
    return FormatErrorReport(own->place(), own->kind(), own->what());
  }
  return FormatErrorReport(0, "Exception", error.what());
}

}  // namespace brixa
