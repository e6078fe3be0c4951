// A server backup broken off in the middle of a large copy: the server
// killed (a server of the test's own), the program's connection cut by an
// administrator, the backup folder's file system full. Each run must say
// what went wrong, end with status 1, leave the backup folder exactly as it
// was and the source as it was, apart from its status record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/fault_source.h"
#include "tests/e2e/fault_support.h"
#include "tests/support/run_program.h"
#include "tests/support/servers.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::BackgroundRun;
using testing::FaultSource;
using testing::FolderContent;
using testing::RunResult;
using testing::Server;
using testing::ServerInfo;
using testing::TempDir;
using testing::WriteFile;

// The backup folder with an earlier backup in it, and the INI file beside.
struct BackupPlace {
  TempDir dir;
  std::string backups = dir.File("bak");
  std::string ini = dir.File("Brixa.ini");

  explicit BackupPlace(const FaultSource& source) {
    mkdir(backups.c_str(), 0755);
    WriteFile(ini, source.Ini());
  }
  void AddEarlierBackup() const {
    WriteFile(backups + "/240101 Backup.sq3", "SQLite format 3" + std::string(300000, 'e'));
  }
};

bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : testing::Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

// What every broken-off server backup must show.
void ExpectNoBackup(const std::string& title, const RunResult& result, const std::string& backups,
                    const std::map<std::string, std::string>& folder_before) {
  testing::RecordFaultRun(title, result, backups);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_EQ(result.signal, 0) << result.err;
  EXPECT_TRUE(testing::HasLineStarting(result.out, "Exception at ") ||
              testing::HasLineStarting(result.out, "Error: "))
      << "no error reported:\n" << result.out;
  EXPECT_FALSE(HasLine(result.out, "VezaDaduda finish.")) << result.out;
  testing::ExpectFolderUnchanged(backups, folder_before, "backup folder");
}

struct BrokenCopy {
  const char* name;
  Server server;
  bool kill_server;  // else the connection is cut
  const char* reason;  // what the report must say, as a regular expression
};

const BrokenCopy kBrokenCopies[] = {
    {"PostgreSQLKilled", Server::kPostgreSQL, true, "server closed the connection unexpectedly"},
    {"PostgreSQLConnectionCut", Server::kPostgreSQL, false, "administrator command"},
    {"MariaDBKilled", Server::kMariaDB, true, "Lost connection|gone away"},
    {"MariaDBConnectionCut", Server::kMariaDB, false,
     "Lost connection|gone away|Connection was killed"},
};

class FaultServerTest : public ::testing::TestWithParam<BrokenCopy> {};

TEST_P(FaultServerTest, CopyBrokenOffLeavesNoBackupAndTheSourceAlone) {
  const BrokenCopy& c = GetParam();
  std::unique_ptr<testing::PrivateServer> own;
  std::optional<ServerInfo> info;
  if (c.kill_server) {
    own = std::make_unique<testing::PrivateServer>(c.server);
    if (!own->started()) {
      if (testing::RunningInCi()) FAIL() << "cannot start a server:\n" << own->StartLog();
      GTEST_SKIP() << "cannot start a server of the test's own:\n" << own->StartLog();
    }
    info = own->info();
  } else {
    BRIXA_REQUIRE_SERVER(c.server, shared);
    info = shared;
  }

  FaultSource source(c.server, *info);
  source.Fill();
  const std::string before = source.Fingerprint();
  BackupPlace place(source);
  place.AddEarlierBackup();
  const auto folder_before = FolderContent(place.backups);

  // The copy cannot get past the table after the large one while this
  // session lives: the fault surely strikes in the middle of the copy.
  std::unique_ptr<testing::TableLock> lock = source.LockTableAfterLarge();
  BackgroundRun run({"-i", place.ini, "-b", place.backups + "/today", "-v"}, place.dir.path());
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return HasLine(run.Output(), testing::kLargeTable) || !run.Running(); }))
      << run.Output();
  ASSERT_TRUE(run.Running()) << "the run ended before its copy was broken off:\n" << run.Output();
  if (c.kill_server) {
    own->Kill();
  } else {
    source.CutOtherConnections(*lock);
  }
  RunResult result = run.Wait();
  lock.reset();

  ExpectNoBackup(c.name, result, place.backups, folder_before);
  EXPECT_TRUE(std::regex_search(result.out, std::regex(c.reason)))
      << "the report does not tell why:\n" << result.out;
  if (c.kill_server) {
    ASSERT_TRUE(own->Resume()) << "the killed server did not start again:\n" << own->ResumeLog();
  }
  EXPECT_EQ(source.Fingerprint(), before) << "the source changed";
  // The status record tells that a backup started and did not finish.
  EXPECT_EQ(source.StatusValue(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultServerTest, ::testing::ValuesIn(kBrokenCopies),
                         [](const ::testing::TestParamInfo<BrokenCopy>& info) {
                           return std::string(info.param.name);
                         });

TEST(FaultServerDiskTest, BackupFolderThatFillsUpPartWay) {
  for (Server server : {Server::kPostgreSQL, Server::kMariaDB}) {
    BRIXA_REQUIRE_SERVER(server, info);
    FaultSource source(server, info);
    source.Fill();
    const std::string before = source.Fingerprint();
    BackupPlace place(source);
    testing::ScopedMount mount(place.backups, "size=1m,mode=0755");
    if (!mount.ok()) {
      if (testing::RunningInCi()) FAIL() << "cannot mount a tmpfs (CI=true)";
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    place.AddEarlierBackup();
    const auto folder_before = FolderContent(place.backups);

    RunResult result = testing::Run({"-i", place.ini, "-b", place.backups});
    ExpectNoBackup(server == Server::kPostgreSQL ? "PostgreSQL" : "MariaDB", result,
                   place.backups, folder_before);
    EXPECT_NE(result.out.find("full"), std::string::npos) << result.out;
    EXPECT_EQ(source.Fingerprint(), before) << "the source changed";
  }
}

}  // namespace
}  // namespace brixa
