// Path expansion on any text, with a program path and an environment that
// hold placeholders of their own.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "util/expand_path.h"
#include "util/program_path.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brixa::SetProgramPath("/opt/brixa/bin/BrixaBackup");
  clearenv();
  setenv("HOME", "/home/lager", 1);
  setenv("BRIXA", "%HOME%/$BRIXA/..", 1);  // expansion must not recurse
  setenv("EMPTY", "", 1);
  setenv("Mixed_Case", "C:\\Daten\\Brixa", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brixa;
  const std::string path = fuzz::AsText(data, size);
  std::string normalized = NormalizeSeparators(path);
  fuzz::Expect(normalized.size() == path.size(), "separators changed the length");
  fuzz::Expect(normalized.find('\\') == std::string::npos, "a backslash survived");
  std::string expanded = ExpandPlaceholders(path);
  // Each placeholder grows into one value at most once: the growth is
  // bounded by the input's size times the longest value.
  fuzz::Expect(expanded.size() <= path.size() * 32 + 64, "placeholders expanded without bound");
  std::string full = ExpandPath(path);
  fuzz::Expect(!path.empty() || full.empty(), "an empty path expanded");
  return 0;
}
