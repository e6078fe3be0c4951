// SIGTERM and SIGINT while the real program copies: from a PostgreSQL
// source in the middle of a large copy, and from a SQLite source whose lock
// it waits for. The program must remove its temporary file and die of the
// signal (status 128 + signal in a shell), leaving the backup folder
// exactly as it was and the source as it was, apart from its status record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "tests/e2e/fault_source.h"
#include "tests/e2e/fault_support.h"
#include "tests/support/run_program.h"
#include "tests/support/servers.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::BackgroundRun;
using testing::FolderContent;
using testing::RunResult;
using testing::Server;
using testing::TempDir;
using testing::WriteFile;

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : testing::Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

void ExpectInterrupted(const RunResult& result, int signal_number, const std::string& backups,
                       const std::map<std::string, std::string>& folder_before) {
  const std::string title = strsignal(signal_number);
  testing::RecordFaultRun(title, result, backups);
  EXPECT_EQ(result.signal, signal_number) << title << "\n" << result.out << result.err;
  const std::string name = signal_number == SIGTERM ? "SIGTERM" : "SIGINT";
  EXPECT_TRUE(HasLine(result.out, "Error: interrupted by " + name + "."))
      << title << "\n" << result.out;
  EXPECT_FALSE(HasLine(result.out, "VezaDaduda finish.")) << title << "\n" << result.out;
  testing::ExpectFolderUnchanged(backups, folder_before, title);
}

TEST(FaultSignalTest, ServerCopyInterruptedLeavesNoFile) {
  BRIXA_REQUIRE_SERVER(Server::kPostgreSQL, info);
  testing::FaultSource source(Server::kPostgreSQL, info);
  source.Fill();
  const std::string before = source.Fingerprint();

  for (int signal_number : kStopSignals) {
    TempDir dir;
    const std::string backups = dir.File("bak");
    mkdir(backups.c_str(), 0755);
    WriteFile(backups + "/240101 Backup.sq3", "SQLite format 3" + std::string(300000, 'e'));
    WriteFile(dir.File("Brixa.ini"), source.Ini());
    const auto folder_before = FolderContent(backups);

    // The copy waits at the locked table after the large one at the
    // latest, with the large table in its temporary file.
    std::unique_ptr<testing::TableLock> lock = source.LockTableAfterLarge();
    BackgroundRun run({"-i", dir.File("Brixa.ini"), "-b", backups + "/today", "-v"}, dir.path());
    ASSERT_TRUE(testing::WaitUntil([&] {
      return (HasLine(run.Output(), testing::kLargeTable) && testing::PartialFileSize(backups) >= 0) ||
             !run.Running();
    })) << run.Output();
    ASSERT_TRUE(run.Running()) << run.Output();
    run.Signal(signal_number);
    RunResult result = run.Wait();
    lock.reset();

    ExpectInterrupted(result, signal_number, backups, folder_before);
  }
  EXPECT_EQ(source.Fingerprint(), before) << "the source changed";
  EXPECT_EQ(source.StatusValue(), 1) << "the status record should tell a started backup";
}

TEST(FaultSignalTest, SqliteCopyInterruptedLeavesNoFile) {
  for (int signal_number : kStopSignals) {
    TempDir dir;
    const std::string database = dir.File("Brixa.sq3");
    const std::string backups = dir.File("bak");
    mkdir(backups.c_str(), 0755);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "CREATE TABLE kiste (ID INTEGER PRIMARY KEY, Bezeichnung TEXT);"
                           "INSERT INTO kiste VALUES (1, 'Regal');"
                           // The program waits for this lock with its file open.
                           "BEGIN EXCLUSIVE; UPDATE kiste SET Bezeichnung = 'Fach'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    WriteFile(backups + "/240101 Backup.sq3", "SQLite format 3" + std::string(300000, 'e'));
    WriteFile(dir.File("Brixa.ini"), "[DB]\nProtocol=sqlite\nDatabase=" + database + "\n");
    const auto folder_before = FolderContent(backups);

    BackgroundRun run({"-i", dir.File("Brixa.ini"), "-b", backups + "/today"}, dir.path());
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return testing::PartialFileSize(backups) >= 0 || !run.Running(); }))
        << run.Output();
    ASSERT_TRUE(run.Running()) << run.Output();
    run.Signal(signal_number);
    RunResult result = run.Wait();
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);

    ExpectInterrupted(result, signal_number, backups, folder_before);
  }
}

}  // namespace
}  // namespace brixa
