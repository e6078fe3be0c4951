#include "util/file_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs `body` with the working directory set to `dir`, restoring it after.
template <typename Body>
void InFolder(const std::string& dir, Body body) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  body();
  ASSERT_EQ(chdir(previous), 0);
}

// A file of `size` bytes whose content depends on the position and `seed`.
std::string Pattern(size_t size, int seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 31 + i / 251 + seed) & 0xff);
  return text;
}

TEST(FileHelpersTest, LibraryLoadable) {
  TempDir dir;
  WriteFile(dir.File("text.so"), "this is not a library\n");
  // A real library whose ELF header claims another processor (AArch64).
  std::string library = ReadFile("/usr/lib/x86_64-linux-gnu/libsqlite3.so.0");
  ASSERT_GT(library.size(), 20u);
  library[18] = static_cast<char>(183);
  library[19] = 0;
  WriteFile(dir.File("foreign.so"), library);

  const struct {
    std::string path;
    bool expected;
  } cases[] = {
      {"libsqlite3.so.0", true},
      {"/usr/lib/x86_64-linux-gnu/libsqlite3.so.0", true},
      {dir.File("text.so"), false},
      {dir.File("foreign.so"), false},
      {dir.File("missing.so"), false},
      {dir.path(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(LibraryLoadable(c.path), c.expected) << c.path;
}

TEST(FileHelpersTest, CreateDirectoryPath) {
  const struct {
    std::string dir;        // relative to the working folder unless it starts with "@/"
    std::vector<std::string> created;  // folders that must exist afterwards
    std::vector<std::string> absent;   // paths that must not exist afterwards
  } cases[] = {
      {"@/x/y/z", {"x", "x/y", "x/y/z"}, {}},
      {"@//x//y/", {"x", "x/y"}, {}},
      {"backups/daily", {"backups", "backups/daily"}, {}},
      {"single", {"single"}, {}},
      {"./Backup", {}, {"Backup"}},
      {"../up", {}, {"../up"}},
      {".hidden/x", {}, {".hidden"}},
      {"C:/drive", {}, {"C:", "C:/drive"}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string arg = c.dir.rfind("@/", 0) == 0 ? dir.path() + c.dir.substr(1) : c.dir;
    InFolder(dir.path(), [&] { CreateDirectoryPath(arg); });
    for (const std::string& folder : c.created) {
      EXPECT_TRUE(IsFolder(dir.File(folder))) << c.dir << ": " << folder;
    }
    for (const std::string& path : c.absent) {
      EXPECT_FALSE(FileExists(dir.File(path))) << c.dir << ": " << path;
    }
  }
}

TEST(FileHelpersTest, CreateDirectoryPathLeavesWhatExistsAndFailsSilently) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("kept").c_str(), 0700), 0);
  WriteFile(dir.File("kept/file"), "x");
  CreateDirectoryPath(dir.File("kept"));
  EXPECT_EQ(ReadFile(dir.File("kept/file")), "x");

  // A file where a folder should be: nothing is created below it, no throw.
  WriteFile(dir.File("plain"), "y");
  CreateDirectoryPath(dir.File("plain/sub/deeper"));
  EXPECT_EQ(ReadFile(dir.File("plain")), "y");
  EXPECT_FALSE(FileExists(dir.File("plain/sub")));
}

TEST(FileHelpersTest, CopyDatabaseFileCopiesEverySize) {
  const size_t sizes[] = {0,
                          1,
                          4096,
                          kCopyBlockSize - 1,
                          kCopyBlockSize,
                          kCopyBlockSize + 1,
                          3 * kCopyBlockSize + 5,
                          kKernelCopyChunk,
                          2 * kKernelCopyChunk + 3};
  // The kernel copies within one file system; between two (here the test
  // folder and a tmpfs, where there is one) it may refuse, and the copy
  // goes on block by block.
  std::vector<std::string> bases = {""};
  if (IsFolder("/dev/shm")) bases.push_back("/dev/shm");
  for (const std::string& base : bases) {
    for (size_t size : sizes) {
      TempDir dir;
      TempDir target_dir(base);
      std::string content = Pattern(size, static_cast<int>(size));
      WriteFile(dir.File("source.sq3"), content);
      // An existing, longer target is replaced completely.
      std::string target = target_dir.File("target.sq3");
      WriteFile(target, Pattern(size + kCopyBlockSize + 7, 1));
      EXPECT_TRUE(CopyDatabaseFile(dir.File("source.sq3"), target, false)) << base << " " << size;
      EXPECT_TRUE(ReadFile(target) == content) << base << " " << size;
    }
  }
}

TEST(FileHelpersTest, CopyOpenFileCopiesFromTheStartWhateverThePosition) {
  TempDir dir;
  std::string content = Pattern(2 * kCopyBlockSize + 11, 9);
  WriteFile(dir.File("source.sq3"), content);
  int fd = open(dir.File("source.sq3").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 1000, SEEK_SET), 1000);
  EXPECT_TRUE(CopyOpenFile(fd, dir.File("target.sq3")));
  EXPECT_TRUE(ReadFile(dir.File("target.sq3")) == content);
  // The descriptor stays the caller's, open and where it was.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1000);
  close(fd);
  EXPECT_FALSE(CopyOpenFile(-1, dir.File("other.sq3")));
}

TEST(FileHelpersTest, CopyDatabaseFileFailures) {
  TempDir dir;
  WriteFile(dir.File("source.sq3"), Pattern(1000, 3));
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);

  const struct {
    const char* name;
    std::string source;
    std::string target;
  } cases[] = {
      {"missing source", dir.File("missing.sq3"), dir.File("t1.sq3")},
      {"target folder missing", dir.File("source.sq3"), dir.File("none/t2.sq3")},
      {"source is a folder", dir.File("folder"), dir.File("t3.sq3")},
      {"target is a folder", dir.File("source.sq3"), dir.File("folder")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(CopyDatabaseFile(c.source, c.target, false)) << c.name;
  }
  EXPECT_FALSE(FileExists(dir.File("t1.sq3")));
  EXPECT_FALSE(FileExists(dir.File("t3.sq3")));
}

TEST(FileHelpersTest, CopyDatabaseFileRefusesAnExclusivelyLockedSource) {
  TempDir dir;
  WriteFile(dir.File("source.sq3"), Pattern(500, 4));
  int holder = open(dir.File("source.sq3").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_FALSE(CopyDatabaseFile(dir.File("source.sq3"), dir.File("target.sq3"), false));
  // A shared lock of another reader does not stand in the way.
  ASSERT_EQ(flock(holder, LOCK_SH), 0);
  EXPECT_TRUE(CopyDatabaseFile(dir.File("source.sq3"), dir.File("target.sq3"), false));
  EXPECT_EQ(ReadFile(dir.File("target.sq3")), Pattern(500, 4));
  close(holder);
}

TEST(FileHelpersTest, CopyDatabaseFileKeepDate) {
  const long long kOld = 1000000000;  // September 2001
  for (bool keep_date : {true, false}) {
    TempDir dir;
    WriteFile(dir.File("source.sq3"), "content");
    testing::SetModificationTime(dir.File("source.sq3"), kOld);
    time_t before = time(nullptr);
    ASSERT_TRUE(CopyDatabaseFile(dir.File("source.sq3"), dir.File("target.sq3"), keep_date));
    struct stat st;
    ASSERT_EQ(stat(dir.File("target.sq3").c_str(), &st), 0);
    if (keep_date) {
      EXPECT_EQ(st.st_mtime, kOld);
    } else {
      EXPECT_GE(st.st_mtime, before);
    }
  }
}

}  // namespace
}  // namespace brixa
