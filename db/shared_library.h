// A client library loaded at run time with dlopen and its functions resolved
// with dlsym. Drivers declare a table of function pointers whose types come
// from the library's own installed header and fill it through Resolve.
#ifndef BRIXA_DB_SHARED_LIBRARY_H_
#define BRIXA_DB_SHARED_LIBRARY_H_

#include <memory>
#include <string>
#include <vector>

namespace brixa {

class SharedLibrary {
 public:
  // Loads the first of `names` that loads (RTLD_NOW | RTLD_LOCAL |
  // RTLD_NODELETE: a library once loaded stays mapped for the life of the
  // process, for the threads and exit handlers it may leave behind). Throws
  // DatabaseError naming every candidate and the loader's last message when
  // none does.
  static std::shared_ptr<SharedLibrary> Load(const std::vector<std::string>& names);

  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The name it was loaded by.
  const std::string& name() const { return name_; }

  // The address of `symbol`; throws DatabaseError naming the library and the
  // symbol when it is missing.
  void* Symbol(const char* symbol) const;
  // The address of `symbol`, or nullptr (for optional functions).
  void* OptionalSymbol(const char* symbol) const;

  template <typename Function>
  void Resolve(Function*& target, const char* symbol) const {
    target = reinterpret_cast<Function*>(Symbol(symbol));
  }
  template <typename Function>
  void ResolveOptional(Function*& target, const char* symbol) const {
    target = reinterpret_cast<Function*>(OptionalSymbol(symbol));
  }

 private:
  // A handle of dlopen, released with dlclose.
  struct Closer {
    void operator()(void* handle) const;
  };

  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  std::unique_ptr<void, Closer> handle_;
  std::string name_;
};

// The deleter of a client library's handle for std::unique_ptr: releases the
// handle through the function of the library's table that `Release` names,
// such as std::unique_ptr<sqlite3, LibraryDeleter<&SqliteApi::close_v2>>,
// made with the table: {handle, {&api}}.
template <auto Release>
struct LibraryDeleter;

template <typename Api, typename Function, Function Api::*Release>
struct LibraryDeleter<Release> {
  const Api* api;
  template <typename Handle>
  void operator()(Handle* handle) const {
    (api->*Release)(handle);
  }
};

}  // namespace brixa

#endif  // BRIXA_DB_SHARED_LIBRARY_H_
