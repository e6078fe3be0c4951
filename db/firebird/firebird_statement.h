// The Firebird driver's statements and cursors: statements with "?"
// parameters bound through an input XSQLDA (their values put in the form
// they are sent in by firebird_types, BLOB values written as BLOBs first),
// and cursors that fetch row by row (the client buffers a bounded batch)
// and read BLOB values, whose handles they own.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_STATEMENT_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_STATEMENT_H_

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/firebird/firebird_session.h"
#include "db/firebird/firebird_types.h"

namespace brixa {

class FirebirdStatement final : public Statement {
 public:
  // Prepares `sql` on `attachment`. Throws DatabaseError.
  FirebirdStatement(std::shared_ptr<FirebirdAttachment> attachment, const std::string& sql);

  int ParameterCount() const override { return input_.count(); }
  void Bind(int index, const Value& value) override;
  int64_t Execute() override;
  std::unique_ptr<Cursor> Open() override;

  // Like Bind, except that a text or byte value is not copied: its memory
  // must stay until the statement has run (a table writer's row batch, so
  // that a large value is not held twice).
  void BindInPlace(int index, const Value& value);
  // The value bound to parameter `index` (0-based, in range), viewing the
  // statement's own copy when Bind made one.
  const Value& Bound(int index) const { return parameters_[static_cast<size_t>(index)].value; }
  // The parameters as the server described them.
  const std::vector<FirebirdParameterType>& parameter_types() const { return parameter_types_; }
  // Runs a statement that is no SELECT without asking how many rows it
  // changed (a round trip less), in the write transaction when one is
  // open; the row of a RETURNING clause (or the one row of an EXECUTE
  // BLOCK that suspends once) is left in output(). Throws
  // DatabaseError.
  void Run();

  FirebirdAttachment& attachment() { return *attachment_; }
  const FirebirdApi& api() const { return attachment_->api(); }
  isc_stmt_handle* handle() { return handle_.get(); }
  FirebirdSqlda& output() { return output_; }
  const std::string& sql() const { return sql_; }
  const std::vector<ColumnInfo>& columns() const { return columns_; }
  void CursorClosed() { cursor_open_ = false; }

 private:
  // What a bound parameter holds; text-like values own their bytes.
  struct Parameter {
    Value value;
    std::string storage;
  };

  bool IsSelect() const {
    return type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd;
  }
  void Describe();
  int StatementType();
  int64_t RecordsAffected();
  // Puts every bound value into the input XSQLDA; BLOB values are written
  // in `transaction` first. Throws DatabaseError.
  void EncodeParameters(isc_tr_handle* transaction);
  void EncodeParameter(int index, isc_tr_handle* transaction);

  std::shared_ptr<FirebirdAttachment> attachment_;
  std::string sql_;
  FirebirdStatementHandle handle_;
  int type_ = 0;
  FirebirdSqlda output_;
  FirebirdSqlda input_;
  std::vector<ColumnInfo> columns_;
  std::vector<FirebirdParameterType> parameter_types_;
  std::vector<Parameter> parameters_;
  bool cursor_open_ = false;
};

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_STATEMENT_H_
