/*
 * Fills the table of SQLite functions from a library already loaded and ties that library's life
 * to the table. Each lookup throws when its function is missing, so a caller gets a complete table
 * or none. Handles and sessions then call SQLite through these pointers instead of linking to it.
 */
#include "db/sqlite/sqlite_api.h"

#include "db/shared_library.h"

namespace brixa {

std::shared_ptr<const SqliteApi> SqliteApi::Resolve(std::shared_ptr<SharedLibrary> library) {
  auto api = std::make_shared<SqliteApi>();
  const SharedLibrary& lib = *library;
  // The symbol is plain text and Resolve casts its address to the field's type, so the compiler
  // cannot notice a name paired with the wrong field. A field added to the struct needs its own
  // line here, or it stays null.
  lib.Resolve(api->open_v2, "sqlite3_open_v2");
  lib.Resolve(api->close_v2, "sqlite3_close_v2");
  lib.Resolve(api->errmsg, "sqlite3_errmsg");
  lib.Resolve(api->errstr, "sqlite3_errstr");
  lib.Resolve(api->extended_errcode, "sqlite3_extended_errcode");
  lib.Resolve(api->busy_timeout, "sqlite3_busy_timeout");
  lib.Resolve(api->exec, "sqlite3_exec");
  lib.Resolve(api->free, "sqlite3_free");
  // A later addition to SQLite than most of its neighbours; an older library without it is refused
  // here.
  lib.Resolve(api->changes64, "sqlite3_changes64");
  lib.Resolve(api->prepare_v2, "sqlite3_prepare_v2");
  lib.Resolve(api->step, "sqlite3_step");
  lib.Resolve(api->reset, "sqlite3_reset");
  lib.Resolve(api->finalize, "sqlite3_finalize");
  lib.Resolve(api->clear_bindings, "sqlite3_clear_bindings");
  lib.Resolve(api->bind_parameter_count, "sqlite3_bind_parameter_count");
  lib.Resolve(api->bind_parameter_index, "sqlite3_bind_parameter_index");
  lib.Resolve(api->bind_null, "sqlite3_bind_null");
  lib.Resolve(api->bind_int64, "sqlite3_bind_int64");
  lib.Resolve(api->bind_double, "sqlite3_bind_double");
  lib.Resolve(api->bind_text, "sqlite3_bind_text");
  lib.Resolve(api->bind_blob, "sqlite3_bind_blob");
  lib.Resolve(api->blob_open, "sqlite3_blob_open");
  lib.Resolve(api->blob_bytes, "sqlite3_blob_bytes");
  lib.Resolve(api->blob_write, "sqlite3_blob_write");
  lib.Resolve(api->blob_close, "sqlite3_blob_close");
  lib.Resolve(api->limit, "sqlite3_limit");
  lib.Resolve(api->column_count, "sqlite3_column_count");
  lib.Resolve(api->column_name, "sqlite3_column_name");
  lib.Resolve(api->column_decltype, "sqlite3_column_decltype");
  lib.Resolve(api->column_type, "sqlite3_column_type");
  lib.Resolve(api->column_int64, "sqlite3_column_int64");
  lib.Resolve(api->column_double, "sqlite3_column_double");
  lib.Resolve(api->column_text, "sqlite3_column_text");
  lib.Resolve(api->column_blob, "sqlite3_column_blob");
  lib.Resolve(api->column_bytes, "sqlite3_column_bytes");
  lib.Resolve(api->backup_init, "sqlite3_backup_init");
  lib.Resolve(api->backup_step, "sqlite3_backup_step");
  lib.Resolve(api->backup_finish, "sqlite3_backup_finish");
  lib.Resolve(api->backup_remaining, "sqlite3_backup_remaining");
  lib.Resolve(api->backup_pagecount, "sqlite3_backup_pagecount");
  lib.Resolve(api->interrupt, "sqlite3_interrupt");
  lib.Resolve(api->config, "sqlite3_config");
  // Only possible before the library initialises, i.e. before its first
  // connection; later (the library already in use) it changes nothing.
  api->config(SQLITE_CONFIG_MEMSTATUS, 0);
  // Moved last because `lib` refers to the object that `library` owns; from here on the table's
  // own pointer keeps the code behind the functions mapped.
  api->library = std::move(library);
  return api;
}

}  // namespace brixa
