// The INI file's text as the program reads it: encoding detection, the
// conversion to UTF-8 and the INI document, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/ini_document.h"
#include "app/ini_text.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brixa;
  const std::string bytes = fuzz::AsText(data, size);
  const std::string encoding = DetectTextEncoding(bytes);
  const std::string text = ConvertToUtf8(bytes, encoding);
  // Converted UTF-16 and ISO-8859-1 are UTF-8 through and through; so is
  // what detection called UTF-8.
  if (encoding == "ucs2le" || encoding == "ucs2be" || encoding == "utf8" ||
      encoding == "ISO-8859-1") {
    fuzz::Expect(fuzz::IsWellFormedUtf8(text), "conversion gave malformed UTF-8");
  }
  IniDocument document(text);
  for (const char* section : {"DB", "Programm", "DB_Properties"}) {
    document.HasSection(section);
    for (const std::string& key : document.KeyNames(section)) {
      std::string value = document.ReadText(section, key, "\x01");
      fuzz::Expect(value != "\x01", "a listed key reads as missing");
      fuzz::Expect(value.size() <= text.size(), "a value longer than the file");
      document.ReadInteger(section, key, -7);
    }
  }
  document.ReadText("DB", "Protocol", "");
  document.ReadInteger("Programm", "IniLocationOnly", 0);
  return 0;
}
