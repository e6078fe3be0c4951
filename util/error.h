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

class Error : public std::runtime_error {
 public:
  Error(std::string kind, std::string message,
        std::source_location where = std::source_location::current());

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
                         std::source_location where = std::source_location::current())
      : Error("DatabaseError", std::move(message), where) {}
};

// Raised by the file helpers and the backup file handling.
class FileError : public Error {
 public:
  explicit FileError(std::string message,
                     std::source_location where = std::source_location::current())
      : Error("FileError", std::move(message), where) {}
};

}  // namespace brixa

#endif  // BRIXA_UTIL_ERROR_H_
