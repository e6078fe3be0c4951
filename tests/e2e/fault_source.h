// Server sources for the fault tests: the application database on
// PostgreSQL, MariaDB or Firebird with one large table, a fingerprint of its content
// to prove that a failed backup left it alone, a session that holds a table
// locked so that a run of the program is surely in the middle of its copy
// when the test strikes, and a server of the test's own that it may kill.
#ifndef BRIXA_TESTS_E2E_FAULT_SOURCE_H_
#define BRIXA_TESTS_E2E_FAULT_SOURCE_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/firebird/firebird_api.h"
#include "db/firebird/firebird_error.h"
#include "db/firebird/firebird_session.h"
#include "db/firebird/firebird_statement.h"
#include "db/value.h"
#include "schema/create_schema.h"
#include "util/ascii.h"
#include "tests/db/firebird_test_database.h"
#include "tests/db/mysql_test_util.h"
#include "tests/db/postgresql_test_database.h"
#include "tests/e2e/fault_support.h"
#include "tests/support/servers.h"
#include "tests/support/source_fixture.h"
#include "tests/support/temp_dir.h"

namespace brixa::testing {

// Rows added to the large table: enough that its copy takes a while.
inline constexpr int kLargeTableRows = 60000;
inline constexpr char kLargeTable[] = "bauteilbewegung";
// The table copied right after the large one (the copy walks the table
// list backwards); a test holds it locked so that the copy waits there.
inline constexpr char kTableAfterLarge[] = "storeuser";

// What holds a table locked until it goes (or its connection is cut): a
// session of its own, which also runs an administrator's statements. On
// Firebird, which locks a table only for a transaction that reserves it as
// it starts (no statement of a session can), an attachment of its own whose
// transaction holds the reservation instead.
struct TableLock {
  std::unique_ptr<Session> session;
  std::shared_ptr<FirebirdAttachment> attachment;
  FirebirdTransactionHandle reservation;
};

// One source database made for a test on a PostgreSQL, MariaDB or Firebird
// server.
class FaultSource {
 public:
  FaultSource(Server server, const ServerInfo& info) : server_(server) {
    switch (server) {
      case Server::kPostgreSQL: pg_ = std::make_unique<PostgresqlTestDatabase>(info); break;
      case Server::kMariaDB: my_ = std::make_unique<MysqlTestDatabase>(info); break;
      case Server::kFirebird: fb_ = std::make_unique<FirebirdTestDatabase>(info); break;
    }
  }

  ConnectionSettings Settings() const {
    return pg_ ? pg_->Settings() : my_ ? my_->Settings() : fb_->Settings();
  }
  std::unique_ptr<Session> Connect() const {
    return pg_ ? pg_->Connect() : my_ ? my_->Connect() : fb_->Connect();
  }
  const SourceDialect& Dialect() const {
    return pg_ ? PostgresqlDialect() : my_ ? MariadbDialect() : FirebirdDialect();
  }
  std::string Table(const std::string& name) const { return QuotedTableName(Dialect(), name); }
  std::string Column(const std::string& table, const std::string& name) const {
    return Dialect().quote(table, name);
  }

  // The application schema with the fixture's rows, and kLargeTableRows
  // more in the large table.
  void Fill() const {
    auto session = Connect();
    BuildSourceDatabase(*session, Dialect(), false);
    const std::string t = kLargeTable;
    std::string columns = "(" + Column(t, "ID") + ", " + Column(t, "Bauteil_ID") + ", " + Column(t, "BauteilVariante_ID") +
                          ", " + Column(t, "Grund") + ", " + Column(t, "Menge") + ")";
    std::string rows = std::to_string(kLargeTableRows);
    if (pg_) {
      session->ExecuteDirect("INSERT INTO " + Table(t) + " " + columns +
                             " SELECT 10000 + g, 1000, 1000, 'Zugang ' || g, g FROM generate_series(1, " +
                             rows + ") g");
    } else if (fb_) {
      session->ExecuteDirect("EXECUTE BLOCK AS DECLARE g INTEGER = 1; BEGIN WHILE (g <= " + rows +
                             ") DO BEGIN INSERT INTO " + Table(t) + " " + columns +
                             " VALUES (10000 + :g, 1000, 1000, 'Zugang ' || :g, :g); g = g + 1; "
                             "END END");
    } else {
      session->ExecuteDirect("INSERT INTO " + Table(t) + " " + columns +
                             " SELECT 10000 + seq, 1000, 1000, CONCAT('Zugang ', seq), seq FROM seq_1_to_" +
                             rows);
    }
  }

