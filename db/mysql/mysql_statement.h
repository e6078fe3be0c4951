// The MySQL/MariaDB driver's statements and cursors. Parameters ("?") are
// bound through the prepared-statement API, never pasted into the text: a
// statement with parameters is a server-side prepared statement (binary
// protocol). One without is sent as text when it is executed; when it is
// opened for rows it is prepared as well, since the text protocol shows
// FLOAT values with six digits only (a statement the server cannot prepare
// is still read through the text protocol).
//
// Cursors fetch row by row without storing the result: one row is held at
// a time, unless another command needs the connection while rows remain
// (mysql_session.h); then the remaining rows wait in memory.
#ifndef BRIXA_DB_MYSQL_MYSQL_STATEMENT_H_
#define BRIXA_DB_MYSQL_MYSQL_STATEMENT_H_

#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/mysql/mysql_session.h"

namespace brixa {

class MysqlPreparedStatement;

class MysqlStatement final : public Statement {
 public:
  // Prepares `sql` with `parameter_count` parameters on `link` (on the
  // server when it has parameters). Throws DatabaseError.
  MysqlStatement(std::shared_ptr<MysqlLink> link, std::string sql, int parameter_count);
  ~MysqlStatement() override;

  int ParameterCount() const override { return static_cast<int>(parameters_.size()); }
  void Bind(int index, const Value& value) override;
  int64_t Execute() override;
  std::unique_ptr<Cursor> Open() override;

 private:
  // A bound value, kept in memory of its own.
  struct Parameter {
    enum_field_types type = MYSQL_TYPE_NULL;
    long long integer = 0;
    double real = 0;
    std::string bytes;
    MYSQL_TIME time{};
    unsigned long length = 0;
  };

  // Binds the parameters and runs the prepared statement.
  void ExecutePrepared();

  std::shared_ptr<MysqlLink> link_;
  std::string sql_;
  std::shared_ptr<MysqlPreparedStatement> prepared_;  // null without parameters until opened
  std::vector<Parameter> parameters_;
};

}  // namespace brixa

#endif  // BRIXA_DB_MYSQL_MYSQL_STATEMENT_H_
