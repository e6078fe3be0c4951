// Statements and cursors of a FreeTDS session (see freetds_session.h for
// how DB-Library runs commands). A statement without parameters is sent as
// a language batch; one with parameters as an RPC call of sp_executesql
// whose parameters carry the values with their types:
//   integer -> int (bigint beyond 32 bits)   float -> float
//   text, decimal -> nvarchar(4000); longer as ntext declared nvarchar(max)
//     (ntext before TDS 7.2; varchar(255) or text on Sybase)
//   bytes -> varbinary(8000); longer as image declared varbinary(max)
//     (image before TDS 7.2; varbinary(255) or image on Sybase)
//   date-time -> text "YYYY-MM-DDTHH:MM:SS.mmm" declared datetime2(3)
//     (datetime before TDS 7.3)
//   NULL -> nvarchar(1) NULL, or (BindNullAs) NULL of the type a value of
//     another kind would have, sent in that type
// DB-Library sends a variable-length value of length 0 as NULL, so an empty
// text parameter arrives as NULL.
#ifndef BRIXA_DB_FREETDS_FREETDS_STATEMENT_H_
#define BRIXA_DB_FREETDS_FREETDS_STATEMENT_H_

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"

namespace brixa {

class FreeTdsSession;

class FreeTdsCursor final : public Cursor {
 public:
  // Takes the result that dbresults has just made current on `session`.
  explicit FreeTdsCursor(FreeTdsSession& session);
  // An exhausted cursor without columns (the command returned no rows).
  FreeTdsCursor() = default;
  ~FreeTdsCursor() override;
  FreeTdsCursor(const FreeTdsCursor&) = delete;
  FreeTdsCursor& operator=(const FreeTdsCursor&) = delete;

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  bool Fetch() override;
  Value Get(int index) override;

  // The dbcoltype of column `index` (0-based).
  int ClientType(int index) const { return client_types_[static_cast<size_t>(index)]; }

  // The session started another command: the rest of the result is gone.
  void Abandon();

 private:
  void Finish();

  FreeTdsSession* session_ = nullptr;
  std::vector<ColumnInfo> columns_;
  std::vector<int> client_types_;
  std::vector<std::string> buffers_;
  bool done_ = true;
  bool abandoned_ = false;
  bool on_row_ = false;
};

class FreeTdsStatement final : public Statement {
 public:
  FreeTdsStatement(FreeTdsSession& session, std::string sql, std::vector<std::string> names);

  int ParameterCount() const override { return static_cast<int>(names_.size()); }
  void Bind(int index, const Value& value) override;
  // Binds NULL declared and sent as a value of `kind` (not kNull) is: where
  // the server unites the types of several values, as the rows of one
  // VALUES list, a NULL must not turn the others into nvarchar.
  void BindNullAs(int index, Value::Kind kind);
  int64_t Execute() override;
  std::unique_ptr<Cursor> Open() override;

  // The parameter definitions sent to sp_executesql for the bound values,
  // such as "@Like1 nvarchar(4000), @n int"; a name that occurs more than
  // once is one parameter, with the value bound at its first occurrence.
  std::string Definitions() const;

 private:
  struct Parameter {
    Value::Kind kind = Value::Kind::kNull;
    Value::Kind null_as = Value::Kind::kNull;  // a NULL's declared kind
    int64_t integer = 0;
    double real = 0;
    std::string text;  // text, bytes, decimal, or the date-time's text
  };

  // Sends the command; its first result is then ready for dbresults.
  void Send();
  void SendRpc();
  std::string TypeOf(const Parameter& parameter) const;
  // Whether parameter `index` has the name of an earlier one.
  bool RepeatsEarlierName(size_t index) const;

  FreeTdsSession* session_;
  std::string sql_;
  std::vector<std::string> names_;
  std::vector<Parameter> parameters_;
  std::vector<bool> repeats_;  // whether name i repeats an earlier one
};

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_STATEMENT_H_
