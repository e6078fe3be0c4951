// A restore broken off in the middle: BrixaRestore is told to stop
// (SIGTERM, SIGINT), its server is killed (a server of the test's own), or
// an administrator cuts its connection, while it waits to write the table
// after the large one. The target must be exactly as before, after the
// killed server's own recovery; a signal ends the program as it ends the
// backup (it dies of the signal), every other fault with status 1 and a
// message.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <ostream>
#include <optional>
#include <regex>
#include <string>

#include "tests/e2e/fault_source.h"
#include "tests/e2e/fault_support.h"
#include "tests/support/run_program.h"
#include "tests/support/servers.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::BackgroundRun;
using testing::FaultSource;
using testing::RunResult;
using testing::Server;
using testing::ServerInfo;
using testing::TempDir;

enum class Fault { kSignal, kServerKilled, kConnectionCut };

struct BrokenRestore {
  const char* name;
  Server server;
  Fault fault;
  int signal_number;   // for kSignal
  const char* reason;  // what the output must say, as a regular expression
};

const BrokenRestore kBrokenRestores[] = {
    {"PostgreSQLSigterm", Server::kPostgreSQL, Fault::kSignal, SIGTERM,
     "Error: interrupted by SIGTERM\\."},
    {"PostgreSQLKilled", Server::kPostgreSQL, Fault::kServerKilled, 0,
     "server closed the connection unexpectedly|terminating connection"},
    // A backend cut while it waits for a lock may close before it says why.
    {"PostgreSQLConnectionCut", Server::kPostgreSQL, Fault::kConnectionCut, 0,
     "administrator command|server closed the connection unexpectedly"},
    {"MariaDBSigint", Server::kMariaDB, Fault::kSignal, SIGINT, "Error: interrupted by SIGINT\\."},
    {"MariaDBKilled", Server::kMariaDB, Fault::kServerKilled, 0, "Lost connection|gone away"},
    {"MariaDBConnectionCut", Server::kMariaDB, Fault::kConnectionCut, 0,
     "Lost connection|gone away|Connection was killed"},
    {"FirebirdSigterm", Server::kFirebird, Fault::kSignal, SIGTERM,
     "Error: interrupted by SIGTERM\\."},
    {"FirebirdKilled", Server::kFirebird, Fault::kServerKilled, 0,
     "Error reading data from the connection|Error writing data to the connection"},
    {"FirebirdConnectionCut", Server::kFirebird, Fault::kConnectionCut, 0,
     "connection shutdown"},
};

void PrintTo(const BrokenRestore& c, std::ostream* os) { *os << c.name; }

class RestoreFaultTest : public ::testing::TestWithParam<BrokenRestore> {};

TEST_P(RestoreFaultTest, TheTargetStaysAsItWas) {
  const BrokenRestore& c = GetParam();
  // The backup: of a filled database on the shared server.
  BRIXA_REQUIRE_SERVER(c.server, shared);
  TempDir dir;
  {
    FaultSource source(c.server, shared);
    source.Fill();
    testing::WriteFile(dir.File("source.ini"), source.Ini());
    const RunResult backup =
        testing::Run({"-i", dir.File("source.ini"), "-b", dir.File("backup.sq3")});
    ASSERT_EQ(backup.exit_code, 0) << backup.out;
  }

  // The target: an empty application database, on a server of the test's
  // own when the server is to be killed.
  std::unique_ptr<testing::PrivateServer> own;
  std::optional<ServerInfo> info = shared;
  if (c.fault == Fault::kServerKilled) {
    own = std::make_unique<testing::PrivateServer>(c.server);
    if (!own->started()) {
      if (testing::RunningInCi()) FAIL() << "cannot start a server:\n" << own->StartLog();
      GTEST_SKIP() << "cannot start a server of the test's own:\n" << own->StartLog();
    }
    info = own->info();
  }
  FaultSource target(c.server, *info);
  target.MakeEmpty();
  const std::string before = target.Fingerprint();
  testing::WriteFile(dir.File("target.ini"), target.Ini());

  // The restore cannot write the table after the large one while this
  // session lives: the fault surely strikes in the middle of the restore,
  // with the large table written inside its transaction.
  std::unique_ptr<testing::TableLock> lock = target.LockTableAfterLargeAgainstWriters();
  BackgroundRun run({"-i", dir.File("target.ini"), "-v", dir.File("backup.sq3")}, dir.path(),
                    BRIXA_RESTORE_BINARY);
  // "<table>: <rows> rows, <seconds> s" once written (the check before
  // lists the backup's tables without the time).
  const std::regex large_done(std::string("(^|\n)") + testing::kLargeTable + ": " +
                              std::to_string(testing::kLargeTableRows + 2) + " rows, ");
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return std::regex_search(run.Output(), large_done) || !run.Running(); }))
      << run.Output();
  ASSERT_TRUE(run.Running()) << "the restore ended before it was broken off:\n" << run.Output();
  switch (c.fault) {
    case Fault::kSignal: run.Signal(c.signal_number); break;
    case Fault::kServerKilled: own->Kill(); break;
    case Fault::kConnectionCut: target.CutOtherConnections(*lock); break;
  }
  const RunResult result = run.Wait();
  lock.reset();

  if (c.fault == Fault::kSignal) {
    EXPECT_EQ(result.signal, c.signal_number) << result.out << result.err;
  } else {
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_EQ(result.signal, 0) << result.err;
  }
  EXPECT_TRUE(std::regex_search(result.out, std::regex(c.reason)))
      << "the output does not tell why:\n" << result.out;
  EXPECT_EQ(result.out.find("Restored:"), std::string::npos) << result.out;
  if (c.fault == Fault::kServerKilled) {
    ASSERT_TRUE(own->Resume()) << "the killed server did not start again:\n" << own->ResumeLog();
  }
  EXPECT_EQ(target.Fingerprint(), before) << "the target changed";
}

INSTANTIATE_TEST_SUITE_P(Faults, RestoreFaultTest, ::testing::ValuesIn(kBrokenRestores),
                         [](const ::testing::TestParamInfo<BrokenRestore>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace brixa
