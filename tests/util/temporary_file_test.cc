/*
 * Exercises TemporaryFile and the two clean-up functions on real files, with a fresh TempDir for
 * each test. An object ends by Commit, by Keep or by plain destruction, and several tests close an
 * inner scope first so that the folder listing shows what the destructor left.
 * RemoveTemporaryFilesForSignal is checked against objects of this process,
 * RemoveStaleTemporaryFiles against names and locks found in a folder.
 */
#include "util/temporary_file.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_umask.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::FileExists;
using testing::ListFolder;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(TemporaryFileTest, NameLiesBesideTheFinalNameAndIsNoBackup) {
  TempDir dir;
  // Awkward final names: a space, an upper-case extension, nothing before the extension, and the
  // extension twice.
  const std::string final_names[] = {"240305 Backup.sq3", "x.SQ3", ".sq3", "a.sq3.sq3"};
  for (const std::string& name : final_names) {
    TemporaryFile temporary(dir.File(name));
    const std::string& path = temporary.path();
    std::string base = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(path.substr(0, path.rfind('/')), dir.path()) << name;
    EXPECT_EQ(base.rfind("." + name + ".partial-", 0), 0u) << base;
    // fnmatch gives 0 on a match, so a pattern for finished backups must not pick up the temporary
    // name. ".a.sq3.sq3.partial-..." contains the extension but does not end in it.
    EXPECT_NE(fnmatch("*.sq3", base.c_str(), 0), 0) << base;
    EXPECT_EQ(ReadFile(path), "") << name;
    EXPECT_TRUE(FileExists(path)) << name;
    EXPECT_FALSE(FileExists(dir.File(name))) << name;

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
}

TEST(TemporaryFileTest, OnlyTheOwnerMayReadOrWriteWhateverTheUmask) {
  TempDir dir;
  // A mode given at creation is cut down by the umask: 0600 under 0277 would leave 0400, and under
  // 0777 nothing. The expected 0600 therefore has to hold independently of the mask.
  for (mode_t mask : {0000, 0022, 0277, 0777}) {
    testing::ScopedUmask scoped_umask(mask);
    TemporaryFile temporary(dir.File("b.sq3"));
    struct stat st;
    ASSERT_EQ(stat(temporary.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << mask;
  }
}

TEST(TemporaryFileTest, UncommittedFileIsRemovedWithItsSiblings) {
  TempDir dir;
  std::string path;
  {
    TemporaryFile temporary(dir.File("b.sq3"));
    path = temporary.path();
    WriteFile(path, "half written");
    // SQLite names its journal and WAL files after the database file, so they carry the temporary
    // name and have to go with it.
    WriteFile(path + "-journal", "journal");
    WriteFile(path + "-wal", "wal");
  }
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{});
}

TEST(TemporaryFileTest, CommitReplacesTheFinalFileWhole) {
  TempDir dir;
  // The earlier content is longer than the new one, so that writing over it in place would show as
  // a leftover tail.
  WriteFile(dir.File("b.sq3"), "the earlier backup, longer than the new one");
  {
    TemporaryFile temporary(dir.File("b.sq3"));
    WriteFile(temporary.path(), "new");
    // The earlier file stays until the commit.
    EXPECT_EQ(ReadFile(dir.File("b.sq3")), "the earlier backup, longer than the new one");
    temporary.Commit();
    EXPECT_TRUE(temporary.committed());
    // path() still gives the temporary name after the commit, but no file is there any more.
    EXPECT_FALSE(FileExists(temporary.path()));
  }
  EXPECT_EQ(ReadFile(dir.File("b.sq3")), "new");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"b.sq3"});
}

TEST(TemporaryFileTest, FailedCommitLeavesTheFinalNameAlone) {
  TempDir dir;
  // A non-empty folder cannot be replaced by a file.
  ASSERT_EQ(mkdir(dir.File("b.sq3").c_str(), 0755), 0);
  WriteFile(dir.File("b.sq3/inside"), "kept");
  {
    TemporaryFile temporary(dir.File("b.sq3"));
    WriteFile(temporary.path(), "new");
    // After the throw the object still counts as uncommitted, so its destructor removes the
    // temporary file; the listing below finds the folder alone.
    EXPECT_THROW(temporary.Commit(), FileError);
    EXPECT_FALSE(temporary.committed());
  }
  EXPECT_EQ(ReadFile(dir.File("b.sq3/inside")), "kept");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"b.sq3"});
}

TEST(TemporaryFileTest, CannotBeCreatedInAMissingFolder) {
  TempDir dir;
  // The constructor creates the file, so a missing folder shows here and not first at the commit.
  EXPECT_THROW(TemporaryFile(dir.File("missing/b.sq3")), FileError);
}

TEST(TemporaryFileTest, SignalCleanUpRemovesOnlyLiveFiles) {
  TempDir dir;
  WriteFile(dir.File("other.sq3"), "not ours");
  // Held by pointer so that the objects outlive the clean-up and can be destroyed at a chosen
  // moment after it.
  auto first = std::make_unique<TemporaryFile>(dir.File("a.sq3"));
  auto second = std::make_unique<TemporaryFile>(dir.File("b.sq3"));
  auto done = std::make_unique<TemporaryFile>(dir.File("c.sq3"));
  WriteFile(done->path(), "committed");
  done->Commit();
  WriteFile(first->path() + "-journal", "journal");
  EXPECT_NE(first->path(), second->path());

  RemoveTemporaryFilesForSignal();
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"c.sq3", "other.sq3"}));
  // The objects may still go afterwards without harm.
  first.reset();
  second.reset();
  done.reset();
  EXPECT_EQ(ReadFile(dir.File("c.sq3")), "committed");
}

