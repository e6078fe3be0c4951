// The Firebird driver's statements and cursors: statements with "?"
// parameters bound through an input XSQLDA, and cursors that fetch row by
// row (the client buffers a bounded batch). An XSQLDA, the classic API's
// description of a statement's columns or parameters, is owned together
// with the data and NULL-indicator buffers its variables point to.
#ifndef BRIXA_DB_FIREBIRD_FIREBIRD_STATEMENT_H_
#define BRIXA_DB_FIREBIRD_FIREBIRD_STATEMENT_H_

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/firebird/firebird_session.h"

namespace brixa {

class FirebirdSqlda {
 public:
  // An XSQLDA with room for `capacity` variables (at least one).
  explicit FirebirdSqlda(int capacity = 1);

  XSQLDA* get() { return reinterpret_cast<XSQLDA*>(memory_.get()); }
  const XSQLDA* get() const { return reinterpret_cast<const XSQLDA*>(memory_.get()); }
  int capacity() const { return get()->sqln; }
  // The number of variables the statement has (after a describe).
  int count() const { return get()->sqld; }
  XSQLVAR& var(int index) { return get()->sqlvar[index]; }
  const XSQLVAR& var(int index) const { return get()->sqlvar[index]; }

  // Points every variable at a data buffer of its described size (VARCHAR
  // with its length word) and at a NULL indicator, for fetching.
  void AllocateBuffers();

  // Gives variable `index` a data buffer of at least `bytes` bytes, aligned
  // for any scalar, and returns it.
  char* Buffer(int index, size_t bytes);
  // The NULL indicator of variable `index`.
  short* Indicator(int index) { return &indicators_[static_cast<size_t>(index)]; }

 private:
  std::unique_ptr<char[]> memory_;
  std::vector<std::vector<int64_t>> buffers_;
  std::vector<short> indicators_;
};

class FirebirdStatement final : public Statement {
 public:
  // Prepares `sql` on `attachment`. Throws DatabaseError.
  FirebirdStatement(std::shared_ptr<FirebirdAttachment> attachment, const std::string& sql);

  int ParameterCount() const override { return input_.count(); }
  void Bind(int index, const Value& value) override;
  int64_t Execute() override;
  std::unique_ptr<Cursor> Open() override;

  FirebirdAttachment& attachment() { return *attachment_; }
  const FirebirdApi& api() const { return attachment_->api(); }
  isc_stmt_handle* handle() { return handle_.get(); }
  FirebirdSqlda& output() { return output_; }
  const std::vector<ColumnInfo>& columns() const { return columns_; }
  void CursorClosed() { cursor_open_ = false; }

 private:
  // What a bound parameter holds; text-like values own their bytes.
  struct Parameter {
    Value value;
    std::string storage;
  };

  // The description that isc_dsql_describe_bind gave a parameter; binding
  // changes the XSQLVAR to the form the value is sent in.
  struct ParameterType {
    short sqltype;
    short subtype;
    short scale;
    short length;
  };

  bool IsSelect() const {
    return type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd;
  }
  void Describe();
  int StatementType();
  int64_t RecordsAffected();
  void EncodeParameters(isc_tr_handle* transaction);
  void EncodeParameter(int index, isc_tr_handle* transaction);

  std::shared_ptr<FirebirdAttachment> attachment_;
  std::string sql_;
  FirebirdStatementHandle handle_;
  int type_ = 0;
  FirebirdSqlda output_;
  FirebirdSqlda input_;
  std::vector<ColumnInfo> columns_;
  std::vector<ParameterType> parameter_types_;
  std::vector<Parameter> parameters_;
  bool cursor_open_ = false;
};

}  // namespace brixa

#endif  // BRIXA_DB_FIREBIRD_FIREBIRD_STATEMENT_H_
