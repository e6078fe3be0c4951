// The program as a user runs it: its output, exit status and files.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::FileExists;
using testing::ListFolder;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// Compared byte for byte, final newline included. BRIXA_REVISION is joined by literal
// concatenation, so it must expand to a string literal.
constexpr char kHelpText[] =
    "Brixa Backup V4.3.25910  SVN:" BRIXA_REVISION "\n"
    " can make a backup from database with version: V4.3.xxxxx\n"
    " -h, -?, -help            show this help\n"
    " -i, -ini [path/file]     ini file to use\n"
    " -b, -backup [path/file]  backup file name\n"
    " -v, -verbose             display more informations\n"
    " -c, -count [count]       hold the [count] newest files in the folder\n";

// Returns void because a failing ASSERT_ macro leaves the function with a plain return. Such a
// failure marks the test as failed but does not stop the caller.
void MakeSqliteDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (42);", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// The value the database made by MakeSqliteDatabase holds, or "" when the
// file is no such database.
std::string StoredValue(const std::string& path) {
  sqlite3* db = nullptr;
  std::string value;
  // Without the create flag a missing file is an open error; a plain sqlite3_open() could create
  // an empty database where the test expects a backup.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      // SQLite converts the stored integer to the text "42". That text belongs to the statement,
      // so it is copied before the statement is finalized.
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    // Finalizing a null statement does nothing, so a failed prepare needs no branch. It has to
    // come before the close, which refuses while a statement is still open.
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
}

std::string DateStamp() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  // Six digits and the terminating zero: 5 March 2024 gives "240305".
  char text[7];
  strftime(text, sizeof(text), "%y%m%d", &local);
  return text;
}

// A copy of the program in its own folder, so that its program folder
// (default INI file, default backup folder) belongs to the test.
class ProgramTest : public ::testing::Test {
 protected:
  // The folders come first because copy_file() does not create the parent of its target. Mode 0755
  // lets users other than the owner start the copy, which the run as "nobody" needs.
  void SetUp() override {
    mkdir(Path("prog").c_str(), 0755);
    mkdir(Path("home").c_str(), 0755);
    std::filesystem::copy_file(testing::BrixaBinary(), Path("prog/BrixaBackup"));
    chmod(Path("prog/BrixaBackup").c_str(), 0755);
  }

  std::string Path(const std::string& relative) const { return dir_.File(relative); }

  RunResult RunProgram(const std::vector<std::string>& args, const std::string& user = "") {
    RunOptions options;
    options.program = Path("prog/BrixaBackup");
    // HOME points into the test's folder, so %HOME% in an INI file resolves to a path the test
    // controls.
    options.env = {"HOME=" + Path("home"), "LANG=C.UTF-8", "LC_ALL"};
    options.working_dir = dir_.path();
    options.user = user;
    return testing::Run(args, options);
  }

  TempDir dir_;
};

TEST_F(ProgramTest, HelpTextIsExactAndTouchesNothing) {
  // The last form shows that help wins over other valid options on the same command line.
  const std::vector<std::string> kForms[] = {{"-h"}, {"-?"}, {"--help"}, {"-v", "-h", "-c", "3"}};
  for (const auto& args : kForms) {
    RunResult result = RunProgram(args);
    EXPECT_EQ(result.out, kHelpText) << args[0];
    EXPECT_EQ(result.exit_code, 0) << args[0];
  }
  // The program copy is still alone in its folder: no INI file and no backup folder were made.
  EXPECT_EQ(ListFolder(Path("prog")), std::vector<std::string>{"BrixaBackup"});
}

// A single dash introduces one-letter options, so "-help" is refused at its "e" and "-ini" at its
// "n". Positions count parameters from one, which puts "-q" at 3; it is reported as an option and
// not taken as the value of -b.
TEST_F(ProgramTest, OptionErrorsAreReportedWithExitStatusTwoAndTouchNothing) {
  // An INI file whose redirect would print if it were read.
  WriteFile(Path("prog/Brixa.ini"), "[Programm]\nIniLocation=/no/such.ini\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {{"-z"}, "Invalid option at position 1: \"z\""},
      {{"-help"}, "Invalid option at position 1: \"e\""},
      {{"-ini", "/x.ini"}, "Invalid option at position 1: \"n\""},
      {{"--ini=/x.ini"}, "Option at position 1 does not allow an argument: ini"},
      {{"-v", "-b", "-q"}, "Invalid option at position 3: \"q\""},
      {{"-"}, "Invalid option at position 1: \"-\""},
  };
  for (const auto& c : kCases) {
    RunResult result = RunProgram(c.args);
    // An option error shows sixteen zeros as its address, while the test of an escaping error
    // demands an address that is not zero.
    EXPECT_EQ(result.out, "Exception at 0000000000000000: Exception:\n" + c.message + ".\n")
        << c.args[0];
    EXPECT_EQ(result.exit_code, 2) << c.args[0];
  }
  EXPECT_EQ(ListFolder(Path("prog")), (std::vector<std::string>{"Brixa.ini", "BrixaBackup"}));
}

