/*
 * Turns a status vector into readable text and throws it as an exception when the vector reports a
 * failure.
 */
#include "db/firebird/firebird_error.h"

#include "db/firebird/firebird_api.h"
#include "util/error.h"

namespace brixa {

// A vector starting 1, 0 is a success, so the first element alone does not decide.
bool FirebirdFailed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

std::string FirebirdErrorMessage(const FirebirdApi& api, const ISC_STATUS* status,
                                 const std::string& what) {
  std::string text;
  // fb_interpret advances this copy; status keeps pointing at the start, where the SQLCODE and
  // error code are read afterwards.
  const ISC_STATUS* cursor = status;
  char line[1024];
  // fb_interpret walks the vector, one message line per call.
  while (api.interpret(line, sizeof line, &cursor) > 0) {
    if (!text.empty()) text += "; ";
    text += line;
  }
  if (text.empty()) text = "unknown error";
  std::string message = what.empty() ? text : what + ": " + text;
  message += " (SQLCODE " + std::to_string(api.sqlcode(status)) + ", error code " +
             std::to_string(status[1]) + ")";
  return message;
}

void CheckFirebird(const FirebirdApi& api, const ISC_STATUS* status, const std::string& what) {
  if (FirebirdFailed(status)) throw DatabaseError(FirebirdErrorMessage(api, status, what));
}

}  // namespace brixa
