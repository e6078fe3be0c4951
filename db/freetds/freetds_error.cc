/*
 * Collects the errors that DB-Library reports through callbacks, so that the driver can throw them
 * as one DatabaseError. The handlers carry no context argument, so they find the collector in the
 * connection's user data or, failing that, in the one that FreeTdsConnectScope set for the current
 * thread.
 */
#include "db/freetds/freetds_error.h"

#include <atomic>

#include "db/freetds/freetds_api.h"
#include "util/error.h"

namespace brixa {
namespace {

// Per thread, so that connections opened at the same time on several threads don't mix their
// messages.
thread_local FreeTdsMessages* connecting_messages = nullptr;
std::atomic<decltype(&::dbgetuserdata)> get_user_data{nullptr};

FreeTdsMessages* MessagesOf(DBPROCESS* process) {
  // Null until InstallFreeTdsHandlers has run; the thread's collector is used then. That may be
  // null too, in which case the handlers drop the message.
  auto get = get_user_data.load();
  if (process != nullptr && get != nullptr) {
    if (BYTE* data = get(process)) return reinterpret_cast<FreeTdsMessages*>(data);
  }
  return connecting_messages;
}

int HandleError(DBPROCESS* process, int severity, int number, int os_error, char* text,
                char* os_text) {
  // SYBESMSG only says that the server sent messages; those arrive through
  // the message handler.
  if (number != SYBESMSG) {
    if (FreeTdsMessages* messages = MessagesOf(process)) {
      // Without an operating-system error its text is only "Success".
      messages->AddLibraryError(number, severity, text, os_error > 0 ? os_text : nullptr);
    }
  }
  // Never INT_EXIT: the library would end the process.
  return INT_CANCEL;
}

int HandleMessage(DBPROCESS* process, DBINT number, int state, int severity, char* text,
                  char* /*server*/, char* /*procedure*/, int /*line*/) {
  if (FreeTdsMessages* messages = MessagesOf(process)) {
    messages->AddServerMessage(number, state, severity, text);
  }
  return 0;
}

}  // namespace

void FreeTdsMessages::AddServerMessage(int number, int state, int severity, const char* text) {
  // SQL Server uses severities up to 10 for information, such as a changed database, which must
  // not count as an error.
  if (severity <= 10) return;
  errors_.push_back({true, number, severity, state, text != nullptr ? text : ""});
}

void FreeTdsMessages::AddLibraryError(int number, int severity, const char* text,
                                      const char* os_text) {
  std::string message = text != nullptr ? text : "";
  if (os_text != nullptr && *os_text != '\0') message += " (" + std::string(os_text) + ")";
  errors_.push_back({false, number, severity, 0, message});
}

std::string FreeTdsMessages::Text() const {
  std::string out;
  // Two passes put the server's errors, which tell the cause, before the library's; within each
  // group the order of arrival stays.
  for (bool server : {true, false}) {
    for (const FreeTdsMessage& m : errors_) {
      if (m.from_server != server) continue;
      if (!out.empty()) out += "; ";
      out += m.text;
      out += server ? " (server error " + std::to_string(m.number) + ", severity " +
                          std::to_string(m.severity) + ", state " + std::to_string(m.state) + ")"
                    : " (DB-Library error " + std::to_string(m.number) + ")";
    }
  }
  return out;
}

void ThrowFreeTdsError(const FreeTdsMessages& messages, const std::string& fallback) {
  throw DatabaseError(messages.HasError() ? messages.Text() : fallback);
}

void InstallFreeTdsHandlers(const FreeTdsApi& api) {
  // Stored before the handlers are installed, so that their first call can already reach a
  // connection's collector.
  get_user_data.store(api.dbgetuserdata);
  api.dberrhandle(&HandleError);
  api.dbmsghandle(&HandleMessage);
}

FreeTdsConnectScope::FreeTdsConnectScope(FreeTdsMessages* messages)
    : previous_(connecting_messages) {
  connecting_messages = messages;
}

// Restoring the previous collector lets scopes nest; it must happen on the thread that opened the
// scope.
FreeTdsConnectScope::~FreeTdsConnectScope() { connecting_messages = previous_; }

}  // namespace brixa
