// The functions of FreeTDS's DB-Library (libsybdb) that the driver calls,
// resolved once from the loaded library into a table of function pointers
// typed from the library's own header (sybdb.h), and the owners of the
// library's handles. Only the files of db/freetds/ and their tests include
// this header, and freetds_backend.h does not: sybdb.h defines many short
// macros.
#ifndef BRIXA_DB_FREETDS_FREETDS_API_H_
#define BRIXA_DB_FREETDS_FREETDS_API_H_

#include <sybfront.h>
#include <sybdb.h>

#include <memory>

#include "db/shared_library.h"

namespace brixa {

struct FreeTdsApi {
  decltype(&::dbinit) dbinit;
  decltype(&::dblogin) dblogin;
  decltype(&::dbloginfree) dbloginfree;
  decltype(&::dbsetlname) dbsetlname;
  decltype(&::dbsetlversion) dbsetlversion;
  decltype(&::tdsdbopen) tdsdbopen;
  decltype(&::dbclose) dbclose;
  decltype(&::dbuse) dbuse;
  decltype(&::dbname) dbname;
  decltype(&::dbdead) dbdead;
  decltype(&::dberrhandle) dberrhandle;
  decltype(&::dbmsghandle) dbmsghandle;
  decltype(&::dbsetuserdata) dbsetuserdata;
  decltype(&::dbgetuserdata) dbgetuserdata;
  decltype(&::dbcmd) dbcmd;
  decltype(&::dbsqlexec) dbsqlexec;
  decltype(&::dbsqlok) dbsqlok;
  decltype(&::dbresults) dbresults;
  decltype(&::dbnextrow) dbnextrow;
  decltype(&::dbcancel) dbcancel;
  decltype(&::dbcount) dbcount;
  decltype(&::dbnumcols) dbnumcols;
  decltype(&::dbcolname) dbcolname;
  decltype(&::dbcoltype) dbcoltype;
  decltype(&::dbcollen) dbcollen;
  decltype(&::dbdata) dbdata;
  decltype(&::dbdatlen) dbdatlen;
  decltype(&::dbconvert) dbconvert;
  decltype(&::dbrpcinit) dbrpcinit;
  decltype(&::dbrpcparam) dbrpcparam;
  decltype(&::dbrpcsend) dbrpcsend;

  // The library the functions came from; kept loaded as long as the table.
  std::shared_ptr<SharedLibrary> library;

  // Resolves every function from `library`, which the table then keeps
  // loaded. Throws DatabaseError naming the library and the first missing
  // symbol.
  static std::shared_ptr<const FreeTdsApi> Resolve(std::shared_ptr<SharedLibrary> library);
};

// A login record, freed with dbloginfree.
using FreeTdsLogin = std::unique_ptr<LOGINREC, LibraryDeleter<&FreeTdsApi::dbloginfree>>;

// A connection, closed with dbclose once its user data (the driver's
// message collector) is taken off it.
struct FreeTdsProcessCloser {
  const FreeTdsApi* api;
  void operator()(DBPROCESS* process) const {
    api->dbsetuserdata(process, nullptr);
    api->dbclose(process);
  }
};
using FreeTdsProcess = std::unique_ptr<DBPROCESS, FreeTdsProcessCloser>;

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_API_H_