TEST_F(ProgramTest, DefaultRunCopiesTheSqliteDatabaseBesideTheProgram) {
  // This test writes no INI file, so the database is found by its default name beside the program,
  // although the output still names the default INI path.
  MakeSqliteDatabase(Path("prog/Brixa.sq3"));
  // The date is taken on both sides of the run because midnight may fall between them; the backup
  // may carry either stamp.
  std::string before = DateStamp();
  RunResult result = RunProgram({});
  std::string after = DateStamp();
  std::string name = Path("prog/Backup/") + before + " Backup.sq3";
  if (!FileExists(name)) name = Path("prog/Backup/") + after + " Backup.sq3";
  EXPECT_EQ(result.exit_code, 0) << result.out;
  std::vector<std::string> lines = testing::Lines(result.out);
  // Three lines or more make front(), lines[1] and back() three different lines. Whatever stands
  // between them is not checked.
  ASSERT_GE(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines.front(), "Use INI file: " + Path("prog/Brixa.ini"));
  EXPECT_EQ(lines[1], "VezaDaduda: " + name);
  EXPECT_EQ(lines.back(), "VezaDaduda finish.");
  EXPECT_EQ(StoredValue(name), "42");
}

TEST_F(ProgramTest, IniOptionAndBackupOptionAreUsed) {
  mkdir(Path("data").c_str(), 0755);
  MakeSqliteDatabase(Path("data/source.sq3"));
  WriteFile(Path("home/my.ini"), "[DB]\nProtocol=sqlite\nDatabase=" + Path("data/source.sq3") + "\n");
  // The plain parameter "stray" is ignored. The target has no extension and its folder does not
  // exist yet, so the program has to add ".sq3" and create the folder.
  RunResult result = RunProgram({"stray", "-i", Path("home/my.ini"), "-b", Path("out/copy")});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  std::vector<std::string> lines = testing::Lines(result.out);
  ASSERT_GE(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines.front(), "Use INI file: " + Path("home/my.ini"));
  EXPECT_EQ(lines[1], "VezaDaduda: " + Path("out/copy.sq3"));
  EXPECT_EQ(lines.back(), "VezaDaduda finish.");
  EXPECT_EQ(StoredValue(Path("out/copy.sq3")), "42");
}

// A failed backup and an escaping error both end with status 1; the finish line, printed here and
// absent there, tells them apart. Status 2 is what option errors give.
TEST_F(ProgramTest, ABackupThatFailsEndsNormallyWithExitStatusOne) {
  WriteFile(Path("prog/Brixa.ini"), "[DB]\nDatabase=" + Path("missing.sq3") + "\n");
  RunResult result = RunProgram({"-b", Path("out.sq3")});
  EXPECT_EQ(result.exit_code, 1) << result.out;
  std::vector<std::string> lines = testing::Lines(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "VezaDaduda finish.");
  // A source that cannot be opened must not leave an empty or partial target behind.
  EXPECT_FALSE(FileExists(Path("out.sq3")));
}

TEST_F(ProgramTest, AnEscapingErrorIsReportedWithoutFinishLine) {
  WriteFile(Path("prog/Brixa.ini"), "");
  // (16 << 20) + 1 is 16777217 bytes, one more than the INI loader accepts, so loading throws
  // before a backup starts.
  ASSERT_EQ(truncate(Path("prog/Brixa.ini").c_str(), (16 << 20) + 1), 0);
  RunResult result = RunProgram({"-b", Path("out.sq3")});
  EXPECT_EQ(result.exit_code, 1);
  // regex_match() has to cover the whole output and "." does not match a newline, so exactly one
  // header line and one message line ending in a full stop are allowed.
  EXPECT_TRUE(std::regex_match(result.out,
                               std::regex("Exception at [0-9A-F]{16}: FileError:\n.*\\.\n")))
      << result.out;
  EXPECT_EQ(result.out.find("Exception at 0000000000000000"), std::string::npos);
  EXPECT_EQ(result.out.find("VezaDaduda"), std::string::npos);
  EXPECT_FALSE(FileExists(Path("out.sq3")));
}

// Root may write every file, so the read-only case runs as an unprivileged
// user: the located file stays as it is, silently, and the target is used.
TEST_F(ProgramTest, ReadOnlyLocatedFileIsNotRewritten) {
  // The lone byte FC is not valid UTF-8, so this file is one the program would want to convert.
  // The redirect makes it the located file and home/real.ini the one in use.
  const std::string located =
      "[Programm]\nIniLocation=%HOME%/real.ini\n[DB]\nName=Z\xFCrich\n";
  WriteFile(Path("prog/Brixa.ini"), located);
  // With mode 0644 "nobody" can read the file but not write it.
  chmod(Path("prog/Brixa.ini").c_str(), 0644);
  WriteFile(Path("home/real.ini"), "[DB]\nDatabase=" + Path("missing.sq3") + "\n");
  chmod(Path("home/real.ini").c_str(), 0644);
  RunResult result = RunProgram({"-v", "-b", Path("out.sq3")}, "nobody");
  EXPECT_EQ(result.out.find("Convert INI"), std::string::npos) << result.out;
  // The redirect is followed and printed with %HOME% expanded, even though the rewrite was not
  // possible.
  EXPECT_NE(result.out.find("Parameter [Programm] IniLocation=" + Path("home/real.ini") + "\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Use INI file: " + Path("home/real.ini") + "\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(ReadFile(Path("prog/Brixa.ini")), located);

  // The same as root: rewritten, with the message.
  RunResult as_root = RunProgram({"-v", "-b", Path("out.sq3")});
  EXPECT_NE(as_root.out.find("W: Convert INI filte to UTF8: " + Path("prog/Brixa.ini") + "\n"),
            std::string::npos)
      << as_root.out;
  // The rewrite puts a UTF-8 mark in front and turns FC into C3 BC. %HOME% is kept unexpanded in
  // the file; the expanded path is used for the run alone.
  EXPECT_EQ(ReadFile(Path("prog/Brixa.ini")),
            "\xEF\xBB\xBF[Programm]\nIniLocation=%HOME%/real.ini\n[DB]\nName=Z\xC3\xBCrich\n");
}

}  // namespace
}  // namespace brixa
