// The configured protocol text: the known protocols and the custom form
// "driver;kind;x;codepage", split and applied to a connection object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/custom_form.h"
#include "db/database_kind.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brixa;
  const std::string text = fuzz::AsText(data, size);
  std::vector<std::string> fields = SplitDelimitedFields(text, ';');
  size_t total = 0;
  for (const std::string& field : fields) total += field.size();
  fuzz::Expect(total <= text.size(), "fields longer than the text");
  fuzz::Expect(fields.size() <= text.size() + 1, "more fields than separators");

  TConnection connection;
  DatabaseKind kind = ApplyProtocol(text, connection);
  fuzz::Expect(kind >= dkSQLite && kind <= dkSybaseMsSQL, "a kind out of range");
  DisplayName(kind);
  DriverProtocolName(connection.settings().protocol);
  return 0;
}
