// Text GUIDs for the IDGUID columns: random (version 4) GUIDs in the
// 38-character form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case
// hexadecimal digits, which fits the columns' type VARCHAR(38).
#ifndef BRIXA_SCHEMA_GUID_H_
#define BRIXA_SCHEMA_GUID_H_

#include <array>
#include <cstdint>
#include <string>

namespace brixa {

// A new GUID from the system's random source, as text of 38 characters;
// empty text when the system cannot give random bytes.
std::string NewGuidText();

// The text form of the 16 bytes `bytes` (in order, without any version or
// variant bits applied).
std::string FormatGuidText(const std::array<uint8_t, 16>& bytes);

}  // namespace brixa

#endif  // BRIXA_SCHEMA_GUID_H_
