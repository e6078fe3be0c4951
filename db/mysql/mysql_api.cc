/*
 * Fills a table with the client library's functions and ends the library's process-wide state when
 * the last such table goes. Resolve and the destructor share a count of live tables per library. A
 * table enters the count as the last step of Resolve, and a non-null init is the mark by which the
 * destructor knows that it was counted.
 */
#include "db/mysql/mysql_api.h"

#include <map>

#include "db/shared_library.h"

namespace brixa {

namespace {

// The tables alive per loaded library, keyed by the library's mysql_init
// (the same library loaded twice gives the same address). Everything runs on
// the main thread.
std::map<void*, int>& LiveTables() {
  static std::map<void*, int> tables;
  return tables;
}

}  // namespace

MysqlApi::~MysqlApi() {
  if (init == nullptr) return;  // never completed
  auto& tables = LiveTables();
  auto entry = tables.find(reinterpret_cast<void*>(init));
  // With two tables over one library the count is 2: the first to go lowers it to 1 and returns,
  // the second brings it to 0, drops the entry and ends the library.
  if (entry == tables.end() || --entry->second > 0) return;
  tables.erase(entry);
  // The library member is released after this body, so the function is still loaded when it is
  // called.
  server_end();
}

std::shared_ptr<const MysqlApi> MysqlApi::Resolve(std::shared_ptr<SharedLibrary> library) {
  auto api = std::make_shared<MysqlApi>();
  const SharedLibrary& lib = *library;
  // Kept in a local until every required function is found: if a lookup throws, the unfinished
  // table is destroyed with a null init and leaves the count alone.
  decltype(&mysql_init) init = nullptr;
  lib.Resolve(init, "mysql_init");
  lib.Resolve(api->server_end, "mysql_server_end");
  lib.Resolve(api->options, "mysql_options");
  lib.Resolve(api->real_connect, "mysql_real_connect");
  lib.Resolve(api->close, "mysql_close");
  lib.Resolve(api->error_number, "mysql_errno");
  lib.Resolve(api->error, "mysql_error");
  lib.Resolve(api->sqlstate, "mysql_sqlstate");
  lib.Resolve(api->real_query, "mysql_real_query");
  lib.Resolve(api->use_result, "mysql_use_result");
  lib.Resolve(api->next_result, "mysql_next_result");
  lib.Resolve(api->free_result, "mysql_free_result");
  lib.Resolve(api->fetch_row, "mysql_fetch_row");
  lib.Resolve(api->fetch_lengths, "mysql_fetch_lengths");
  lib.Resolve(api->num_fields, "mysql_num_fields");
  lib.Resolve(api->fetch_fields, "mysql_fetch_fields");
  lib.Resolve(api->field_count, "mysql_field_count");
  lib.Resolve(api->affected_rows, "mysql_affected_rows");
  lib.Resolve(api->stmt_init, "mysql_stmt_init");
  lib.Resolve(api->stmt_prepare, "mysql_stmt_prepare");
  lib.Resolve(api->stmt_param_count, "mysql_stmt_param_count");
  lib.Resolve(api->stmt_bind_param, "mysql_stmt_bind_param");
  lib.Resolve(api->stmt_execute, "mysql_stmt_execute");
  lib.Resolve(api->stmt_send_long_data, "mysql_stmt_send_long_data");
  lib.Resolve(api->stmt_result_metadata, "mysql_stmt_result_metadata");
  lib.Resolve(api->stmt_bind_result, "mysql_stmt_bind_result");
  lib.Resolve(api->stmt_fetch, "mysql_stmt_fetch");
  lib.Resolve(api->stmt_fetch_column, "mysql_stmt_fetch_column");
  lib.Resolve(api->stmt_free_result, "mysql_stmt_free_result");
  lib.Resolve(api->stmt_reset, "mysql_stmt_reset");
  lib.Resolve(api->stmt_close, "mysql_stmt_close");
  lib.Resolve(api->stmt_errno, "mysql_stmt_errno");
  lib.Resolve(api->stmt_error, "mysql_stmt_error");
  lib.Resolve(api->stmt_sqlstate, "mysql_stmt_sqlstate");
  lib.Resolve(api->stmt_affected_rows, "mysql_stmt_affected_rows");
  lib.Resolve(api->stmt_field_count, "mysql_stmt_field_count");
  lib.Resolve(api->stmt_attr_set, "mysql_stmt_attr_set");
  // Callers have to test this pointer for null, as MysqlBulkWriter::ServerTakesBulk does.
  lib.ResolveOptional(api->get_infov, "mariadb_get_infov");
  api->library = std::move(library);
  api->init = init;  // from here on the destructor counts this table
  // The first table over a library creates its entry, which starts at 0.
  ++LiveTables()[reinterpret_cast<void*>(init)];
  return api;
}

}  // namespace brixa
