// The functions of the PostgreSQL client library (libpq) that the driver
// uses, resolved once from the library loaded at run time, and the owners
// of the library's handles. The function types come from the library's own
// header, so a mismatch between the table and libpq-fe.h does not compile.
#ifndef BRIXA_DB_POSTGRESQL_POSTGRESQL_API_H_
#define BRIXA_DB_POSTGRESQL_POSTGRESQL_API_H_

#include <libpq-fe.h>

#include <memory>

#include "db/shared_library.h"

namespace brixa {

struct PostgresqlApi {
  decltype(&PQconnectdbParams) connectdb_params;
  decltype(&PQfinish) finish;
  decltype(&PQstatus) status;
  decltype(&PQerrorMessage) error_message;
  decltype(&PQsetNoticeProcessor) set_notice_processor;
  decltype(&PQtransactionStatus) transaction_status;
  decltype(&PQexec) exec;
  decltype(&PQexecParams) exec_params;
  decltype(&PQsendQuery) send_query;
  decltype(&PQsendQueryParams) send_query_params;
  decltype(&PQsetSingleRowMode) set_single_row_mode;
  decltype(&PQgetResult) get_result;
  decltype(&PQresultStatus) result_status;
  decltype(&PQresultErrorField) result_error_field;
  decltype(&PQresultErrorMessage) result_error_message;
  decltype(&PQclear) clear;
  decltype(&PQntuples) ntuples;
  decltype(&PQnfields) nfields;
  decltype(&PQfname) fname;
  decltype(&PQftype) ftype;
  decltype(&PQfmod) fmod;
  decltype(&PQgetvalue) getvalue;
  decltype(&PQgetlength) getlength;
  decltype(&PQgetisnull) getisnull;
  decltype(&PQcmdTuples) cmd_tuples;
  decltype(&PQgetCancel) get_cancel;
  decltype(&PQcancel) cancel;
  decltype(&PQfreeCancel) free_cancel;
  decltype(&PQgetCopyData) get_copy_data;
  decltype(&PQputCopyData) put_copy_data;
  decltype(&PQputCopyEnd) put_copy_end;
  decltype(&PQfreemem) freemem;
  decltype(&PQescapeLiteral) escape_literal;

  // The library the functions came from; kept loaded as long as the table.
  std::shared_ptr<SharedLibrary> library;

  // Resolves every function from `library`. Throws DatabaseError naming the
  // library and the first missing function.
  static std::shared_ptr<const PostgresqlApi> Resolve(std::shared_ptr<SharedLibrary> library);
};

// Owners of the library's handles: a connection (closed with PQfinish), a
// result (PQclear), a cancel request (PQfreeCancel) and a row of COPY
// output (PQfreemem).
using PostgresqlConnection = std::unique_ptr<PGconn, LibraryDeleter<&PostgresqlApi::finish>>;
using PostgresqlResult = std::unique_ptr<PGresult, LibraryDeleter<&PostgresqlApi::clear>>;
using PostgresqlCancel = std::unique_ptr<PGcancel, LibraryDeleter<&PostgresqlApi::free_cancel>>;
// A row of COPY output (PQfreemem).
using PostgresqlCopyRow = std::unique_ptr<char, LibraryDeleter<&PostgresqlApi::freemem>>;

}  // namespace brixa

#endif  // BRIXA_DB_POSTGRESQL_POSTGRESQL_API_H_
