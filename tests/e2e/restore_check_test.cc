// BrixaRestore as a user runs it: its help, its refusals of options, the
// check of a backup file (its report, its exit status, and that it leaves
// no file beside the backup), and the restore mode, which checks the backup
// before anything else.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/schema_backup.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::ExecSql;
using testing::Lines;
using testing::ListFolder;
using testing::MakeSchemaBackup;
using testing::OpenSqliteFile;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

constexpr int kAdrRows = 2000;

RunResult RunRestore(const std::vector<std::string>& args, RunOptions options = {}) {
  options.program = testing::BrixaRestoreBinary();
  return testing::Run(args, options);
}

// What --check prints of a sound backup of `path` made by MakeSchemaBackup.
std::vector<std::string> SoundReport(const std::string& path) {
  return {
      "Check backup file: " + path,
      "adr: 2000 rows",
      "bauteil: 0 rows",
      "bauteiladr: 0 rows",
      "bauteilkiste: 0 rows",
      "bauteilverwandt: 0 rows",
      "bauteilvariante: 0 rows",
      "bauteilbewegung: 0 rows",
      "bestellen: 0 rows",
      "bestellproj: 0 rows",
      "gehause: 0 rows",
      "verpackung: 0 rows",
      "foto: 0 rows",
      "kiste: 0 rows",
      "tree_typ: 0 rows",
      "param: 1 row",
      "recht: 0 rows",
      "doku: 0 rows",
      "projekt: 0 rows",
      "projektpos: 0 rows",
      "projektbom: 0 rows",
      "projektversion: 0 rows",
      "projektdoku: 0 rows",
      "projekteinzel: 0 rows",
      "historie: 0 rows",
      "opl: 0 rows",
      "wissen: 0 rows",
      "translate: 0 rows",
      "kosten: 0 rows",
      "kostenpos: 0 rows",
      "mp3: 0 rows",
      "storeuser: 0 rows",
      "storeteile: 0 rows",
      "Database version: V4.3.26100",
      "OK: BrixaRestore can restore this backup.",
  };
}

// A port of 127.0.0.1 on which nothing listens (one the kernel gave out
// and took back).
int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(fd);
  return ntohs(address.sin_port);
}

void OverwriteMiddlePage(const std::string& path) {
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const off_t page = 4096;
  const std::string garbage(page, '\x55');
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, garbage.data(), garbage.size(), info.st_size / page / 2 * page), page);
  close(fd);
}

TEST(RestoreCheckTest, HelpText) {
  for (const char* option : {"-h", "-?", "--help"}) {
    RunResult result = RunRestore({option});
    EXPECT_EQ(result.exit_code, 0) << option;
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_GE(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], "Brixa Restore V4.3.25910  SVN:" BRIXA_REVISION);
    EXPECT_EQ(lines[2], " BrixaRestore [-i INI-FILE] [-v] [--replace] [--dry-run] BACKUP-FILE");
    EXPECT_EQ(lines[3], " BrixaRestore --check [-v] BACKUP-FILE");
  }
}

TEST(RestoreCheckTest, OptionErrorsEndWithStatus2AndAHint) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {{}, "Error: no backup file given!"},
      {{"--check", "--replace", "b.sq3"}, "Error: --check cannot be combined with --replace!"},
      {{"--check", "-i", "a.ini", "b.sq3"}, "Error: --check cannot be combined with -i!"},
      {{"--force", "b.sq3"}, "Error: unknown option \"--force\"!"},
      {{"a.sq3", "b.sq3"}, "Error: more than one backup file given: \"b.sq3\"!"},
  };
  for (const auto& c : kCases) {
    RunResult result = RunRestore(c.args);
    EXPECT_EQ(result.exit_code, 2) << c.message;
    EXPECT_EQ(result.out, c.message + "\n Try \"BrixaRestore --help\".\n");
  }
}

