// The FreeTDS driver's factory: SQL Server (TDS 7.x) and Sybase (TDS 5.0)
// through DB-Library (libsybdb.so.5 unless a library location is
// configured). The TDS version comes from the driver protocol name,
// compared without regard to case, first match wins:
//   "FreeTDS_MsSQL>=2005", "mssql*", "OleDB*"   -> 7.4
//   "FreeTDS_MsSQL-2000"                       -> 7.1
//   "FreeTDS_MsSQL-7.0"                        -> 7.0
//   "FreeTDS_Sybase*", "sybase*"               -> 5.0
//   any other                                  -> 7.4
// The connection property "TDSVersion" ("5.0", "7.0" ... "7.4") overrides it.
#ifndef BRIXA_DB_FREETDS_FREETDS_BACKEND_H_
#define BRIXA_DB_FREETDS_FREETDS_BACKEND_H_

#include <memory>
#include <string>

#include "db/backend.h"

namespace brixa {

std::unique_ptr<Backend> MakeFreeTdsBackend(const std::string& protocol);

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_BACKEND_H_
