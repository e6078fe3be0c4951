/*
 * Maps protocol names and version texts to TDS versions through constant tables searched from the
 * top. An unknown protocol name still yields a version, whereas an unknown version text is
 * reported as false, so that a caller can tell a bad setting.
 */
#include "db/freetds/freetds_protocol.h"

#include <strings.h>

#include <cstring>

#include "db/freetds/freetds_api.h"

namespace brixa {
namespace {

// FreeTdsSession::Open casts a TdsVersion straight to the BYTE that dbsetlversion takes, so a
// differing number must fail the build.
static_assert(static_cast<int>(TdsVersion::kTds50) == DBVERSION_100);
static_assert(static_cast<int>(TdsVersion::kTds70) == DBVERSION_70);
static_assert(static_cast<int>(TdsVersion::kTds71) == DBVERSION_71);
static_assert(static_cast<int>(TdsVersion::kTds72) == DBVERSION_72);
static_assert(static_cast<int>(TdsVersion::kTds73) == DBVERSION_73);
static_assert(static_cast<int>(TdsVersion::kTds74) == DBVERSION_74);

struct ProtocolVersion {
  const char* name;
  bool prefix;  // the name is a prefix, else the whole protocol
  TdsVersion version;
};

constexpr ProtocolVersion kProtocolVersions[] = {
    {"FreeTDS_MsSQL>=2005", false, TdsVersion::kTds74},
    {"FreeTDS_MsSQL-2000", false, TdsVersion::kTds71},
    {"FreeTDS_MsSQL-7.0", false, TdsVersion::kTds70},
    {"FreeTDS_Sybase", true, TdsVersion::kTds50},
    {"sybase", true, TdsVersion::kTds50},
    {"mssql", true, TdsVersion::kTds74},
    {"OleDB", true, TdsVersion::kTds74},
};

struct VersionText {
  const char* text;
  TdsVersion version;
};

constexpr VersionText kVersionTexts[] = {
    {"5.0", TdsVersion::kTds50}, {"7.0", TdsVersion::kTds70}, {"7.1", TdsVersion::kTds71},
    {"7.2", TdsVersion::kTds72}, {"7.3", TdsVersion::kTds73}, {"7.4", TdsVersion::kTds74},
};

}  // namespace

TdsVersion TdsVersionForProtocol(const std::string& protocol) {
  for (const ProtocolVersion& entry : kProtocolVersions) {
    const size_t length = std::strlen(entry.name);
    // "SYBASE_ASE" matches the prefix "sybase" and gives 5.0; "FreeTDS_MsSQL-2000x" equals no
    // whole name and falls through to 7.4.
    const bool matches = entry.prefix
                             ? strncasecmp(protocol.c_str(), entry.name, length) == 0
                             : strcasecmp(protocol.c_str(), entry.name) == 0;
    if (matches) return entry.version;
  }
  return TdsVersion::kTds74;
}

// The match is exact: "7" or "7.4 " fails, and *version then keeps its old value.
bool ParseTdsVersion(const std::string& text, TdsVersion* version) {
  for (const VersionText& entry : kVersionTexts) {
    if (text == entry.text) {
      *version = entry.version;
      return true;
    }
  }
  return false;
}

const char* TdsVersionText(TdsVersion version) {
  for (const VersionText& entry : kVersionTexts) {
    if (entry.version == version) return entry.text;
  }
  return "?";
}

}  // namespace brixa
