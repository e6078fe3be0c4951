// The functions of the MySQL/MariaDB client library (the classic mysql_*
// API of MariaDB Connector/C or a libmysqlclient) that the driver uses,
// resolved once from the library loaded at run time, and the owners of the
// library's handles. The function types come from the library's own header.
#ifndef BRIXA_DB_MYSQL_MYSQL_API_H_
#define BRIXA_DB_MYSQL_MYSQL_API_H_

#include <mysql.h>

#include <memory>

#include "db/shared_library.h"

namespace brixa {

struct MysqlApi {
  MysqlApi() = default;
  // Releases the library's process-wide state (mysql_server_end) when this
  // is the last table over the loaded library, so that unloading it leaves
  // nothing allocated behind; a later connection initialises it again.
  ~MysqlApi();
  MysqlApi(const MysqlApi&) = delete;
  MysqlApi& operator=(const MysqlApi&) = delete;

  decltype(&mysql_init) init = nullptr;
  decltype(&mysql_server_end) server_end;
  decltype(&mysql_options) options;
  decltype(&mysql_real_connect) real_connect;
  decltype(&mysql_close) close;
  decltype(&mysql_errno) error_number;
  decltype(&mysql_error) error;
  decltype(&mysql_sqlstate) sqlstate;
  decltype(&mysql_real_query) real_query;
  decltype(&mysql_use_result) use_result;
  decltype(&mysql_next_result) next_result;
  decltype(&mysql_free_result) free_result;
  decltype(&mysql_fetch_row) fetch_row;
  decltype(&mysql_fetch_lengths) fetch_lengths;
  decltype(&mysql_num_fields) num_fields;
  decltype(&mysql_fetch_fields) fetch_fields;
  decltype(&mysql_field_count) field_count;
  decltype(&mysql_affected_rows) affected_rows;
  decltype(&mysql_stmt_init) stmt_init;
  decltype(&mysql_stmt_prepare) stmt_prepare;
  decltype(&mysql_stmt_param_count) stmt_param_count;
  decltype(&mysql_stmt_bind_param) stmt_bind_param;
  decltype(&mysql_stmt_execute) stmt_execute;
  decltype(&mysql_stmt_send_long_data) stmt_send_long_data;
  decltype(&mysql_stmt_result_metadata) stmt_result_metadata;
  decltype(&mysql_stmt_bind_result) stmt_bind_result;
  decltype(&mysql_stmt_fetch) stmt_fetch;
  decltype(&mysql_stmt_fetch_column) stmt_fetch_column;
  decltype(&mysql_stmt_free_result) stmt_free_result;
  decltype(&mysql_stmt_reset) stmt_reset;
  decltype(&mysql_stmt_close) stmt_close;
  decltype(&mysql_stmt_errno) stmt_errno;
  decltype(&mysql_stmt_error) stmt_error;
  decltype(&mysql_stmt_sqlstate) stmt_sqlstate;
  decltype(&mysql_stmt_affected_rows) stmt_affected_rows;
  decltype(&mysql_stmt_field_count) stmt_field_count;
  decltype(&mysql_stmt_attr_set) stmt_attr_set;
  // MariaDB Connector/C only (null in a libmysqlclient): what the server
  // offers beyond MySQL's protocol, among it bulk execution.
  decltype(&mariadb_get_infov) get_infov = nullptr;

  // The library the functions came from; kept loaded as long as the table.
  std::shared_ptr<SharedLibrary> library;

  // Resolves every function from `library`. Throws DatabaseError naming the
  // library and the first missing function.
  static std::shared_ptr<const MysqlApi> Resolve(std::shared_ptr<SharedLibrary> library);
};

// Owners of the library's handles: a connection (closed with mysql_close),
// a prepared statement (mysql_stmt_close) and a result or a prepared
// statement's result metadata (mysql_free_result; a streaming result's
// remaining rows are read away).
using MysqlHandle = std::unique_ptr<MYSQL, LibraryDeleter<&MysqlApi::close>>;
using MysqlStatementHandle = std::unique_ptr<MYSQL_STMT, LibraryDeleter<&MysqlApi::stmt_close>>;
using MysqlResult = std::unique_ptr<MYSQL_RES, LibraryDeleter<&MysqlApi::free_result>>;

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_API_H_
