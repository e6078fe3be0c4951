// The option check and the option questions on any command line: the
// input's bytes, split at NUL, are the parameters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/command_line.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr struct {
  char letter;
  const char* long_name;
} kOptions[] = {{'h', "help"}, {'?', ""}, {'i', "ini"}, {'b', "backup"},
                {'v', "verbose"}, {'c', "count"}, {'x', "xyz"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brixa;
  const std::string bytes = fuzz::AsText(data, size);
  CommandLine command_line(fuzz::SplitAtNul(bytes));
  std::string message = command_line.CheckOptions();
  for (const auto& option : kOptions) {
    bool present = command_line.HasOption(option.letter, option.long_name);
    std::string value = command_line.OptionValue(option.letter, option.long_name);
    // A value is a parameter or a piece of one: never longer than the input.
    fuzz::Expect(value.size() <= bytes.size(), "option value longer than the command line");
    fuzz::Expect(present || value.empty(), "a value for an option that is not present");
  }
  fuzz::Expect(message.size() < bytes.size() + 200, "option message out of proportion");
  return 0;
}