// A sound backup passes in every state its folder may be in, and nothing
// appears beside it: not for a backup whose header names WAL mode (the
// backup of a WAL database is one), where SQLite would otherwise create its
// WAL and shared-memory files, nor in a folder the user may not write.
TEST(RestoreCheckTest, SoundBackupPassesAndNothingAppearsBesideIt) {
  const struct {
    const char* name;
    const char* journal_mode;
    bool read_only_folder;  // owned by root, mode 0555; the check runs as nobody
  } kCases[] = {
      {"rollback journal", "DELETE", false},
      {"WAL", "WAL", false},
      {"WAL, read-only folder", "WAL", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The last case: the ones before it have run.
    if (c.read_only_folder && getuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
    TempDir dir;
    const std::string folder = dir.File("backups");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string backup = folder + "/240305 Backup.sq3";
    MakeSchemaBackup(backup, true, kAdrRows);
    // Leaving WAL mode needs a checkpoint, after which SQLite removes the
    // WAL file; the header keeps naming WAL mode.
    ExecSql(OpenSqliteFile(backup).get(), std::string("PRAGMA journal_mode=") + c.journal_mode);
    ASSERT_EQ(chmod(backup.c_str(), 0644), 0);
    RunOptions options;
    if (c.read_only_folder) {
      ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
      options.user = "nobody";
    }
    const std::vector<std::string> before = ListFolder(folder);
    ASSERT_EQ(before, std::vector<std::string>{"240305 Backup.sq3"});

    RunResult result = RunRestore({"--check", backup}, options);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(Lines(result.out), SoundReport(backup));
    EXPECT_EQ(ListFolder(folder), before);
  }
}

TEST(RestoreCheckTest, DamagedOrForeignFilesFailWithWhatIsWrong) {
  const struct {
    const char* name;
    void (*make)(const std::string& path);
    // SQLite's findings follow the first error line; they are left out of
    // `lines`, the lines after the first but the tables' own.
    bool findings;
    std::vector<std::string> lines;
  } kCases[] = {
      {"damaged",
       [](const std::string& p) {
         MakeSchemaBackup(p, true, kAdrRows);
         OverwriteMiddlePage(p);
       },
       true,
       {"Error: the backup file is damaged!", "Error: BrixaRestore cannot restore this backup."}},
      {"no SQLite file",
       [](const std::string& p) { WriteFile(p, "[DB]\nProtocol=sqlite\n"); },
       false,
       {"Error: the file is no SQLite database!",
        "Error: BrixaRestore cannot restore this backup."}},
      {"missing table",
       [](const std::string& p) {
         MakeSchemaBackup(p, false);
         ExecSql(OpenSqliteFile(p).get(), "DROP TABLE projekt");
       },
       false,
       {"Database version: V4.3.26100", "Error: the backup's tables are not the application's!",
        " table projekt is missing",
        "Error: BrixaRestore cannot restore this backup."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string backup = dir.File("b.sq3");
    c.make(backup);
    const std::vector<std::string> before = ListFolder(dir.path());
    RunResult result = RunRestore({"--check", "-v", backup});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    std::vector<std::string> lines;
    size_t findings = 0;
    for (const std::string& line : Lines(result.out)) {
      if (line.ends_with(" rows") || line.ends_with(" row")) continue;
      if (c.findings && line.starts_with(" ")) {
        ++findings;
        continue;
      }
      lines.push_back(line);
    }
    EXPECT_EQ(findings > 0, c.findings) << result.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Check backup file: " + backup);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines) << result.out;
    EXPECT_EQ(ListFolder(dir.path()), before);
  }
}

// Without --check the run configures the application's database from its
// INI file, checks the backup and, in this build, ends there: the database
// stays as it is.
TEST(RestoreCheckTest, RestoreModeChecksTheBackupAndLeavesTheDatabase) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged backup" : "sound backup");
    TempDir dir;
    const std::string database = dir.File("Brixa.sq3");
    ExecSql(OpenSqliteFile(database).get(), "CREATE TABLE t (x); INSERT INTO t VALUES (42)");
    const std::string ini = dir.File("Brixa.ini");
    WriteFile(ini, "[DB]\nProtocol=sqlite\nDatabase=" + database + "\n");
    const std::string backup = dir.File("b.sq3");
    MakeSchemaBackup(backup, true, kAdrRows);
    if (damaged) OverwriteMiddlePage(backup);
    const std::string content = ReadFile(database);

    RunResult result = RunRestore({"-i", ini, "--replace", backup});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_GE(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[0], "Use INI file: " + ini);
    EXPECT_EQ(lines[1], "Check backup file: " + backup);
    if (damaged) {
      EXPECT_EQ(lines.back(), "Error: BrixaRestore cannot restore this backup.");
    } else {
      // A sound backup, but the database is no application database: the
      // restore refuses it before anything is written. SQLite's check of
      // the file runs on while the restore goes on; a restore counts the
      // rows it writes, not those of the check.
      std::vector<std::string> expected = {
          "Use INI file: " + ini,
          "Check backup file: " + backup,
          "Database version: V4.3.26100",
          "OK so far: SQLite checks the backup's pages while it is restored.",
      };
      ASSERT_GT(lines.size(), expected.size()) << result.out;
      EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
      EXPECT_EQ(lines[expected.size()],
                "Error: the target database is not an application database of this version; "
                "it lacks:")
          << result.out;
      EXPECT_EQ(ListFolder(dir.path()),
                (std::vector<std::string>{"Brixa.ini", "Brixa.sq3", "b.sq3"}));
    }
    EXPECT_TRUE(ReadFile(database) == content) << "the database was changed";
  }
}

// The server of the database is logged into while the backup is checked,
// but the check speaks first: a backup it refuses is reported in place of
// a server that cannot be reached, and a sound one is followed by the
// failed connection (never its password). Nothing listens on the port.
TEST(RestoreCheckTest, AnUnreachableServerIsReportedAfterTheCheck) {
  const struct {
    const char* name;
    bool sound_backup;
    std::string last_line;
  } kCases[] = {
      {"sound backup", true, "Error: cannot connect to the target database!"},
      {"backup without a table", false, "Error: BrixaRestore cannot restore this backup."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string backup = dir.File("b.sq3");
    MakeSchemaBackup(backup, true, kAdrRows);
    if (!c.sound_backup) ExecSql(OpenSqliteFile(backup).get(), "DROP TABLE projekt");
    const std::string ini = dir.File("Brixa.ini");
    WriteFile(ini, "[DB]\nProtocol=postgresql\nHostName=127.0.0.1\nPort=" +
                       std::to_string(UnusedPort()) +
                       "\nDatabase=brixa\nUser=brixa\nPassword=never-shown-42\n");

    RunResult result = RunRestore({"-i", ini, backup});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_GE(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[1], "Check backup file: " + backup);
    if (c.sound_backup) {
      const auto check_end =
          std::find(lines.begin(), lines.end(),
                    "OK so far: SQLite checks the backup's pages while it is restored.");
      ASSERT_NE(check_end, lines.end()) << result.out;
      ASSERT_NE(check_end + 1, lines.end()) << result.out;
      EXPECT_EQ(*(check_end + 1), c.last_line) << result.out;
    } else {
      EXPECT_EQ(lines.back(), c.last_line) << result.out;
      EXPECT_EQ(result.out.find("connect"), std::string::npos) << result.out;
    }
    EXPECT_EQ(result.out.find("never-shown-42"), std::string::npos) << result.out;
  }
}

// An INI file named on the command line that is not there stops the
// restore before anything is read: the search would otherwise go on to
// whichever INI file it finds next, another database's.
TEST(RestoreCheckTest, AMissingIniFileStopsTheRestore) {
  TempDir dir;
  const std::string backup = dir.File("b.sq3");
  MakeSchemaBackup(backup, true, kAdrRows);
  const std::string ini = dir.File("typo.ini");
  RunResult result = RunRestore({"-i", ini, "--replace", backup});
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{"Error: the INI file \"" + ini + "\" does not exist!",
                                      " It names the database to restore into; nothing was "
                                      "restored."}));
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"b.sq3"});
}

}  // namespace
}  // namespace brixa
