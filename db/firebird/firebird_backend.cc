// The Firebird driver: the classic ISC API of libfbclient.so.2. An empty
// host name opens the database file through the embedded engine; otherwise
// the client connects to the server at host and port.
#include "db/backends.h"
#include "db/firebird/firebird_api.h"
#include "db/firebird/firebird_session.h"
#include "db/shared_library.h"

namespace brixa {

namespace {

class FirebirdBackend : public Backend {
 public:
  const char* Name() const override { return "Firebird"; }

  std::vector<std::string> DefaultLibraries() const override { return {"libfbclient.so.2"}; }

  std::unique_ptr<Session> Connect(const ConnectionSettings& settings,
                                   std::shared_ptr<SharedLibrary> library) override {
    return OpenFirebirdSession(FirebirdApi::Resolve(std::move(library)), settings);
  }
};

}  // namespace

std::unique_ptr<Backend> MakeFirebirdBackend(const std::string&) {
  return std::make_unique<FirebirdBackend>();
}

}  // namespace brixa
