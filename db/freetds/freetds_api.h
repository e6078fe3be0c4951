// The functions of FreeTDS's DB-Library (libsybdb) that the driver calls,
// resolved once from the loaded library into a table of function pointers
// typed from the library's own header (sybdb.h). Only the driver's .cc
// files include this header: sybdb.h defines many short macros.
#ifndef BRIXA_DB_FREETDS_FREETDS_API_H_
#define BRIXA_DB_FREETDS_FREETDS_API_H_

#include <sybfront.h>
#include <sybdb.h>

#include <memory>

namespace brixa {

class SharedLibrary;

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

  // Resolves every function from `library`; throws DatabaseError naming the
  // library and the first missing symbol.
  static std::shared_ptr<const FreeTdsApi> Load(const SharedLibrary& library);
};

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_API_H_
