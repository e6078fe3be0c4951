/*
 * Logs in to a server target on a second thread, keeping a failure there until Wait rethrows it on
 * the caller's thread.
 */
#include "engine/early_target_connection.h"

#include "db/connection.h"
#include "db/database_objects.h"

namespace brixa {

namespace {

// The kinds RestoreDatabase writes into through a server connection.
bool IsServerTarget(DatabaseKind kind) {
  return kind == dkMySQL || kind == dkPostgreSQL || kind == dkFirebird || kind == dkMsSQL ||
         kind == dkFreeTdsMsSQL;
}

}  // namespace

void PrepareTargetConnection(TConnection& target) {
  ConnectionSettings& settings = target.settings();
  settings.protocol = DriverProtocolName(settings.protocol);
  PrepareConnection(target);
}

EarlyTargetConnection::EarlyTargetConnection(DatabaseKind target_kind) {
  if (!IsServerTarget(target_kind)) return;
  target_ = &SourceConnection();
  // Must come before the thread starts, since Connect uses these settings.
  PrepareTargetConnection(*target_);
  thread_.emplace([this] {
    try {
      target_->Connect();
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

EarlyTargetConnection::~EarlyTargetConnection() {
  if (!thread_ || waited_) return;
  thread_->Join();
  target_->Disconnect();
}

// Needs started() to be true: for SQLite thread_ is empty.
void EarlyTargetConnection::Wait() {
  thread_->Join();
  // Set before the rethrow, so that after a failed login too the destructor neither joins again
  // nor disconnects.
  waited_ = true;
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace brixa
