// One open client connection, shared by a session, its statements and their
// cursors so that none of them outlives the MYSQL handle.
//
// The client protocol carries one command at a time: while a result streams
// (mysql_use_result, or a prepared statement fetched without storing), no
// other command may be sent. The link knows the result that streams; before
// any command it asks that result to read its remaining rows into memory, so
// a query can stay open while another statement runs on the connection (a
// row being edited, a catalogue question). Reads that run alone stream with
// memory bounded by one row.
#ifndef BRIXA_DB_MYSQL_MYSQL_LINK_H_
#define BRIXA_DB_MYSQL_MYSQL_LINK_H_

#include <mysql.h>

#include <memory>
#include <string_view>

#include "db/mysql/mysql_api.h"

namespace brixa {

// A result that streams from the server.
class MysqlStream {
 public:
  // Reads every remaining row into memory and ends the streaming, so that
  // the connection can take a new command. Throws DatabaseError.
  virtual void BufferRemainingRows() = 0;

 protected:
  ~MysqlStream() = default;
};

class MysqlLink {
 public:
  // Takes ownership of `handle` (an open connection).
  MysqlLink(std::shared_ptr<const MysqlApi> api, MYSQL* handle);
  ~MysqlLink();
  MysqlLink(const MysqlLink&) = delete;
  MysqlLink& operator=(const MysqlLink&) = delete;

  const MysqlApi& api() const { return *api_; }
  MYSQL* handle() const { return handle_; }

  // Makes the connection ready for a new command (see above).
  void ReleaseStream();
  // `stream` streams from now on; ForgetStream when it ends or goes.
  void SetStream(MysqlStream* stream) { stream_ = stream; }
  void ForgetStream(MysqlStream* stream) {
    if (stream_ == stream) stream_ = nullptr;
  }

  // Sends `sql` through the text protocol after ReleaseStream. The caller
  // reads or frees a result it returns. Throws DatabaseError.
  void Query(std::string_view sql);

  // Query, then discards any result; returns the rows affected.
  int64_t Execute(std::string_view sql);

  // Runs a query that returns one value and gives that value's text ("" for
  // NULL or no row).
  std::string QueryValue(std::string_view sql);

 private:
  std::shared_ptr<const MysqlApi> api_;
  MYSQL* handle_;
  MysqlStream* stream_ = nullptr;
};

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_LINK_H_
