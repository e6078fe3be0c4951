/*
 * Connects the generic backend interface to the Firebird driver: it offers a default client
 * library and, on connecting, resolves the function table before opening a session with it.
 */
#include "db/firebird/firebird_backend.h"

#include "db/firebird/firebird_api.h"
#include "db/firebird/firebird_session.h"
#include "db/shared_library.h"

namespace brixa {

namespace {

class FirebirdBackend final : public Backend {
 public:
  const char* Name() const override { return "Firebird"; }

  std::vector<std::string> DefaultLibraries() const override { return {"libfbclient.so.2"}; }

  std::unique_ptr<Session> Connect(const ConnectionSettings& settings,
                                   std::shared_ptr<SharedLibrary> library) override {
    return FirebirdSession::Open(FirebirdApi::Resolve(std::move(library)), settings);
  }
};

}  // namespace

// The protocol argument is ignored, so every value yields the same backend.
std::unique_ptr<Backend> MakeFirebirdBackend(const std::string&) {
  return std::make_unique<FirebirdBackend>();
}

}  // namespace brixa
