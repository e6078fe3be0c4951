// A value too long to travel with its row (a scanned manual, a picture of
// a few hundred MB), read from its database piece by piece after the row:
// no layer holds it whole. A session makes the reader of one held-back
// value (Session::ReadHeldBack); a table writer takes its pieces
// (TableWriter::FillHeldBack).
#ifndef BRIXA_DB_VALUE_READER_H_
#define BRIXA_DB_VALUE_READER_H_

#include <string>

namespace brixa {

class ValueReader {
 public:
  virtual ~ValueReader() = default;
  // Reads the next piece of the value into `*piece`, replacing what it
  // held, and returns true; returns false, `*piece` empty, once the whole
  // value has been read. The pieces, one after the other, are the value's
  // bytes (a text's in UTF-8). Throws DatabaseError.
  virtual bool ReadPiece(std::string* piece) = 0;
};

}  // namespace brixa

#endif  // BRIXA_DB_VALUE_READER_H_