  // An empty application database, as the application makes one: the
  // schema and the version record, no other row.
  void MakeEmpty() const {
    auto session = Connect();
    BuildSourceDatabase(*session, Dialect(), false);
    for (const std::string& table : SchemaTableNames()) {
      if (table == "mp3") continue;
      session->ExecuteDirect("DELETE FROM " + Table(table) +
                             (table == "param" ? " WHERE " + Column(table, "ParNr") +
                                                     " IS NULL OR " + Column(table, "ParNr") +
                                                     " <> 1"
                                               : ""));
    }
  }

  // Every table's rows in ID order reduced to a count and a hash; the
  // status record (param ParNr 8) is left out, the backup may write it.
  std::string Fingerprint() const {
    auto session = Connect();
    std::string print;
    for (const std::string& table : SchemaTableNames()) {
      if (table == "mp3") continue;
      std::string sql = "SELECT * FROM " + Table(table);
      if (table == "param") sql += " WHERE " + Column(table, "ParNr") + " <> 8";
      sql += " ORDER BY " + Column(table, "ID");
      auto statement = session->Prepare(sql, {});
      auto cursor = statement->Open();
      uint64_t hash = 14695981039346656037ull;
      int64_t count = 0;
      auto mix = [&hash](const std::string& bytes) {
        for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
        hash = (hash ^ 0xFF) * 1099511628211ull;
      };
      while (cursor->Fetch()) {
        ++count;
        for (size_t i = 0; i < cursor->Columns().size(); ++i) {
          Value value = cursor->Get(static_cast<int>(i));
          mix(value.is_null() ? std::string("\x01NULL") : ValueAsText(value));
        }
      }
      print += table + ":" + std::to_string(count) + ":" + std::to_string(hash) + "\n";
    }
    return print;
  }

  // The status record's ValInt, or -1 when there is none.
  int64_t StatusValue() const {
    auto session = Connect();
    auto statement = session->Prepare("SELECT " + Column("param", "ValInt") + " FROM " +
                                          Table("param") + " WHERE " + Column("param", "ParNr") +
                                          " = 8",
                                      {});
    auto cursor = statement->Open();
    if (!cursor->Fetch()) return -1;
    return ValueAsInteger(cursor->Get(0));
  }

  // Holds kTableAfterLarge locked against every reader until the lock
  // goes (or is cut).
  std::unique_ptr<TableLock> LockTableAfterLarge() const {
    static const LockMode kAgainstReaders = {"ACCESS EXCLUSIVE", "WRITE", isc_tpb_lock_write,
                                             isc_tpb_exclusive};
    return LockTableAfterLarge(kAgainstReaders);
  }

  // Holds kTableAfterLarge locked against every writer, readers let
  // through, until the lock goes (or is cut).
  std::unique_ptr<TableLock> LockTableAfterLargeAgainstWriters() const {
    static const LockMode kAgainstWriters = {"SHARE", "READ", isc_tpb_lock_read,
                                             isc_tpb_protected};
    return LockTableAfterLarge(kAgainstWriters);
  }

  // Cuts every other connection to the source database from the lock's
  // own, as an administrator would.
  void CutOtherConnections(TableLock& lock) const {
    if (fb_) {
      FirebirdStatement(lock.attachment,
                        "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "
                        "CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0")
          .Run();
      return;
    }
    Session& admin = *lock.session;
    if (pg_) {
      auto statement = admin.Prepare(
          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
              pg_->name() + "' AND pid <> pg_backend_pid()",
          {});
      auto cursor = statement->Open();
      while (cursor->Fetch()) {
      }
      return;
    }
    std::vector<int64_t> ids;
    {
      auto statement = admin.Prepare(
          "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + my_->name() +
              "' AND ID <> CONNECTION_ID()",
          {});
      auto cursor = statement->Open();
      while (cursor->Fetch()) ids.push_back(ValueAsInteger(cursor->Get(0)));
    }
    for (int64_t id : ids) {
      try {
        admin.ExecuteDirect("KILL CONNECTION " + std::to_string(id));
      } catch (const std::exception&) {
        // Gone by itself in the meantime.
      }
    }
  }

