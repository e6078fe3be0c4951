#include "db/mysql/mysql_statement.h"

#include <cstring>

#include "db/mysql/mysql_error.h"
#include "util/error.h"

namespace brixa {

MysqlStatement::MysqlStatement(std::shared_ptr<MysqlLink> link, std::string sql,
                               int parameter_count)
    : link_(std::move(link)), sql_(std::move(sql)) {
  if (parameter_count <= 0) return;
  link_->ReleaseStream();
  auto prepared = std::make_shared<MysqlStmtHandle>(link_);
  const MysqlApi& api = link_->api();
  if (api.stmt_prepare(prepared->get(), sql_.data(), sql_.size()) != 0) {
    ThrowMysqlStatementError(api, prepared->get());
  }
  unsigned long count = api.stmt_param_count(prepared->get());
  if (count != static_cast<unsigned long>(parameter_count)) {
    throw DatabaseError("statement has " + std::to_string(count) + " parameters, " +
                        std::to_string(parameter_count) + " expected: " + sql_);
  }
  prepared_ = std::move(prepared);
  parameters_.resize(count);
}

MysqlStatement::~MysqlStatement() = default;

void MysqlStatement::Bind(int index, const Value& value) {
  if (index < 0 || static_cast<size_t>(index) >= parameters_.size()) {
    throw DatabaseError("parameter index " + std::to_string(index) + " out of range");
  }
  Parameter& p = parameters_[index];
  p.bytes.clear();
  switch (value.kind) {
    case Value::Kind::kNull:
      p.type = MYSQL_TYPE_NULL;
      break;
    case Value::Kind::kInteger:
      p.type = MYSQL_TYPE_LONGLONG;
      p.integer = value.integer;
      break;
    case Value::Kind::kFloat:
      p.type = MYSQL_TYPE_DOUBLE;
      p.real = value.real;
      break;
    case Value::Kind::kText:
      p.type = MYSQL_TYPE_STRING;
      p.bytes.assign(value.text);
      break;
    case Value::Kind::kBytes:
      p.type = MYSQL_TYPE_BLOB;
      p.bytes.assign(value.text);
      break;
    case Value::Kind::kDecimal:
      p.type = MYSQL_TYPE_NEWDECIMAL;
      p.bytes.assign(value.text);
      break;
    case Value::Kind::kDateTime: {
      // Local date and time, as DATETIME columns hold them.
      p.type = MYSQL_TYPE_DATETIME;
      std::memset(&p.time, 0, sizeof p.time);
      const DateTime& d = value.date_time;
      p.time.year = static_cast<unsigned int>(d.year);
      p.time.month = static_cast<unsigned int>(d.month);
      p.time.day = static_cast<unsigned int>(d.day);
      p.time.hour = static_cast<unsigned int>(d.hour);
      p.time.minute = static_cast<unsigned int>(d.minute);
      p.time.second = static_cast<unsigned int>(d.second);
      p.time.second_part = static_cast<unsigned long>(d.millisecond) * 1000;
      p.time.time_type = MYSQL_TIMESTAMP_DATETIME;
      break;
    }
  }
  p.length = static_cast<unsigned long>(p.bytes.size());
}

void MysqlStatement::ExecutePrepared() {
  link_->ReleaseStream();
  const MysqlApi& api = link_->api();
  MYSQL_STMT* stmt = prepared_->get();
  std::vector<MYSQL_BIND> binds(parameters_.size());
  for (size_t i = 0; i < parameters_.size(); ++i) {
    Parameter& p = parameters_[i];
    MYSQL_BIND& bind = binds[i];
    std::memset(&bind, 0, sizeof bind);
    bind.buffer_type = p.type;
    switch (p.type) {
      case MYSQL_TYPE_LONGLONG:
        bind.buffer = &p.integer;
        break;
      case MYSQL_TYPE_DOUBLE:
        bind.buffer = &p.real;
        break;
      case MYSQL_TYPE_DATETIME:
        bind.buffer = &p.time;
        break;
      case MYSQL_TYPE_NULL:
        break;
      default:
        bind.buffer = p.bytes.data();
        bind.buffer_length = p.length;
        bind.length = &p.length;
        break;
    }
  }
  if (api.stmt_bind_param(stmt, binds.data()) != 0 || api.stmt_execute(stmt) != 0) {
    ThrowMysqlStatementError(api, stmt);
  }
}

int64_t MysqlStatement::Execute() {
  if (!prepared_) return link_->Execute(sql_);
  ExecutePrepared();
  const MysqlApi& api = link_->api();
  if (api.stmt_field_count(prepared_->get()) > 0) {
    // Rows nobody asked for: discard them.
    api.stmt_free_result(prepared_->get());
    return 0;
  }
  return static_cast<int64_t>(api.stmt_affected_rows(prepared_->get()));
}

std::unique_ptr<Cursor> MysqlStatement::Open() {
  const MysqlApi& api = link_->api();
  if (!prepared_) {
    // Rows are read through the binary protocol, which delivers FLOAT values
    // whole: the text protocol shows them with six digits only. A statement
    // the server cannot prepare is read through the text protocol.
    link_->ReleaseStream();
    auto prepared = std::make_shared<MysqlStmtHandle>(link_);
    if (api.stmt_prepare(prepared->get(), sql_.data(), sql_.size()) == 0) {
      prepared_ = std::move(prepared);
    }
  }
  if (!prepared_) {
    link_->Query(sql_);
    MYSQL_RES* result = api.use_result(link_->handle());
    if (result == nullptr) {
      if (api.field_count(link_->handle()) > 0) ThrowMysqlError(api, link_->handle());
      return std::make_unique<MysqlEmptyCursor>();
    }
    return std::make_unique<MysqlTextCursor>(link_, result);
  }
  ExecutePrepared();
  MYSQL_RES* metadata = api.stmt_result_metadata(prepared_->get());
  if (metadata == nullptr) {
    if (api.stmt_field_count(prepared_->get()) > 0) {
      ThrowMysqlStatementError(api, prepared_->get());
    }
    return std::make_unique<MysqlEmptyCursor>();
  }
  return std::make_unique<MysqlBinaryCursor>(prepared_, metadata);
}

}  // namespace brixa
