// The FreeTDS driver: SQL Server (TDS 7.x) and Sybase (TDS 5.0) through
// DB-Library, the TDS version chosen by the driver protocol name.
#include <memory>

#include "db/backends.h"
#include "db/freetds/freetds_protocol.h"
#include "db/freetds/freetds_session.h"
#include "util/error.h"

namespace brixa {
namespace {

class FreeTdsBackend final : public Backend {
 public:
  explicit FreeTdsBackend(const std::string& protocol)
      : version_(TdsVersionForProtocol(protocol)) {}

  const char* Name() const override { return "FreeTDS"; }

  std::vector<std::string> DefaultLibraries() const override { return {"libsybdb.so.5"}; }

  std::unique_ptr<Session> Connect(const ConnectionSettings& settings,
                                   std::shared_ptr<SharedLibrary> library) override {
    TdsVersion version = version_;
    const std::string wanted = settings.Property("TDSVersion");
    if (!wanted.empty() && !ParseTdsVersion(wanted, &version)) {
      throw DatabaseError("unknown TDS version \"" + wanted + "\" (TDSVersion)");
    }
    return FreeTdsSession::Open(settings, std::move(library), version);
  }

 private:
  TdsVersion version_;
};

}  // namespace

std::unique_ptr<Backend> MakeFreeTdsBackend(const std::string& protocol) {
  return std::make_unique<FreeTdsBackend>(protocol);
}

}  // namespace brixa
