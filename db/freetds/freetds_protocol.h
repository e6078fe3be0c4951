// Which TDS version a driver protocol name asks for. SQL Server speaks TDS
// 7.x, Sybase TDS 5.0; the names are those of the connection's protocol
// setting, compared without regard to case, first match wins:
//   "FreeTDS_MsSQL>=2005", "mssql*", "OleDB*"   -> 7.4
//   "FreeTDS_MsSQL-2000"                       -> 7.1
//   "FreeTDS_MsSQL-7.0"                        -> 7.0
//   "FreeTDS_Sybase*", "sybase*"               -> 5.0
//   any other "FreeTDS*"                       -> 7.4
// The connection property "TDSVersion" ("5.0", "7.0" ... "7.4") overrides it.
#ifndef BRIXA_DB_FREETDS_FREETDS_PROTOCOL_H_
#define BRIXA_DB_FREETDS_FREETDS_PROTOCOL_H_

#include <string>

namespace brixa {

// The values of DB-Library's DBVERSION_* constants.
enum class TdsVersion { kTds50 = 2, kTds70 = 4, kTds71 = 5, kTds72 = 6, kTds73 = 7, kTds74 = 8 };

TdsVersion TdsVersionForProtocol(const std::string& protocol);

// The version named by a text such as "7.3"; false when it names none.
bool ParseTdsVersion(const std::string& text, TdsVersion* version);

// "5.0", "7.0" ... "7.4".
const char* TdsVersionText(TdsVersion version);

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_PROTOCOL_H_