TEST(TemporaryFileTest, ManyInTurnReuseTheRegistry) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) {
    TemporaryFile temporary(dir.File("b.sq3"));
    WriteFile(temporary.path(), std::to_string(i));
    // Even rounds commit and odd ones are dropped: round 48 is the last to replace the file, and
    // round 49 leaves nothing behind.
    if (i % 2 == 0) temporary.Commit();
  }
  EXPECT_EQ(ReadFile(dir.File("b.sq3")), "48");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"b.sq3"});
}

TEST(TemporaryFileTest, StaleFilesGoLiveAndForeignOnesStay) {
  TempDir dir;
  // Left by killed runs: no lock, with SQLite's files beside one of them.
  const std::string stale[] = {".240305 Backup.sq3.partial-a1B2c3", "..sq3.partial-000000",
                               ".x.SQ3.partial-zzzzzz"};
  for (const std::string& name : stale) WriteFile(dir.File(name), "half written");
  WriteFile(dir.File(".x.SQ3.partial-zzzzzz-journal"), "journal");
  // Not of the program's form.
  const std::vector<std::string> foreign = {
      ".notes.txt.partial-abcdef", "b.sq3.partial-abcdef", ".b.sq3.partial-abc",
      ".b.sq3.partial-abc-de", ".sq3.partial-abcdef", "kept.sq3", "b.sq3.damaged"};
  // Each name misses the form in one way: another extension, no leading dot, a suffix of three
  // characters, a hyphen in the suffix, no dot before "sq3" once the leading one is taken off, or
  // no partial suffix at all.
  for (const std::string& name : foreign) WriteFile(dir.File(name), "other");
  // Held by a live run of this process, and by another open file that
  // holds the lock as another process would.
  TemporaryFile live(dir.File("b.sq3"));
  WriteFile(dir.File(".c.sq3.partial-HELD00"), "held");
  int holder = open(dir.File(".c.sq3.partial-HELD00").c_str(), O_RDONLY);
  // flock ties the lock to this open file, so a second open of the same file conflicts with it
  // even within one process. The descriptor stays open until the listing is checked, as closing it
  // releases the lock.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  std::vector<std::string> removed = RemoveStaleTemporaryFiles(dir.path());
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected_removed;
  for (const std::string& name : stale) expected_removed.push_back(dir.File(name));
  std::sort(expected_removed.begin(), expected_removed.end());
  // The journal beside the third stale file is deleted too but not reported: it is missing both
  // here and from the names left.
  EXPECT_EQ(removed, expected_removed);
  std::vector<std::string> left = foreign;
  left.push_back(".c.sq3.partial-HELD00");
  // path() includes the folder while ListFolder gives bare names, so the folder and its slash are
  // cut off.
  left.push_back(live.path().substr(dir.path().size() + 1));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(ListFolder(dir.path()), left);
  close(holder);

  // The live file is still its run's own: it commits.
  WriteFile(live.path(), "complete");
  live.Commit();
  EXPECT_EQ(ReadFile(dir.File("b.sq3")), "complete");
}

TEST(TemporaryFileTest, FileRemovedUnderneathIsNeverCommitted) {
  TempDir dir;
  TemporaryFile temporary(dir.File("b.sq3"));
  ASSERT_EQ(unlink(temporary.path().c_str()), 0);
  // Something writing by name recreates it: still not this run's file.
  WriteFile(temporary.path(), "someone else's");
  // The name exists again but stands for a different file, so finding something under that name is
  // not enough for a commit.
  EXPECT_THROW(temporary.Commit(), FileError);
  EXPECT_FALSE(FileExists(dir.File("b.sq3")));
}

TEST(TemporaryFileTest, KeptFileNeverReplacesAnother) {
  TempDir dir;
  WriteFile(dir.File("b.sq3.damaged"), "kept earlier");
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    TemporaryFile temporary(dir.File("b.sq3"));
    WriteFile(temporary.path(), "copy " + std::to_string(i));
    // Keep returns the name it settled on. The plain name is taken from the start, so the first
    // round gets "-2" and the second "-3", and both files outlast their objects.
    names.push_back(temporary.Keep(dir.File("b.sq3.damaged")));
  }
  EXPECT_EQ(names, (std::vector<std::string>{dir.File("b.sq3.damaged-2"),
                                             dir.File("b.sq3.damaged-3")}));
  EXPECT_EQ(ReadFile(dir.File("b.sq3.damaged")), "kept earlier");
  EXPECT_EQ(ReadFile(dir.File("b.sq3.damaged-3")), "copy 1");
  EXPECT_EQ(ListFolder(dir.path()),
            (std::vector<std::string>{"b.sq3.damaged", "b.sq3.damaged-2", "b.sq3.damaged-3"}));
}

}  // namespace
}  // namespace brixa
