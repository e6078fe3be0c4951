// The target's login made while the backup file is checked. Loading the
// client library and logging in take tens of milliseconds (libpq and its
// TLS and Kerberos libraries, a SCRAM exchange), which the check of the
// backup, busy with SQLite on the main thread, can hide. A connection is
// all it makes (with the session settings every connection of the driver
// sends): nothing of the restore runs on it before the backup has been
// checked.
#ifndef BRIXA_ENGINE_EARLY_TARGET_CONNECTION_H_
#define BRIXA_ENGINE_EARLY_TARGET_CONNECTION_H_

#include <exception>
#include <optional>

#include "db/database_kind.h"
#include "util/background_thread.h"

namespace brixa {

class TConnection;

// Connects SourceConnection, configured for a target of kind `target_kind`,
// on a thread of its own (a BackgroundThread: the signals stay with the
// main thread), for the kinds whose target is a server that
// RestoreDatabase connects to (not SQLite, whose file is checked and held
// first, nor the kinds it refuses); for the others nothing is started. The
// connection is used by the main thread only after Wait. When the restore
// does not take place, the destructor waits and closes the connection.
class EarlyTargetConnection {
 public:
  explicit EarlyTargetConnection(DatabaseKind target_kind);
  ~EarlyTargetConnection();
  EarlyTargetConnection(const EarlyTargetConnection&) = delete;
  EarlyTargetConnection& operator=(const EarlyTargetConnection&) = delete;

  // Whether a login was started; false: the caller connects as usual.
  bool started() const { return thread_.has_value(); }

  // Waits for the login and hands the connection over: rethrows what
  // TConnection::Connect threw. Once only.
  void Wait();

 private:
  TConnection* target_ = nullptr;
  std::exception_ptr failure_;
  bool waited_ = false;
  std::optional<BackgroundThread> thread_;  // last: joined before the rest goes
};

// Prepares the settings of `target` (SourceConnection) for its driver:
// the protocol name mapped, the client library found. Once per run; the
// early connection does it when it starts.
void PrepareTargetConnection(TConnection& target);

}  // namespace brixa

#endif  // BRIXA_ENGINE_EARLY_TARGET_CONNECTION_H_
