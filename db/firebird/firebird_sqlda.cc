/*
 * Keeps an XSQLDA and the memory its variables point to under one owner, so that a described
 * statement can be fetched into it once AllocateBuffers has run.
 */
#include "db/firebird/firebird_sqlda.h"

#include <algorithm>
#include <cstring>

namespace brixa {

FirebirdSqlda::FirebirdSqlda(int capacity) {
  capacity = std::max(capacity, 1);
  const size_t bytes = XSQLDA_LENGTH(capacity);
  memory_ = std::make_unique<char[]>(bytes);
  std::memset(memory_.get(), 0, bytes);
  get()->version = SQLDA_VERSION1;
  get()->sqln = static_cast<ISC_SHORT>(capacity);
  buffers_.resize(static_cast<size_t>(capacity));
  indicators_.resize(static_cast<size_t>(capacity));
}

char* FirebirdSqlda::Buffer(int index, size_t bytes) {
  std::vector<int64_t>& buffer = buffers_[static_cast<size_t>(index)];
  // Rounds up to whole 8-byte words, with at least one: 12 bytes (a 10-byte VARCHAR and its length
  // word) take 2 words, 0 bytes take 1.
  const size_t words = std::max<size_t>(1, (bytes + sizeof(int64_t) - 1) / sizeof(int64_t));
  if (buffer.size() < words) buffer.assign(words, 0);
  return reinterpret_cast<char*>(buffer.data());
}

void FirebirdSqlda::AllocateBuffers() {
  for (int i = 0; i < count(); ++i) {
    XSQLVAR& v = var(i);
    size_t bytes = static_cast<size_t>(v.sqllen);
    if ((v.sqltype & ~1) == SQL_VARYING) bytes += sizeof(ISC_USHORT);
    v.sqldata = Buffer(i, bytes);
    v.sqlind = Indicator(i);
  }
}

}  // namespace brixa
