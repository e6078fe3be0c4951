// The decoding of an encoded "PasswordC" text, with the key of the build
// and with a key taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/connection_settings.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brixa;
  uint32_t key = 0;
  if (size >= 4) {
    std::memcpy(&key, data, 4);
    data += 4;
    size -= 4;
  }
  const std::string text = fuzz::AsText(data, size);
  for (const std::string& password : {DecodePasswordC(text), DecodePasswordCWithKey(text, key)}) {
    // Base64 gives three bytes for four characters, one of them the length.
    fuzz::Expect(password.size() * 4 <= text.size() * 3, "a password longer than its encoding");
  }
  return 0;
}
