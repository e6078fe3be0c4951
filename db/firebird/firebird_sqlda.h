// An XSQLDA, the classic API's description of a statement's columns or
// parameters, owned together with the data and NULL-indicator buffers its
// variables point to.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_SQLDA_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_SQLDA_H_

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace brixa {

class FirebirdSqlda {
 public:
  // An XSQLDA with room for `capacity` variables (at least one).
  explicit FirebirdSqlda(int capacity = 1);

  XSQLDA* get() { return reinterpret_cast<XSQLDA*>(memory_.get()); }
  const XSQLDA* get() const { return reinterpret_cast<const XSQLDA*>(memory_.get()); }
  int capacity() const { return get()->sqln; }
  // The number of variables the statement has (after a describe).
  int count() const { return get()->sqld; }
  XSQLVAR& var(int index) { return get()->sqlvar[index]; }
  const XSQLVAR& var(int index) const { return get()->sqlvar[index]; }

  // Points every variable at a data buffer of its described size (VARCHAR
  // with its length word) and at a NULL indicator, for fetching.
  void AllocateBuffers();

  // Gives variable `index` a data buffer of at least `bytes` bytes, aligned
  // for any scalar, and returns it.
  char* Buffer(int index, size_t bytes);
  // The NULL indicator of variable `index`.
  short* Indicator(int index) { return &indicators_[static_cast<size_t>(index)]; }

 private:
  std::unique_ptr<char[]> memory_;
  std::vector<std::vector<int64_t>> buffers_;
  std::vector<short> indicators_;
};

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_SQLDA_H_
