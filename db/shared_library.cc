#include "db/shared_library.h"

#include <dlfcn.h>

#include "util/error.h"

namespace brixa {

std::shared_ptr<SharedLibrary> SharedLibrary::Load(const std::vector<std::string>& names) {
  std::string tried;
  std::string last_error;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    // Client libraries stay mapped for the life of the process once loaded:
    // several of them (and what they pull in: Kerberos, TLS, ICU) keep
    // process-wide state that must not be torn down and built again.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle != nullptr) {
      return std::shared_ptr<SharedLibrary>(new SharedLibrary(handle, name));
    }
    const char* message = dlerror();
    last_error = message ? message : "unknown error";
    if (!tried.empty()) tried += ", ";
    tried += name;
  }
  if (tried.empty()) throw DatabaseError("no client library to load");
  throw DatabaseError("cannot load client library " + tried + ": " + last_error);
}

void SharedLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

void* SharedLibrary::Symbol(const char* symbol) const {
  void* address = OptionalSymbol(symbol);
  if (address == nullptr) {
    throw DatabaseError("client library " + name_ + " has no function " + symbol);
  }
  return address;
}

void* SharedLibrary::OptionalSymbol(const char* symbol) const {
  dlerror();
  return dlsym(handle_.get(), symbol);
}

}  // namespace brixa
