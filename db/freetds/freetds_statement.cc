/*
 * Turns a SQL text with bound values into a DB-Library command and hands its rows out one at a
 * time. Binding stores copies of the values in the statement; sending picks a language batch or an
 * RPC call, and opening then steps through the results until one has columns. The cursor built on
 * that result reads straight from the connection, so it registers with the session, which tells it
 * when another command takes the connection over. Errors go through the session's Check, which
 * throws the messages collected since they were last cleared.
 */
#include "db/freetds/freetds_statement.h"

#include <optional>
#include <unordered_set>

#include "db/freetds/freetds_api.h"
#include "db/freetds/freetds_session.h"
#include "db/freetds/freetds_types.h"
#include "util/ascii.h"
#include "util/error.h"

namespace brixa {

// ---------------------------------------------------------------- cursor

FreeTdsCursor::FreeTdsCursor(FreeTdsSession& session) : session_(&session), done_(false) {
  const FreeTdsApi& api = session.api();
  DBPROCESS* process = session.process();
  const int count = api.dbnumcols(process);
  // DB-Library counts columns from 1, the vectors here from 0: column 1 is described by
  // columns_[0] and client_types_[0].
  for (int column = 1; column <= count; ++column) {
    const int client_type = api.dbcoltype(process, column);
    ColumnInfo out;
    const char* name = api.dbcolname(process, column);
    out.name = name != nullptr ? name : "";
    out.type = FreeTdsFieldType(client_type, api.dbcollen(process, column));
    columns_.push_back(std::move(out));
    client_types_.push_back(client_type);
  }
  buffers_.resize(columns_.size());
  session.SetOpenCursor(this);
}

// A finished or abandoned cursor must not cancel: the connection may by now be running a later
// command, whose results dbcancel would discard.
FreeTdsCursor::~FreeTdsCursor() {
  if (session_ == nullptr || done_ || abandoned_) return;
  // Stop the server sending the rest; the connection is usable afterwards.
  session_->api().dbcancel(session_->process());
  session_->ForgetCursor(this);
}

// Leaves the connection alone and just sets flags: Fetch then throws, Get finds no current row,
// and the destructor skips its dbcancel.
void FreeTdsCursor::Abandon() {
  abandoned_ = true;
  on_row_ = false;
}

void FreeTdsCursor::Finish() {
  done_ = true;
  on_row_ = false;
  session_->ForgetCursor(this);
}

bool FreeTdsCursor::Fetch() {
  if (abandoned_) {
    throw DatabaseError("the result was cancelled by a later statement on the same connection");
  }
  if (done_) return false;
  // Messages of earlier calls are dropped, so that the Check after a row reports what came up
  // while this row was read.
  session_->messages().Clear();
  for (;;) {
    const STATUS status = session_->api().dbnextrow(session_->process());
    if (status == REG_ROW) {
      on_row_ = true;
      // Even a row that arrived may come with a reported error; Check throws for that although it
      // is given true.
      session_->Check(true, "reading a row");
      return true;
    }
    if (status == NO_MORE_ROWS) {
      // Finish goes before FinishCommand: if reading the remaining results throws, the cursor is
      // already done and no longer registered with the session.
      Finish();
      session_->FinishCommand();
      return false;
    }
    if (status == FAIL) {
      Finish();
      // Check throws when given false, so the loop does not go round again after a failed read.
      session_->Check(false, "reading a row");
    }
    // A compute row (never asked for): skip it.
  }
}

Value FreeTdsCursor::Get(int index) {
  if (!on_row_) throw DatabaseError("no current row");
  if (index < 0 || index >= static_cast<int>(columns_.size())) {
    throw DatabaseError("column index out of range: " + std::to_string(index));
  }
  const FreeTdsApi& api = session_->api();
  DBPROCESS* process = session_->process();
  const int column = index + 1;
  const BYTE* data = api.dbdata(process, column);
  const DBINT length = api.dbdatlen(process, column);
  // A null pointer from dbdata is the SQL NULL; it must not reach the decoder.
  if (data == nullptr) return Value::Null();
  const auto i = static_cast<size_t>(index);
  const FreeTdsCell cell{client_types_[i], columns_[i].type, data, length};
  std::optional<Value> value = DecodeFreeTdsCell(api, process, cell, &buffers_[i]);
  if (!value) throw DatabaseError("cannot convert column " + columns_[i].name);
  return *value;
}

// ---------------------------------------------------------------- statement

FreeTdsStatement::FreeTdsStatement(FreeTdsSession& session, std::string sql,
                                   std::vector<std::string> names)
    : session_(&session), sql_(std::move(sql)), names_(std::move(names)),
      parameters_(names_.size()), repeats_(names_.size(), false) {
  // Once, by set: a table writer's statement has thousands of parameters.
  std::unordered_set<std::string> seen;
  // insert().second is false for a name already in the set, and names are compared without regard
  // to ASCII case: n, s, N gives false, false, true.
  for (size_t i = 0; i < names_.size(); ++i) repeats_[i] = !seen.insert(AsciiLower(names_[i])).second;
}

void FreeTdsStatement::Bind(int index, const Value& value) {
  if (index < 0 || index >= ParameterCount()) {
    throw DatabaseError("parameter index out of range: " + std::to_string(index));
  }
  Parameter& parameter = parameters_[static_cast<size_t>(index)];
  // Starting from a fresh Parameter clears what an earlier binding left, including the declared
  // kind set by BindNullAs.
  parameter = Parameter();
  parameter.kind = value.kind;
  switch (value.kind) {
    case Value::Kind::kNull: break;
    case Value::Kind::kInteger: parameter.integer = value.integer; break;
    case Value::Kind::kFloat: parameter.real = value.real; break;
    case Value::Kind::kText: case Value::Kind::kBytes: case Value::Kind::kDecimal:
      parameter.text.assign(value.text);
      break;
    case Value::Kind::kDateTime: parameter.text = FreeTdsDateTimeText(value.date_time); break;
  }
}

void FreeTdsStatement::BindNullAs(int index, Value::Kind kind) {
  Bind(index, Value::Null());
  // Set after Bind, which checks the index and resets null_as.
  parameters_[static_cast<size_t>(index)].null_as = kind;
}

std::string FreeTdsStatement::TypeOf(const Parameter& parameter) const {
  const bool typed_null = parameter.kind == Value::Kind::kNull;
  return FreeTdsParameterType(typed_null ? parameter.null_as : parameter.kind, parameter.integer,
                              parameter.text, session_->version());
}

bool FreeTdsStatement::RepeatsEarlierName(size_t index) const { return repeats_[index]; }

// Types follow the values bound at the time of the call. With the names n, s, N bound to 5, "x"
// and 7 under TDS 7.x, the result is "@n int, @s nvarchar(4000)": the third name adds nothing.
std::string FreeTdsStatement::Definitions() const {
  std::string out;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (RepeatsEarlierName(i)) continue;
    if (!out.empty()) out += ", ";
    out += "@" + names_[i] + " " + TypeOf(parameters_[i]);
  }
  return out;
}

