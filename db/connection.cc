#include "db/connection.h"

#include <algorithm>

#include "db/ascii.h"
#include "db/query.h"
#include "db/shared_library.h"
#include "util/error.h"

namespace brixa {

TConnection::TConnection() = default;

TConnection::~TConnection() {
  Disconnect();
  for (TQuery* query : queries_) query->connection_ = nullptr;
}

void TConnection::SetProperty(const std::string& name, const std::string& value) {
  for (auto& entry : settings_.properties) {
    if (AsciiEqualIgnoreCase(entry.first, name)) {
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
  session_ = backend->Connect(settings_, std::move(library));
}

void TConnection::Disconnect() {
  // Statements and cursors belong to the session: they go first.
  for (TQuery* query : queries_) query->ReleaseStatement();
  session_.reset();
}

Session& TConnection::session() {
  if (session_ == nullptr) throw DatabaseError("not connected");
  return *session_;
}

void TConnection::ExecuteDirect(const std::string& sql) { session().ExecuteDirect(sql); }

void TConnection::Attach(TQuery* query) { queries_.push_back(query); }

void TConnection::Detach(TQuery* query) {
  queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end());
}

}  // namespace brixa
