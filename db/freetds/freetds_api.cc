/*
 * Fills the table of DB-Library function pointers from a loaded library and ties the library's
 * lifetime to that table. A symbol that can't be found throws part way, so a caller never gets a
 * table with gaps.
 */
#include "db/freetds/freetds_api.h"

#include "db/shared_library.h"

namespace brixa {

std::shared_ptr<const FreeTdsApi> FreeTdsApi::Resolve(std::shared_ptr<SharedLibrary> shared) {
  auto api = std::make_shared<FreeTdsApi>();
  const SharedLibrary& library = *shared;
  library.Resolve(api->dbinit, "dbinit");
  library.Resolve(api->dblogin, "dblogin");
  library.Resolve(api->dbloginfree, "dbloginfree");
  library.Resolve(api->dbsetlname, "dbsetlname");
  library.Resolve(api->dbsetlversion, "dbsetlversion");
  // In sybdb.h dbopen is a macro over tdsdbopen, so the function to look up is tdsdbopen itself.
  library.Resolve(api->tdsdbopen, "tdsdbopen");
  library.Resolve(api->dbclose, "dbclose");
  library.Resolve(api->dbuse, "dbuse");
  library.Resolve(api->dbname, "dbname");
  library.Resolve(api->dbdead, "dbdead");
  library.Resolve(api->dberrhandle, "dberrhandle");
  library.Resolve(api->dbmsghandle, "dbmsghandle");
  library.Resolve(api->dbsetuserdata, "dbsetuserdata");
  library.Resolve(api->dbgetuserdata, "dbgetuserdata");
  library.Resolve(api->dbcmd, "dbcmd");
  library.Resolve(api->dbsqlexec, "dbsqlexec");
  library.Resolve(api->dbsqlok, "dbsqlok");
  library.Resolve(api->dbresults, "dbresults");
  library.Resolve(api->dbnextrow, "dbnextrow");
  library.Resolve(api->dbcancel, "dbcancel");
  library.Resolve(api->dbcount, "dbcount");
  library.Resolve(api->dbnumcols, "dbnumcols");
  library.Resolve(api->dbcolname, "dbcolname");
  library.Resolve(api->dbcoltype, "dbcoltype");
  library.Resolve(api->dbcollen, "dbcollen");
  library.Resolve(api->dbdata, "dbdata");
  library.Resolve(api->dbdatlen, "dbdatlen");
  library.Resolve(api->dbconvert, "dbconvert");
  library.Resolve(api->dbrpcinit, "dbrpcinit");
  library.Resolve(api->dbrpcparam, "dbrpcparam");
  library.Resolve(api->dbrpcsend, "dbrpcsend");
  // The pointers are valid only while the library is loaded, so the table takes over the
  // reference. `library` above stays usable, as moving the pointer doesn't move the object.
  api->library = std::move(shared);
  return api;
}

}  // namespace brixa
