/*
 * Chooses the TDS version for a connection and opens the session with it. The protocol name
 * settles a default once, when the backend is made; each Connect may replace it from the
 * connection's settings before it resolves the library's functions and hands everything to
 * FreeTdsSession.
 */
#include "db/freetds/freetds_backend.h"

#include <memory>

#include "db/freetds/freetds_api.h"
#include "db/freetds/freetds_session.h"
#include "db/freetds/freetds_types.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {
namespace {

struct ProtocolVersion {
  const char* name;
  bool prefix;  // the name is a prefix, else the whole protocol
  TdsVersion version;
};

// Searched from the top. Only prefix entries allow a tail: "FreeTDS_Sybase-15" is TDS 5.0, but
// "FreeTDS_MsSQL-2000x" matches nothing, not even "mssql", and gets the fallback of 7.4.
constexpr ProtocolVersion kProtocolVersions[] = {
    {"FreeTDS_MsSQL>=2005", false, TdsVersion::kTds74},
    {"FreeTDS_MsSQL-2000", false, TdsVersion::kTds71},
    {"FreeTDS_MsSQL-7.0", false, TdsVersion::kTds70},
    {"FreeTDS_Sybase", true, TdsVersion::kTds50},
    {"sybase", true, TdsVersion::kTds50},
    {"mssql", true, TdsVersion::kTds74},
    {"OleDB", true, TdsVersion::kTds74},
};

TdsVersion TdsVersionForProtocol(const std::string& protocol) {
  for (const ProtocolVersion& entry : kProtocolVersions) {
    const bool matches = entry.prefix ? AsciiStartsWithIgnoreCase(protocol, entry.name)
                                      : AsciiEqualIgnoreCase(protocol, entry.name);
    if (matches) return entry.version;
  }
  return TdsVersion::kTds74;
}

class FreeTdsBackend final : public Backend {
 public:
  explicit FreeTdsBackend(const std::string& protocol)
      : version_(TdsVersionForProtocol(protocol)) {}

  const char* Name() const override { return "FreeTDS"; }

  std::vector<std::string> DefaultLibraries() const override { return {"libsybdb.so.5"}; }

  std::unique_ptr<Session> Connect(const ConnectionSettings& settings,
                                   std::shared_ptr<SharedLibrary> library) override {
    // A copy, so that one connection's TDSVersion doesn't carry over to the backend's next
    // connection.
    TdsVersion version = version_;
    const std::string wanted = settings.Property("TDSVersion");
    // An unknown version is refused here, before any symbol is resolved or connection opened.
    if (!wanted.empty() && !ParseTdsVersion(wanted, &version)) {
      throw DatabaseError("unknown TDS version \"" + wanted + "\" (TDSVersion)");
    }
    return FreeTdsSession::Open(FreeTdsApi::Resolve(std::move(library)), settings, version);
  }

 private:
  TdsVersion version_;
};

}  // namespace

std::unique_ptr<Backend> MakeFreeTdsBackend(const std::string& protocol) {
  return std::make_unique<FreeTdsBackend>(protocol);
}

}  // namespace brixa
