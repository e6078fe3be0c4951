// DB-Library reports problems through two process-wide callbacks: an error
// handler (faults of the library and the network) and a message handler
// (messages of the server). The driver installs its own handlers, which hand
// every report to the FreeTdsMessages of the connection it concerns (found
// through the connection's user data, or the one being connected on this
// thread). After a call, the collected errors become one DatabaseError that
// keeps the server's numbers and texts.
#ifndef BRIXA_DB_FREETDS_FREETDS_ERROR_H_
#define BRIXA_DB_FREETDS_FREETDS_ERROR_H_

#include <string>
#include <vector>

namespace brixa {

struct FreeTdsApi;

struct FreeTdsMessage {
  bool from_server = false;  // a server message, else a DB-Library error
  int number = 0;
  int severity = 0;
  int state = 0;
  std::string text;
};

class FreeTdsMessages {
 public:
  void Clear() { errors_.clear(); }
  // A server message; severities up to 10 are information and are dropped.
  void AddServerMessage(int number, int state, int severity, const char* text);
  // A DB-Library error; `os_text` may be null.
  void AddLibraryError(int number, int severity, const char* text, const char* os_text);

  bool HasError() const { return !errors_.empty(); }
  const std::vector<FreeTdsMessage>& errors() const { return errors_; }
  // The errors as one text, server messages first, such as
  // "Login failed for user 'sa'. (server error 18456, severity 14, state 1)".
  std::string Text() const;

 private:
  std::vector<FreeTdsMessage> errors_;
};

// Throws a DatabaseError with the collected errors, or with `fallback` when
// nothing was reported.
[[noreturn]] void ThrowFreeTdsError(const FreeTdsMessages& messages, const std::string& fallback);

// Installs the driver's handlers into the library (idempotent).
void InstallFreeTdsHandlers(const FreeTdsApi& api);

// While it lives, reports that concern no known connection (those of a login
// under way) go to `messages` on this thread.
class FreeTdsConnectScope {
 public:
  explicit FreeTdsConnectScope(FreeTdsMessages* messages);
  ~FreeTdsConnectScope();
  FreeTdsConnectScope(const FreeTdsConnectScope&) = delete;
  FreeTdsConnectScope& operator=(const FreeTdsConnectScope&) = delete;

 private:
  FreeTdsMessages* previous_;
};

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_ERROR_H_
