/*
 * Fills a table of client functions by looking each one up under its exported name, then hands it
 * out as a shared read-only object that also holds the library. The four deleters use such a table
 * to release a handle: they call the library when the cell is not 0 and free the cell either way.
 * They keep the table by plain pointer, so it has to outlive the handles made from it.
 */
#include "db/firebird/firebird_api.h"

#include "db/shared_library.h"

namespace brixa {

std::shared_ptr<const FirebirdApi> FirebirdApi::Resolve(std::shared_ptr<SharedLibrary> library) {
  auto api = std::make_shared<FirebirdApi>();
  const SharedLibrary& lib = *library;
  lib.Resolve(api->attach_database, "isc_attach_database");
  lib.Resolve(api->detach_database, "isc_detach_database");
  lib.Resolve(api->drop_database, "isc_drop_database");
  lib.Resolve(api->start_transaction, "isc_start_transaction");
  lib.Resolve(api->commit_transaction, "isc_commit_transaction");
  lib.Resolve(api->rollback_transaction, "isc_rollback_transaction");
  lib.Resolve(api->dsql_allocate_statement, "isc_dsql_allocate_statement");
  lib.Resolve(api->dsql_prepare, "isc_dsql_prepare");
  lib.Resolve(api->dsql_describe, "isc_dsql_describe");
  lib.Resolve(api->dsql_describe_bind, "isc_dsql_describe_bind");
  lib.Resolve(api->dsql_execute, "isc_dsql_execute");
  lib.Resolve(api->dsql_execute2, "isc_dsql_execute2");
  lib.Resolve(api->dsql_execute_immediate, "isc_dsql_execute_immediate");
  lib.Resolve(api->dsql_fetch, "isc_dsql_fetch");
  lib.Resolve(api->dsql_free_statement, "isc_dsql_free_statement");
  lib.Resolve(api->dsql_sql_info, "isc_dsql_sql_info");
  lib.Resolve(api->open_blob2, "isc_open_blob2");
  lib.Resolve(api->create_blob2, "isc_create_blob2");
  lib.Resolve(api->get_segment, "isc_get_segment");
  lib.Resolve(api->put_segment, "isc_put_segment");
  lib.Resolve(api->close_blob, "isc_close_blob");
  lib.Resolve(api->cancel_blob, "isc_cancel_blob");
  lib.Resolve(api->vax_integer, "isc_vax_integer");
  lib.Resolve(api->sqlcode, "isc_sqlcode");
  lib.Resolve(api->interpret, "fb_interpret");
  api->library = std::move(library);
  return api;
}

void FirebirdDetacher::operator()(isc_db_handle* handle) const {
  ISC_STATUS_ARRAY status;
  // The status is dropped: a deleter may run while an exception unwinds, so it must not throw a
  // second one.
  if (*handle != 0) api->detach_database(status, handle);
  delete handle;
}

void FirebirdRollback::operator()(isc_tr_handle* handle) const {
  ISC_STATUS_ARRAY status;
  if (*handle != 0) api->rollback_transaction(status, handle);
  delete handle;
}

void FirebirdStatementDropper::operator()(isc_stmt_handle* handle) const {
  ISC_STATUS_ARRAY status;
  // DSQL_drop releases the statement itself, where DSQL_close would only close its cursor.
  if (*handle != 0) api->dsql_free_statement(status, handle, DSQL_drop);
  delete handle;
}

void FirebirdBlobCanceller::operator()(isc_blob_handle* handle) const {
  ISC_STATUS_ARRAY status;
  // A successful isc_close_blob sets the handle to 0, so a BLOB closed beforehand is not cancelled
  // here.
  if (*handle != 0) api->cancel_blob(status, handle);
  delete handle;
}

}  // namespace brixa
