// The INI file under the real program when it cannot be read (no
// permission, locked by another process, far too large) and when it is
// malformed (binary junk, NUL bytes, a last line without a line feed, one
// endless line, broken UTF-16). An unreadable file ends the run with a
// clear report and status 1 before any backup folder is touched; a
// malformed one is read as far as it makes sense, and the program's memory
// stays bounded: a file beyond the size limit is never read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/fault_support.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::BackgroundRun;
using testing::FileExists;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// How much more memory than a run with a small INI file a run may take:
// far less than the large files the cases use.
constexpr long kMemoryMarginKb = 48 * 1024;

// The folder of one run: the INI file and, beside it, the database that an
// INI file without a [DB] section names by default. The backup goes into
// bak/, which the run creates.
struct IniRun {
  TempDir dir;
  std::string ini = dir.File("Brixa.ini");
  std::string database = dir.File("Brixa.sq3");
  std::string backup = dir.File("bak/out.sq3");

  IniRun() {
    chmod(dir.path().c_str(), 0755);
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE kiste (ID INTEGER PRIMARY KEY, Bezeichnung TEXT);"
                     "INSERT INTO kiste VALUES (1, 'Regal')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  // Runs the program on the INI file; *max_rss_kb gets its peak memory.
  RunResult Run(long* max_rss_kb) const {
    BackgroundRun run({"-i", ini, "-b", backup}, dir.path());
    RunResult result = run.Wait();
    *max_rss_kb = run.max_rss_kb();
    return result;
  }
};

// Bytes that no text encoding makes sense of, the same on every run.
std::string Junk(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 23);
  }
  return bytes;
}

std::string Utf16Le(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

long BaselineMemory() {
  IniRun run;
  WriteFile(run.ini, "[DB]\nProtocol=sqlite\n");
  long rss = 0;
  RunResult result = run.Run(&rss);
  EXPECT_EQ(result.exit_code, 0) << result.out;
  return rss;
}

TEST(FaultIniTest, UnreadableIniFileEndsTheRunBeforeAnyBackup) {
  const long baseline = BaselineMemory();
  struct Case {
    const char* title;
    // Prepares the file; returns a lock holder's descriptor or -1.
    std::function<int(const IniRun&)> prepare;
    std::string user;
    const char* reason;  // a piece of the report
  } cases[] = {
      {"no read permission",
       [](const IniRun& run) {
         WriteFile(run.ini, "[DB]\nProtocol=sqlite\n");
         chmod(run.ini.c_str(), 0600);
         return -1;
       },
       "nobody", "Permission denied"},
      {"locked by another process",
       [](const IniRun& run) {
         WriteFile(run.ini, "[DB]\nProtocol=sqlite\n");
         int fd = open(run.ini.c_str(), O_RDONLY);
         flock(fd, LOCK_EX);
         return fd;
       },
       "", "locked"},
      {"a file of 100 MB",
       [](const IniRun& run) {
         WriteFile(run.ini, "[DB]\nProtocol=sqlite\n");
         // Real blocks: the bytes are read if the size is not checked.
         std::string chunk(1 << 20, ';');
         int fd = open(run.ini.c_str(), O_WRONLY | O_APPEND);
         for (int i = 0; i < 100; ++i) {
           if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
         }
         close(fd);
         return -1;
       },
       "", "larger"},
  };
  for (const Case& c : cases) {
    IniRun run;
    int holder = c.prepare(run);
    long rss = 0;
    RunResult result;
    if (c.user.empty()) {
      result = run.Run(&rss);
    } else {
      testing::RunOptions options;
      options.user = c.user;
      result = testing::Run({"-i", run.ini, "-b", run.backup}, options);
    }
    if (holder >= 0) close(holder);
    testing::RecordFaultRun(c.title, result, run.dir.path());

    EXPECT_EQ(result.exit_code, 1) << c.title << "\n" << result.out << result.err;
    EXPECT_TRUE(testing::HasLineStarting(result.out, "Exception at ")) << c.title << "\n"
                                                                        << result.out;
    EXPECT_NE(result.out.find("FileError"), std::string::npos) << c.title << "\n" << result.out;
    EXPECT_NE(result.out.find(run.ini), std::string::npos) << c.title << "\n" << result.out;
    EXPECT_NE(result.out.find(c.reason), std::string::npos) << c.title << "\n" << result.out;
    EXPECT_FALSE(FileExists(run.dir.File("bak"))) << c.title << ": the backup folder was made";
    if (rss > 0) {
      EXPECT_LT(rss, baseline + kMemoryMarginKb) << c.title << ": memory grew";
    }
  }
}

TEST(FaultIniTest, MalformedIniFileIsReadInBoundedMemory) {
  const long baseline = BaselineMemory();
  struct Case {
    const char* title;
    std::function<std::string(const IniRun&)> content;
  } cases[] = {
      {"binary junk", [](const IniRun&) { return Junk(1 << 20); }},
      {"NUL bytes around the keys",
       [](const IniRun& run) {
         return std::string("\0\0[DB]\0\n\0Protocol=sqlite\0\n", 27) + std::string(1000, '\0') +
                "\nDatabase=" + run.database + std::string("\0\n", 2);
       }},
      {"last line without a line feed",
       [](const IniRun& run) { return "[DB]\r\nProtocol=sqlite\r\nDatabase=" + run.database; }},
      {"one line of 2 MB without a line feed",
       [](const IniRun&) { return "[DB]\nUser=" + std::string(2 << 20, 'x'); }},
      {"broken UTF-16",
       [](const IniRun& run) {
         // An unpaired surrogate, a lone low surrogate and an odd last byte.
         return "\xFF\xFE" + Utf16Le("[DB]\r\n; ") + std::string("\x00\xD8", 2) + Utf16Le("x") +
                std::string("\x00\xDC", 2) + Utf16Le("\r\nProtocol=sqlite\r\nDatabase=" +
                                                     run.database + "\r\n") +
                "!";
       }},
  };
  for (const Case& c : cases) {
    IniRun run;
    WriteFile(run.ini, c.content(run));
    long rss = 0;
    RunResult result = run.Run(&rss);
    testing::RecordFaultRun(c.title, result, run.dir.File("bak"));
    EXPECT_EQ(result.signal, 0) << c.title << ": died of a signal\n" << result.err;
    EXPECT_LT(rss, baseline + kMemoryMarginKb) << c.title << ": memory grew with the file";
    EXPECT_TRUE(testing::HasLineStarting(result.out, "Use INI file: " + run.ini))
        << c.title << "\n" << result.out;
    // Each file names the database beside it, by its [DB] section or by
    // the default when no section can be made out: the backup is made.
    EXPECT_EQ(result.exit_code, 0) << c.title << "\n" << result.out << result.err;
    EXPECT_TRUE(FileExists(run.backup)) << c.title << "\n" << result.out;
  }
}

}  // namespace
}  // namespace brixa
