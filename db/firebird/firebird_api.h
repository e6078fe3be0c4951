// The functions of the Firebird client library (the classic ISC API of
// libfbclient) that the driver uses, resolved once from the library loaded
// at run time, and the owners of the library's handles. The function types
// come from the library's own header.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_API_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_API_H_

#include <ibase.h>

#include <memory>

namespace brixa {

class SharedLibrary;

struct FirebirdApi {
  decltype(&isc_attach_database) attach_database;
  decltype(&isc_detach_database) detach_database;
  decltype(&isc_drop_database) drop_database;
  decltype(&isc_start_transaction) start_transaction;
  decltype(&isc_commit_transaction) commit_transaction;
  decltype(&isc_rollback_transaction) rollback_transaction;
  decltype(&isc_dsql_allocate_statement) dsql_allocate_statement;
  decltype(&isc_dsql_prepare) dsql_prepare;
  decltype(&isc_dsql_describe) dsql_describe;
  decltype(&isc_dsql_describe_bind) dsql_describe_bind;
  decltype(&isc_dsql_execute) dsql_execute;
  decltype(&isc_dsql_execute2) dsql_execute2;
  decltype(&isc_dsql_execute_immediate) dsql_execute_immediate;
  decltype(&isc_dsql_fetch) dsql_fetch;
  decltype(&isc_dsql_free_statement) dsql_free_statement;
  decltype(&isc_dsql_sql_info) dsql_sql_info;
  decltype(&isc_open_blob2) open_blob2;
  decltype(&isc_create_blob2) create_blob2;
  decltype(&isc_get_segment) get_segment;
  decltype(&isc_put_segment) put_segment;
  decltype(&isc_close_blob) close_blob;
  decltype(&isc_cancel_blob) cancel_blob;
  decltype(&isc_vax_integer) vax_integer;
  decltype(&isc_sqlcode) sqlcode;
  decltype(&fb_interpret) interpret;

  // The library the functions came from; kept loaded as long as the table.
  std::shared_ptr<SharedLibrary> library;

  // Resolves every function from `library`, which the table then keeps
  // loaded (and a loaded library stays mapped for the process's life: the
  // client starts threads and loads plugins, the embedded engine among
  // them). Throws DatabaseError naming the library and the missing function.
  static std::shared_ptr<const FirebirdApi> Resolve(std::shared_ptr<SharedLibrary> library);
};

// Firebird's handles are values that the client library writes into a
// variable of the caller, 0 standing for none. Each lives in a cell of its
// own, owned by a unique_ptr whose deleter releases the handle (when there
// is one) and the cell; get() is the address the library's functions take.
struct FirebirdDetacher {  // an attachment: detached
  const FirebirdApi* api;
  void operator()(isc_db_handle* handle) const;
};
struct FirebirdRollback {  // a transaction: rolled back
  const FirebirdApi* api;
  void operator()(isc_tr_handle* handle) const;
};
struct FirebirdStatementDropper {  // a statement: freed with DSQL_drop
  const FirebirdApi* api;
  void operator()(isc_stmt_handle* handle) const;
};
struct FirebirdBlobCanceller {  // a BLOB: cancelled (closing it is the caller's)
  const FirebirdApi* api;
  void operator()(isc_blob_handle* handle) const;
};
using FirebirdAttachmentHandle = std::unique_ptr<isc_db_handle, FirebirdDetacher>;
using FirebirdTransactionHandle = std::unique_ptr<isc_tr_handle, FirebirdRollback>;
using FirebirdStatementHandle = std::unique_ptr<isc_stmt_handle, FirebirdStatementDropper>;
using FirebirdBlobHandle = std::unique_ptr<isc_blob_handle, FirebirdBlobCanceller>;

// An empty cell of one of the handle types above.
template <typename Handle>
Handle NewFirebirdHandle(const FirebirdApi& api) {
  return Handle(new typename Handle::element_type(0), typename Handle::deleter_type{&api});
}

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_API_H_