  // The INI text that points the program at this database.
  std::string Ini() const {
    ConnectionSettings s = Settings();
    return std::string("[DB]\nProtocol=") +
           (pg_ ? "postgresql" : my_ ? "MariaDB-10" : "firebird-3.0;2;x;UTF8") +
           "\nHostName=" + s.host_name + "\nPort=" + std::to_string(s.port) +
           "\nDatabase=" + s.database + "\nUser=" + s.user + "\nPassword=" + s.password + "\n";
  }

 private:
  // A kind of table lock in each server's terms.
  struct LockMode {
    const char* postgresql;  // LOCK TABLE ... IN <mode> MODE
    const char* mariadb;     // LOCK TABLES ... <mode>
    char firebird_access;    // isc_tpb_lock_read or _write
    char firebird_sharing;   // isc_tpb_protected or _exclusive
  };

  std::unique_ptr<TableLock> LockTableAfterLarge(const LockMode& mode) const {
    auto lock = std::make_unique<TableLock>();
    if (fb_) {
      ReserveTableAfterLarge(*lock, mode.firebird_access, mode.firebird_sharing);
      return lock;
    }
    lock->session = Connect();
    if (pg_) {
      lock->session->ExecuteDirect("BEGIN");
      lock->session->ExecuteDirect("LOCK TABLE " + Table(kTableAfterLarge) + " IN " +
                                   mode.postgresql + " MODE");
    } else {
      lock->session->ExecuteDirect("LOCK TABLES " + Table(kTableAfterLarge) + " " + mode.mariadb);
    }
    return lock;
  }

  // Gives `lock` an attachment of its own whose transaction reserves
  // kTableAfterLarge as `access` (isc_tpb_lock_read or _write) with
  // `sharing` (isc_tpb_protected or _exclusive).
  void ReserveTableAfterLarge(TableLock& lock, char access, char sharing) const {
    const ConnectionSettings s = Settings();
    std::shared_ptr<const FirebirdApi> api = FirebirdTestDatabase::Api();
    lock.attachment = std::make_shared<FirebirdAttachment>(
        api, FirebirdDatabaseString(s.host_name, s.port, s.database),
        FirebirdDpb(s.user, s.password, ""), 3);
    const std::string table = AsciiUpper(kTableAfterLarge);  // as Firebird keeps it
    std::string tpb = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                       isc_tpb_rec_version, isc_tpb_nowait, access,
                       static_cast<char>(table.size())};
    tpb += table;
    tpb += sharing;
    lock.reservation = NewFirebirdHandle<FirebirdTransactionHandle>(*api);
    FirebirdStatus status;
    api->start_transaction(status, lock.reservation.get(), 1, lock.attachment->handle(),
                           static_cast<short>(tpb.size()), tpb.data());
    CheckFirebird(*api, status, "cannot reserve " + table);
  }

  Server server_;
  std::unique_ptr<PostgresqlTestDatabase> pg_;
  std::unique_ptr<MysqlTestDatabase> my_;
  std::unique_ptr<FirebirdTestDatabase> fb_;
};

