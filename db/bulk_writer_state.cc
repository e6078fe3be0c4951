/*
 * Stores the failure that stops a bulk writer and builds its row-by-row writer on demand.
 */
#include "db/bulk_writer_state.h"

#include <utility>

namespace brixa {

BulkWriterState::BulkWriterState(Session& session, std::string table,
                                 std::vector<std::string> columns)
    : session_(session), table_(std::move(table)), columns_(std::move(columns)) {}

const DatabaseError& BulkWriterState::Fail(const DatabaseError& error, int64_t row) {
  // The stored copy outlives the caught exception; a second call replaces both error and row.
  failed_.emplace(error);
  failed_row_ = row;
  return *failed_;
}

TableWriter& BulkWriterState::Statements() {
  if (statements_ == nullptr) statements_ = MakeStatementTableWriter(session_, table_, columns_);
  return *statements_;
}

}  // namespace brixa
