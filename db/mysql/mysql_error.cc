#include "db/mysql/mysql_error.h"

#include "db/mysql/mysql_api.h"
#include "util/error.h"

namespace brixa {

std::string MysqlErrorMessage(unsigned int code, const char* sqlstate, const char* text) {
  std::string message = "MySQL error " + std::to_string(code);
  // "00000" is the library's state when the error came from the client side
  // without a state of its own ("HY000" is kept: the server sends it).
  if (sqlstate != nullptr && *sqlstate != '\0' && std::string(sqlstate) != "00000") {
    message += " (" + std::string(sqlstate) + ")";
  }
  message += ": ";
  message += (text != nullptr && *text != '\0') ? text : "unknown error";
  return message;
}

void ThrowMysqlError(const MysqlApi& api, MYSQL* handle) {
  throw DatabaseError(
      MysqlErrorMessage(api.error_number(handle), api.sqlstate(handle), api.error(handle)));
}

void ThrowMysqlStatementError(const MysqlApi& api, MYSQL_STMT* statement) {
  throw DatabaseError(MysqlErrorMessage(api.stmt_errno(statement), api.stmt_sqlstate(statement),
                                        api.stmt_error(statement)));
}

}  // namespace brixa
