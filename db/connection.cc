/*
 * Turns stored settings into a driver session: the protocol selects a backend, the backend or the
 * settings supply library names, and the loaded library is handed to the backend's Connect. Other
 * calls reach the session through session(), which throws when none is open. Attached users are
 * held as raw pointers, so they must detach before they are destroyed.
 */
#include "db/connection.h"

#include <algorithm>

#include "db/shared_library.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

TConnection::TConnection() = default;

TConnection::~TConnection() {
  Disconnect();
  for (SessionUser* user : users_) user->ForgetConnection();
}

void TConnection::SetProperty(const std::string& name, const std::string& value) {
  for (auto& entry : settings_.properties) {
    if (AsciiEqualIgnoreCase(entry.first, name)) {
      // The entry keeps its first spelling: setting "CodePage" after "codepage" changes only the
      // value.
      entry.second = value;
      return;
    }
  }
  settings_.properties.emplace_back(name, value);
}

void TConnection::Connect() {
  if (session_ != nullptr) return;
  std::unique_ptr<Backend> backend = BackendForProtocol(settings_.protocol);
  if (backend == nullptr) {
    throw DatabaseError("no database driver for the protocol \"" + settings_.protocol + "\"");
  }
  std::vector<std::string> libraries;
  if (settings_.library_location.empty()) {
    libraries = backend->DefaultLibraries();
  } else {
    libraries.push_back(settings_.library_location);
  }
  std::shared_ptr<SharedLibrary> library = SharedLibrary::Load(libraries);
  // A throw here or earlier leaves session_ null, so Connect can be tried again.
  session_ = backend->Connect(settings_, std::move(library));
}

// The callbacks run even without a session, and must not attach or detach, which would alter
// users_ during the loop.
void TConnection::Disconnect() {
  // Statements and cursors belong to the session: they go first.
  for (SessionUser* user : users_) user->ReleaseSession();
  session_.reset();
}

Session& TConnection::session() {
  if (session_ == nullptr) throw DatabaseError("not connected");
  return *session_;
}

Session& TConnection::SessionSpeaking(DatabaseKind kind) {
  Session& open = session();
  if (!open.SpeaksKind(kind)) {
    throw DatabaseError("the database kind " + std::to_string(static_cast<int>(kind)) +
                        " does not fit the driver of the protocol \"" + settings_.protocol + "\"");
  }
  return open;
}

void TConnection::ExecuteDirect(const std::string& sql) { session().ExecuteDirect(sql); }

void TConnection::Attach(SessionUser* user) { users_.push_back(user); }

void TConnection::Detach(SessionUser* user) {
  users_.erase(std::remove(users_.begin(), users_.end(), user), users_.end());
}

}  // namespace brixa