void FreeTdsStatement::Send() {
  // Must precede any dbcmd or dbrpcinit, since an open cursor's unread rows would still occupy the
  // connection.
  session_->StartCommand();
  const FreeTdsApi& api = session_->api();
  if (names_.empty()) {
    const bool ok = api.dbcmd(session_->process(), sql_.c_str()) == SUCCEED &&
                    api.dbsqlexec(session_->process()) == SUCCEED;
    session_->Check(ok, "running the statement");
    return;
  }
  SendRpc();
}

void FreeTdsStatement::SendRpc() {
  const FreeTdsApi& api = session_->api();
  DBPROCESS* process = session_->process();
  // Kept in a local variable because the RPC parameter points at its characters until dbrpcsend
  // has run.
  const std::string definitions = Definitions();
  const auto text_parameter = [&](const char* name, const std::string& text) {
    return api.dbrpcparam(process, name, 0, FreeTdsRpcTextType(text, session_->version()), -1, static_cast<DBINT>(text.size()),
                          reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))) == SUCCEED;
  };
  bool ok = api.dbrpcinit(process, "sp_executesql", 0) == SUCCEED &&
            text_parameter("@stmt", sql_) && text_parameter("@params", definitions);
  // The values must stay where they are until dbrpcsend has sent them.
  std::vector<DBINT> ints(names_.size());
  // Sized in full before the loop: a vector growing later would move values whose addresses
  // dbrpcparam already holds.
  std::vector<DBBIGINT> bigints(names_.size());
  std::vector<DBFLT8> floats(names_.size());
  for (size_t i = 0; ok && i < names_.size(); ++i) {
    // "@name" twice in the text is one parameter: its first value counts.
    if (RepeatsEarlierName(i)) continue;
    Parameter& parameter = parameters_[i];
    const std::string name = "@" + names_[i];
    BYTE* data = nullptr;
    int type = FreeTdsRpcTextType(std::string(), session_->version());
    // A length of 0 together with a null data pointer is how DB-Library is told to send NULL; the
    // kNull case leaves both as they are.
    DBINT length = 0;
    switch (parameter.kind) {
      case Value::Kind::kNull:
        // Declared as its kind's values are, and sent in their DB-Library type.
        if (parameter.null_as == Value::Kind::kInteger) type = SYBINT4;
        if (parameter.null_as == Value::Kind::kFloat) type = SYBFLT8;
        if (parameter.null_as == Value::Kind::kBytes) type = SYBVARBINARY;
        break;
      case Value::Kind::kInteger:
        // Asking TypeOf keeps the sent type equal to the one in the definitions: 5 goes as int in
        // SYBINT4, 5000000000 as bigint in SYBINT8.
        if (TypeOf(parameter) == "int") {
          ints[i] = static_cast<DBINT>(parameter.integer);
          type = SYBINT4;
          data = reinterpret_cast<BYTE*>(&ints[i]);
        } else {
          bigints[i] = parameter.integer;
          type = SYBINT8;
          data = reinterpret_cast<BYTE*>(&bigints[i]);
        }
        // For fixed-length types -1 means that the type itself gives the length; 0 would send
        // NULL.
        length = -1;
        break;
      case Value::Kind::kFloat:
        floats[i] = parameter.real;
        type = SYBFLT8;
        data = reinterpret_cast<BYTE*>(&floats[i]);
        length = -1;
        break;
      case Value::Kind::kBytes:
        type = parameter.text.size() <= FreeTdsMaxBinary(session_->version()) ? SYBVARBINARY : SYBIMAGE;
        // Bytes share the pointer and length steps below; the check on the kind there keeps the
        // binary type just chosen from being replaced by a text type.
        [[fallthrough]];
      case Value::Kind::kText: case Value::Kind::kDecimal: case Value::Kind::kDateTime:
        if (parameter.kind != Value::Kind::kBytes) type = FreeTdsRpcTextType(parameter.text, session_->version());
        data = reinterpret_cast<BYTE*>(parameter.text.data());
        length = static_cast<DBINT>(parameter.text.size());
        if (length == 0) data = nullptr;
        break;
    }
    ok = api.dbrpcparam(process, name.c_str(), 0, type, -1, length, data) == SUCCEED;
  }
  // dbrpcsend sends the call and dbsqlok waits for the server's answer, after which dbresults may
  // be called. The && chain stops at the first failure, and the one Check below reports it.
  ok = ok && api.dbrpcsend(process) == SUCCEED && api.dbsqlok(process) == SUCCEED;
  session_->Check(ok, "running the statement");
}

int64_t FreeTdsStatement::Execute() {
  Send();
  return session_->FinishCommand();
}

// Results without columns, such as that of an INSERT ahead of a SELECT in the same text, are
// passed over. The first with columns becomes the cursor; any after it are read off by
// FinishCommand once its rows run out.
std::unique_ptr<Cursor> FreeTdsStatement::Open() {
  Send();
  const FreeTdsApi& api = session_->api();
  for (;;) {
    const RETCODE status = api.dbresults(session_->process());
    if (status == NO_MORE_RESULTS) {
      session_->Check(true, "reading the result");
      // This cursor has no session and starts out done: Fetch returns false at once and the
      // destructor does nothing.
      return std::make_unique<FreeTdsCursor>();
    }
    session_->Check(status == SUCCEED, "reading the result");
    if (api.dbnumcols(session_->process()) > 0) return std::make_unique<FreeTdsCursor>(*session_);
  }
}

}  // namespace brixa
