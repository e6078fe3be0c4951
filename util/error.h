// Errors of the program travel as exceptions that carry a kind name and a
// message. The kind name is what the run loop prints in its error report; the
// place is a stable 64-bit number derived from where the error was raised, so
// that the report can name it without meaning anything outside this program.
#ifndef BRIXA_UTIL_ERROR_H_
#define BRIXA_UTIL_ERROR_H_

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>

namespace brixa {

#ifdef __cpp_lib_source_location
using SourceLocation = std::source_location;
#else
// Where the standard library offers no std::source_location to this
// compiler (clang 14 with libstdc++ 12, which builds the fuzz targets): the
// file and line from the compiler's own builtins.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

class Error : public std::runtime_error {
 public:
  Error(std::string kind, std::string message,
        SourceLocation where = SourceLocation::current());

  // The name of the error's kind, e.g. "DatabaseError".
  const std::string& kind() const { return kind_; }
  // A stable number for the place the error was raised; never 0.
  uint64_t place() const { return place_; }

 private:
  std::string kind_;
  uint64_t place_;
};

// Raised by the database layer and its drivers.
class DatabaseError : public Error {
 public:
  explicit DatabaseError(std::string message,
                         SourceLocation where = SourceLocation::current())
      : Error("DatabaseError", std::move(message), where) {}
};

// Raised by the file helpers and the backup file handling.
class FileError : public Error {
 public:
  explicit FileError(std::string message,
                     SourceLocation where = SourceLocation::current())
      : Error("FileError", std::move(message), where) {}
};

}  // namespace brixa

#endif  // BRIXA_UTIL_ERROR_H_
