/*
 * Fills a table of libpq function pointers by looking each one up by its exported name in a
 * library loaded at run time. The lookups run in sequence and the finished table is handed out as
 * shared and read-only, so sessions call libpq through its members rather than by linking to it.
 */
#include "db/postgresql/postgresql_api.h"

#include "db/shared_library.h"

namespace brixa {

std::shared_ptr<const PostgresqlApi> PostgresqlApi::Resolve(
    std::shared_ptr<SharedLibrary> library) {
  auto api = std::make_shared<PostgresqlApi>();
  // Dereferenced unchecked, so the caller must pass a non-null library.
  const SharedLibrary& lib = *library;
  // Each lookup pairs a member with a name string. The member's type comes from libpq-fe.h, but
  // the compiler cannot check the string against it, so both must be changed together.
  lib.Resolve(api->connectdb_params, "PQconnectdbParams");
  lib.Resolve(api->finish, "PQfinish");
  lib.Resolve(api->status, "PQstatus");
  lib.Resolve(api->error_message, "PQerrorMessage");
  lib.Resolve(api->set_notice_processor, "PQsetNoticeProcessor");
  lib.Resolve(api->transaction_status, "PQtransactionStatus");
  lib.Resolve(api->exec, "PQexec");
  lib.Resolve(api->exec_params, "PQexecParams");
  lib.Resolve(api->send_query, "PQsendQuery");
  lib.Resolve(api->send_query_params, "PQsendQueryParams");
  lib.Resolve(api->set_single_row_mode, "PQsetSingleRowMode");
  lib.Resolve(api->get_result, "PQgetResult");
  lib.Resolve(api->result_status, "PQresultStatus");
  lib.Resolve(api->result_error_field, "PQresultErrorField");
  lib.Resolve(api->result_error_message, "PQresultErrorMessage");
  lib.Resolve(api->clear, "PQclear");
  lib.Resolve(api->ntuples, "PQntuples");
  lib.Resolve(api->nfields, "PQnfields");
  lib.Resolve(api->fname, "PQfname");
  lib.Resolve(api->ftype, "PQftype");
  lib.Resolve(api->fmod, "PQfmod");
  lib.Resolve(api->getvalue, "PQgetvalue");
  lib.Resolve(api->getlength, "PQgetlength");
  lib.Resolve(api->getisnull, "PQgetisnull");
  lib.Resolve(api->cmd_tuples, "PQcmdTuples");
  lib.Resolve(api->get_cancel, "PQgetCancel");
  lib.Resolve(api->cancel, "PQcancel");
  lib.Resolve(api->free_cancel, "PQfreeCancel");
  lib.Resolve(api->get_copy_data, "PQgetCopyData");
  lib.Resolve(api->put_copy_data, "PQputCopyData");
  lib.Resolve(api->put_copy_end, "PQputCopyEnd");
  lib.Resolve(api->freemem, "PQfreemem");
  lib.Resolve(api->escape_literal, "PQescapeLiteral");
  api->library = std::move(library);
  // Returned only after every lookup: a throw on the way destroys the partly filled table.
  return api;
}

}  // namespace brixa
