// The connection object: the settings of one database connection and, while
// connected, the driver session behind it. The program has two of them for
// its whole life (db/database_objects.h); catalogue queries and the status
// record create query objects on them.
#ifndef BRIXA_DB_CONNECTION_H_
#define BRIXA_DB_CONNECTION_H_

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"

namespace brixa {

// What a connection asks of an object that runs statements on its session
// (a query object): to let go of its statements and cursors before the
// session closes, and to forget the connection before it goes.
class SessionUser {
 public:
  virtual void ReleaseSession() = 0;
  virtual void ForgetConnection() = 0;

 protected:
  ~SessionUser() = default;
};

class TConnection {
 public:
  TConnection();
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // The settings; they take effect at the next Connect.
  ConnectionSettings& settings() { return settings_; }
  const ConnectionSettings& settings() const { return settings_; }

  // Sets the property `name` to `value`: an entry of that name is replaced in
  // place, otherwise one is appended.
  void SetProperty(const std::string& name, const std::string& value);

  // Chooses the driver by the protocol, loads its client library (the
  // library location when set, else the driver's default names) and opens
  // the session. Throws DatabaseError: for a protocol without a driver (the
  // message names it), a library that does not load (naming it) and every
  // refusal of the server (with the server's message). Connecting an open
  // connection does nothing.
  void Connect();

  // Closes every open query of this connection, then the session. Nothing
  // happens when not connected.
  void Disconnect();

  bool Connected() const { return session_ != nullptr; }

  // The open session; throws DatabaseError "not connected" otherwise.
  Session& session();

  // The open session, to be spoken to in the dialect of `kind`. Throws
  // DatabaseError when not connected, or when the connection's driver does
  // not speak that dialect (a custom protocol text can pair a driver with
  // the kind of another).
  Session& SessionSpeaking(DatabaseKind kind);

  // Runs a statement without parameters and without rows.
  void ExecuteDirect(const std::string& sql);

  // `user` is told before the session closes and before the connection
  // goes, until it detaches.
  void Attach(SessionUser* user);
  void Detach(SessionUser* user);

 private:
  ConnectionSettings settings_;
  std::unique_ptr<Session> session_;
  std::vector<SessionUser*> users_;
};

}  // namespace brixa

#endif  // BRIXA_DB_CONNECTION_H_
