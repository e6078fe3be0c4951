// The functions of the SQLite client library that the program uses,
// resolved once from the library loaded at run time, and the owners of the
// library's handles. The function types come from the library's own header.
#ifndef BRIXA_DB_SQLITE_SQLITE_API_H_
#define BRIXA_DB_SQLITE_SQLITE_API_H_

#include <sqlite3.h>

#include <memory>

#include "db/shared_library.h"

namespace brixa {

struct SqliteApi {
  decltype(&sqlite3_open_v2) open_v2;
  decltype(&sqlite3_close_v2) close_v2;
  decltype(&sqlite3_errmsg) errmsg;
  decltype(&sqlite3_errstr) errstr;
  decltype(&sqlite3_extended_errcode) extended_errcode;
  decltype(&sqlite3_busy_timeout) busy_timeout;
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_free) free;
  decltype(&sqlite3_changes64) changes64;
  decltype(&sqlite3_prepare_v2) prepare_v2;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_reset) reset;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_clear_bindings) clear_bindings;
  decltype(&sqlite3_bind_parameter_count) bind_parameter_count;
  decltype(&sqlite3_bind_parameter_index) bind_parameter_index;
  decltype(&sqlite3_bind_null) bind_null;
  decltype(&sqlite3_bind_int64) bind_int64;
  decltype(&sqlite3_bind_double) bind_double;
  decltype(&sqlite3_bind_text) bind_text;
  decltype(&sqlite3_bind_blob) bind_blob;
  decltype(&sqlite3_blob_open) blob_open;
  decltype(&sqlite3_blob_bytes) blob_bytes;
  decltype(&sqlite3_blob_write) blob_write;
  decltype(&sqlite3_blob_close) blob_close;
  decltype(&sqlite3_limit) limit;
  decltype(&sqlite3_column_count) column_count;
  decltype(&sqlite3_column_name) column_name;
  decltype(&sqlite3_column_decltype) column_decltype;
  decltype(&sqlite3_column_type) column_type;
  decltype(&sqlite3_column_int64) column_int64;
  decltype(&sqlite3_column_double) column_double;
  decltype(&sqlite3_column_text) column_text;
  decltype(&sqlite3_column_blob) column_blob;
  decltype(&sqlite3_column_bytes) column_bytes;
  decltype(&sqlite3_backup_init) backup_init;
  decltype(&sqlite3_backup_step) backup_step;
  decltype(&sqlite3_backup_finish) backup_finish;
  decltype(&sqlite3_backup_remaining) backup_remaining;
  decltype(&sqlite3_backup_pagecount) backup_pagecount;
  decltype(&sqlite3_interrupt) interrupt;
  decltype(&sqlite3_config) config;

  // The library the functions came from; kept loaded as long as the table.
  std::shared_ptr<SharedLibrary> library;

  // Resolves every function from `library`, which the table then keeps
  // loaded, and turns the library's memory statistics off (nothing reads
  // them, and keeping them takes a process-wide mutex on every allocation).
  // Throws DatabaseError naming the library and the first missing function.
  static std::shared_ptr<const SqliteApi> Resolve(std::shared_ptr<SharedLibrary> library);
};

// Owners of the library's handles: a connection (closed with
// sqlite3_close_v2), a prepared statement (finalized), an online backup
// (finished) and an open BLOB (closed).
using SqliteHandle = std::unique_ptr<sqlite3, LibraryDeleter<&SqliteApi::close_v2>>;
using SqliteStatementHandle = std::unique_ptr<sqlite3_stmt, LibraryDeleter<&SqliteApi::finalize>>;
using SqliteBackupHandle =
    std::unique_ptr<sqlite3_backup, LibraryDeleter<&SqliteApi::backup_finish>>;
using SqliteBlobHandle = std::unique_ptr<sqlite3_blob, LibraryDeleter<&SqliteApi::blob_close>>;

}  // namespace brixa

#endif  // BRIXA_DB_SQLITE_SQLITE_API_H_
