#include "db/mysql/mysql_session.h"

#include <cctype>
#include <cstdlib>

#include "db/mysql/mysql_error.h"
#include "db/mysql/mysql_statement.h"
#include "util/error.h"

namespace brixa {

namespace {

constexpr unsigned int kDefaultConnectTimeout = 30;

// The statement in upper case with runs of white space made one blank and
// none at either end.
std::string Canonical(const std::string& sql) {
  std::string result;
  bool blank = false;
  for (unsigned char c : sql) {
    if (std::isspace(c)) {
      blank = !result.empty();
      continue;
    }
    if (blank) result += ' ';
    blank = false;
    result += static_cast<char>(std::toupper(c));
  }
  return result;
}

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// A handle that mysql_close releases unless it is released into a link.
struct HandleCloser {
  const MysqlApi* api;
  void operator()(MYSQL* handle) const { api->close(handle); }
};

}  // namespace

bool NeedsRewriteForPrepare(const std::string& sql) {
  return Canonical(sql) == "SHOW TABLES LIKE ?";
}

std::string RewriteForPrepare(const std::string& sql, bool table_names_ignore_case) {
  if (!NeedsRewriteForPrepare(sql)) return sql;
  return std::string(
             "SELECT TABLE_NAME FROM information_schema.TABLES"
             " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME LIKE ") +
         (table_names_ignore_case ? "?" : "BINARY ?");
}

std::unique_ptr<MysqlSession> MysqlSession::Open(std::shared_ptr<const MysqlApi> api,
                                                 const ConnectionSettings& settings) {
  std::unique_ptr<MYSQL, HandleCloser> handle(api->init(nullptr), HandleCloser{api.get()});
  if (!handle) throw DatabaseError("MySQL client library: out of memory");

  unsigned int timeout = kDefaultConnectTimeout;
  if (std::string value = settings.Property("timeout"); !value.empty()) {
    unsigned long seconds = std::strtoul(value.c_str(), nullptr, 10);
    if (seconds > 0 && seconds < 86400) timeout = static_cast<unsigned int>(seconds);
  }
  unsigned int no_local_files = 0;
  if (api->options(handle.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4") != 0 ||
      api->options(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout) != 0 ||
      api->options(handle.get(), MYSQL_OPT_LOCAL_INFILE, &no_local_files) != 0) {
    ThrowMysqlError(*api, handle.get());
  }
  if (api->real_connect(handle.get(), OrNull(settings.host_name), OrNull(settings.user),
                        settings.password.c_str(), OrNull(settings.database),
                        static_cast<unsigned int>(settings.port > 0 ? settings.port : 0),
                        nullptr, 0) == nullptr) {
    ThrowMysqlError(*api, handle.get());
  }
  auto link = std::make_shared<MysqlLink>(api, handle.release());
  link->Execute("SET time_zone = '+00:00', autocommit = 1");
  return std::unique_ptr<MysqlSession>(new MysqlSession(std::move(link)));
}

std::string MysqlSession::Placeholder(int, const std::string&) const { return "?"; }

std::unique_ptr<Statement> MysqlSession::Prepare(const std::string& sql,
                                                 const std::vector<std::string>& names) {
  std::string text = sql;
  if (NeedsRewriteForPrepare(sql)) {
    if (!table_names_ignore_case_) {
      table_names_ignore_case_ = link_->QueryValue("SELECT @@lower_case_table_names") != "0";
    }
    text = RewriteForPrepare(sql, *table_names_ignore_case_);
  }
  return std::make_unique<MysqlStatement>(link_, std::move(text), static_cast<int>(names.size()));
}

void MysqlSession::ExecuteDirect(const std::string& sql) { link_->Execute(sql); }

void MysqlSession::BeginReadSnapshot() {
  link_->Execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
  link_->Execute("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
}

void MysqlSession::EndReadSnapshot() { link_->Execute("COMMIT"); }

std::string MysqlSession::CurrentCatalog() const { return link_->QueryValue("SELECT DATABASE()"); }

}  // namespace brixa
