/*
 * Runs statements on one connection that can carry a single unread result at a time. Query first
 * makes a streaming cursor buffer its rows, then sends the text; Execute and QueryValue build on
 * it and free the result they open, leaving the connection ready.
 */
#include "db/mysql/mysql_link.h"

#include <string>

#include "db/mysql/mysql_error.h"

namespace brixa {

MysqlLink::MysqlLink(std::shared_ptr<const MysqlApi> api, MYSQL* handle)
    : api_(std::move(api)), handle_(handle) {}

MysqlLink::~MysqlLink() { api_->close(handle_); }

void MysqlLink::ReleaseStream() {
  if (stream_ == nullptr) return;
  MysqlStream* stream = stream_;
  // Cleared before the call, so the link no longer refers to the cursor even if buffering throws.
  stream_ = nullptr;
  stream->BufferRemainingRows();
}

void MysqlLink::Query(std::string_view sql) {
  ReleaseStream();
  if (api_->real_query(handle_, sql.data(), sql.size()) != 0) ThrowMysqlError(*api_, handle_);
}

int64_t MysqlLink::Execute(std::string_view sql) {
  Query(sql);
  if (api_->field_count(handle_) > 0) {
    // A statement that returned rows: read past them.
    MYSQL_RES* result = api_->use_result(handle_);
    if (result == nullptr) ThrowMysqlError(*api_, handle_);
    api_->free_result(result);
    return 0;
  }
  return static_cast<int64_t>(api_->affected_rows(handle_));
}

// Returns the first column of the first row; no row and NULL both give an empty string. The value
// is copied before the result that owns it is freed.
std::string MysqlLink::QueryValue(std::string_view sql) {
  Query(sql);
  MYSQL_RES* result = api_->use_result(handle_);
  if (result == nullptr) ThrowMysqlError(*api_, handle_);
  std::string value;
  if (MYSQL_ROW row = api_->fetch_row(result); row != nullptr && row[0] != nullptr) {
    value.assign(row[0], api_->fetch_lengths(result)[0]);
  }
  api_->free_result(result);  // reads any further rows
  return value;
}

}  // namespace brixa