// A PostgreSQL, MariaDB or Firebird server of one test's own, started by
// the test server script in a folder of its own, so that the test may kill
// it.
class PrivateServer {
 public:
  explicit PrivateServer(Server server)
      : script_(std::string(BRIXA_SOURCE_DIR) + "/scripts/servers/" + Kind(server).script),
        server_(server) {
    // The postgres account must reach the folder.
    chmod(dir_.path().c_str(), 0755);
    work_ = dir_.File("server");
    std::string exports = Shell(script_ + " start " + work_ + " 2>" + dir_.File("start.log"));
    const char* prefix = Kind(server).prefix;
    std::istringstream lines(exports);
    for (std::string line; std::getline(lines, line);) {
      std::string key = "export " + std::string(prefix);
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string rest = line.substr(key.size());
      std::string name = rest.substr(0, rest.find('='));
      std::string value = rest.substr(rest.find('=') + 1);
      if (name == "PORT") info_.port = std::atoi(value.c_str());
      if (name == "USER") info_.user = value;
      if (name == "PASSWORD") info_.password = value;
      if (name == "DIR") info_.data_dir = value;
    }
    started_ = info_.port > 0;
  }
  ~PrivateServer() { Shell(script_ + " stop " + work_ + " >/dev/null 2>&1"); }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  bool started() const { return started_; }
  const ServerInfo& info() const { return info_; }
  std::string StartLog() const { return ReadFile(dir_.File("start.log")); }
  std::string ResumeLog() const {
    return ReadFile(dir_.File("resume.log")) + ReadFile(work_ + "/" + Kind(server_).log);
  }

  // Kills the server at once, every process of it (SIGKILL), as a crash
  // or the out-of-memory killer would.
  void Kill() const {
    pid_t main_pid = MainPid();
    if (main_pid <= 0) return;
    kill(main_pid, SIGSTOP);  // no new children while they are collected
    std::vector<pid_t> children = ChildrenOf(main_pid);
    for (pid_t child : children) kill(child, SIGKILL);
    kill(main_pid, SIGKILL);
    children.push_back(main_pid);
    for (pid_t pid : children) WaitUntil([pid] { return Dead(pid); }, 60);
    // Where nothing reaps orphans (PID 1 of some containers) the killed
    // server stays a zombie, and PostgreSQL takes its lock file for a live
    // server: its lock files go, as after a crash of the machine.
    if (server_ == Server::kPostgreSQL) {
      const std::string data = work_ + "/data";
      for (const std::string& name : ListFolder(data)) {
        bool socket_lock = name.compare(0, 8, ".s.PGSQL") == 0 && name.size() > 5 &&
                           name.compare(name.size() - 5, 5, ".lock") == 0;
        if (name == "postmaster.pid" || socket_lock) unlink((data + "/" + name).c_str());
      }
    }
  }

  // Starts the killed server again on its data and port; false on failure.
  bool Resume() const {
    return system((script_ + " resume " + work_ + " >/dev/null 2>" + dir_.File("resume.log"))
                      .c_str()) == 0;
  }

 private:
  // Where the test server script of a kind of server keeps what.
  struct ServerKind {
    const char* script;    // in scripts/servers
    const char* prefix;    // of the export lines it prints
    const char* pid_file;  // the main process's, in its folder
    const char* log;       // the server's log, in its folder
  };
  static const ServerKind& Kind(Server server) {
    static const ServerKind kPostgresql = {"postgresql", "BRIXA_TEST_PG_", "data/postmaster.pid",
                                           "postgresql.log"};
    static const ServerKind kMariadb = {"mariadb", "BRIXA_TEST_MARIADB_", "mariadb.pid",
                                        "mariadb.log"};
    static const ServerKind kFirebird = {"firebird", "BRIXA_TEST_FB_", "server.pid",
                                         "server.log"};
    return server == Server::kPostgreSQL ? kPostgresql
           : server == Server::kMariaDB  ? kMariadb
                                         : kFirebird;
  }

  static std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
  }

  pid_t MainPid() const {
    std::ifstream in(work_ + "/" + Kind(server_).pid_file);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
  }

  // True when the process is gone or a zombie.
  static bool Dead(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 1, 3, " Z ") == 0;
  }

  static std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (dirent* entry = readdir(proc)) {
      pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // "pid (comm) state ppid ...": comm may hold blanks, so read after ")".
      size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 1));
      std::string state;
      long ppid = 0;
      rest >> state >> ppid;
      if (ppid == parent) children.push_back(pid);
    }
    closedir(proc);
    return children;
  }

  TempDir dir_;
  std::string script_;
  std::string work_;
  Server server_;
  ServerInfo info_;
  bool started_ = false;
};

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_E2E_FAULT_SOURCE_H_
