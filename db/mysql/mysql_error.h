// Errors of the MySQL/MariaDB client library turned into DatabaseError, in
// one place: the message keeps the server's error number, its SQLSTATE and
// its text. Passwords never appear in these messages: the client library's
// texts do not contain them and nothing else is added.
#ifndef BRIXA_DB_MYSQL_MYSQL_ERROR_H_
#define BRIXA_DB_MYSQL_MYSQL_ERROR_H_

#include <mysql.h>

#include <string>

namespace brixa {

struct MysqlApi;

// "MySQL error <code> (<sqlstate>): <text>"; the state part is left out when
// `sqlstate` is empty or null.
std::string MysqlErrorMessage(unsigned int code, const char* sqlstate, const char* text);

// Throws DatabaseError with the last error of the connection `handle`.
[[noreturn]] void ThrowMysqlError(const MysqlApi& api, MYSQL* handle);

// Throws DatabaseError with the last error of the statement `statement`.
[[noreturn]] void ThrowMysqlStatementError(const MysqlApi& api, MYSQL_STMT* statement);

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_ERROR_H_
