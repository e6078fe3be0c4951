/*
 * Creates INI files in temporary folders and checks which one is chosen, what is loaded, what is
 * printed and whether a file on disk is rewritten. LocateIniFile stores the chosen path in
 * IniFileName; LoadIniFile also reads that file, follows one [Programm] IniLocation redirect and
 * returns the document. The program path, HOME, IniFileName and Verbose are shared by the whole
 * process, so a test sets the ones its result depends on. The folder etc/ plays the system folder,
 * passed as a parameter.
 */
#include "app/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>

#include "app/run_state.h"
#include "tests/app/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "util/error.h"
#include "util/program_path.h"

namespace brixa {
namespace {

using testing::ListFolder;
using testing::ReadFile;
using testing::ScopedEnvironment;
using testing::TempDir;
using testing::WriteFile;

// The single byte FC is not valid UTF-8, which marks this text as eight-bit.
constexpr char kLatin1Located[] =
    "[Programm]\nIniLocation=%HOME%/real.ini\n[DB]\nProtocol=mysql\nName=Z\xFCrich\n";
// The expected rewrite: a byte order mark is put in front and FC becomes C3 BC. The %HOME%
// placeholder stays as written, since only the encoding may change.
constexpr char kLatin1LocatedAsUtf8[] =
    "\xEF\xBB\xBF[Programm]\nIniLocation=%HOME%/real.ini\n[DB]\nProtocol=mysql\nName=Z\xC3\xBCrich\n";
// Carries a redirect of its own so that a test can show that a second one is not followed.
constexpr char kTarget[] =
    "[Programm]\nIniLocation=/somewhere/else.ini\n[DB]\nProtocol=postgresql\n";

// Valid for ASCII only: each character is followed by a zero byte, so "[" becomes 5B 00. The
// caller adds the byte order mark.
std::string AsciiAsUtf16Le(const std::string& ascii) {
  std::string bytes;
  // The braces build a string of exactly two characters; with parentheses the first argument would
  // be taken as a count.
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(Path("prog").c_str(), 0755);
    mkdir(Path("home").c_str(), 0755);
    mkdir(Path("etc").c_str(), 0755);
    SetProgramPath(Path("prog/BrixaBackup"));
    env_.Set("HOME", Path("home"));
    // LC_ALL and LC_CTYPE take precedence over LANG, so both must be gone for the UTF-8 locale
    // below to count.
    env_.Unset("LC_ALL");
    env_.Unset("LC_CTYPE");
    env_.Set("LANG", "C.UTF-8");
  }

  std::string Path(const std::string& relative) const { return dir_.File(relative); }

  // Runs LoadIniFile and returns what it printed.
  std::string Load(const std::string& ini_option, IniDocument* document) {
    ::testing::internal::CaptureStdout();
    // The capture has to be ended on the error path too, because googletest allows only one at a
    // time and the next Load would fail. The exception is then passed on for the test to see.
    try {
      *document = LoadIniFile(ini_option, Path("etc/"));
    } catch (...) {
      std::cout.flush();
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    // Text still buffered in std::cout would otherwise be missing from the captured output.
    std::cout.flush();
    return ::testing::internal::GetCapturedStdout();
  }

  ScopedEnvironment env_;
  TempDir dir_;
};

// The order is the option, the program folder, Brixa/Brixa.ini and then .brixa in the home folder,
// and last the system folder. A relative option is resolved against the program folder, and a
// folder bearing a candidate's name is passed over. When nothing exists, the name in the program
// folder is used.
TEST_F(IniFileTest, SearchOrder) {
  const struct {
    std::vector<std::string> files;  // "name/" makes a folder
    std::string option;
    std::string expected;
  } kCases[] = {
      {{}, "", "prog/Brixa.ini"},
      {{}, "missing.ini", "prog/Brixa.ini"},
      {{"opt.ini", "prog/Brixa.ini", "home/Brixa/Brixa.ini"}, "OPT", "opt.ini"},
      {{"prog/custom.ini", "prog/Brixa.ini"}, "./custom.ini", "prog/custom.ini"},
      {{"prog/Brixa.ini", "home/Brixa/Brixa.ini"}, "MISSING", "prog/Brixa.ini"},
      {{"home/Brixa/Brixa.ini", "home/.brixa", "etc/BrixaBackup.ini"}, "", "home/Brixa/Brixa.ini"},
      {{"home/.brixa", "etc/BrixaBackup.ini"}, "", "home/.brixa"},
      {{"home/.brixa/", "etc/BrixaBackup.ini"}, "", "etc/BrixaBackup.ini"},
      {{"home/Brixa.ini", "etc/BrixaBackup.ini"}, "", "etc/BrixaBackup.ini"},
      {{"prog/Brixa.ini/", "etc/BrixaBackup.ini"}, "", "etc/BrixaBackup.ini"},
  };
  for (const auto& c : kCases) {
    // A new folder per row, since a file left from an earlier row could win the search.
    TempDir case_dir;
    // "home" comes before "home/Brixa" because mkdir does not create parent folders.
    for (const char* folder : {"prog", "home", "home/Brixa", "etc"}) {
      mkdir(case_dir.File(folder).c_str(), 0755);
    }
    for (const std::string& file : c.files) {
      if (file.back() == '/') {
        mkdir(case_dir.File(file).c_str(), 0755);
      } else {
        WriteFile(case_dir.File(file), "[DB]\n");
      }
    }
    SetProgramPath(case_dir.File("prog/BrixaBackup"));
    env_.Set("HOME", case_dir.File("home"));
    // The table is written before the row's folder exists, so OPT and MISSING stand for full paths
    // filled in here.
    std::string option = c.option == "OPT"       ? case_dir.File("opt.ini")
                         : c.option == "MISSING" ? case_dir.File("missing.ini")
                                                 : c.option;
    LocateIniFile(option, case_dir.File("etc/"));
    EXPECT_EQ(IniFileName, case_dir.File(c.expected)) << "option " << c.option;
  }
}

// Only the last extension is replaced, so "tool.x.y" gives "tool.x.ini". Dots in folder names do
// not matter, and a leading dot does not begin an extension.
TEST_F(IniFileTest, SystemCandidateIsNamedAfterTheExecutable) {
  EXPECT_EQ(IniNameOfProgram("/opt/brixa/BrixaBackup"), "BrixaBackup.ini");
  EXPECT_EQ(IniNameOfProgram("/opt/brixa/brixa.bin"), "brixa.ini");
  EXPECT_EQ(IniNameOfProgram("/opt/a.b/tool.x.y"), "tool.x.ini");
  EXPECT_EQ(IniNameOfProgram("/opt/.hidden"), ".hidden.ini");
}

// BrixaRestore finds the database through BrixaBackup's INI file in the
// system folder, not through one named after itself.
TEST_F(IniFileTest, SystemCandidateOfTheProgramNamed) {
  SetProgramPath(Path("prog/BrixaRestore"));
  WriteFile(Path("etc/BrixaRestore.ini"), "[DB]\n");
  // The file named after BrixaRestore exists but is passed over, so the search ends at the
  // fallback until BrixaBackup.ini is written.
  LocateIniFile("", Path("etc/"), "BrixaBackup");
  EXPECT_EQ(IniFileName, Path("prog/Brixa.ini"));
  WriteFile(Path("etc/BrixaBackup.ini"), "[DB]\n");
  LocateIniFile("", Path("etc/"), "BrixaBackup");
  EXPECT_EQ(IniFileName, Path("etc/BrixaBackup.ini"));
}

// Finding no file is not an error: the fallback path is still printed and the document is empty.
TEST_F(IniFileTest, NoFileAnywhereGivesAnEmptyDocument) {
  IniDocument document;
  EXPECT_EQ(Load("", &document), "Use INI file: " + Path("prog/Brixa.ini") + "\n");
  EXPECT_FALSE(document.HasSection("DB"));
}

TEST_F(IniFileTest, RedirectRewritesAnEightBitLocatedFileKeepingModeAndOwner) {
  WriteFile(Path("prog/Brixa.ini"), kLatin1Located);
  ASSERT_EQ(chmod(Path("prog/Brixa.ini").c_str(), 0640), 0);
  // Giving a file to another owner takes root privileges on Linux, so this test needs them.
  ASSERT_EQ(chown(Path("prog/Brixa.ini").c_str(), 65534, 65534), 0);
  WriteFile(Path("home/real.ini"), kTarget);
  Verbose = true;

  IniDocument document;
  std::string output = Load("", &document);
  EXPECT_EQ(output, "W: Convert INI filte to UTF8: " + Path("prog/Brixa.ini") + "\n" +
                        "Parameter [Programm] IniLocation=" + Path("home/real.ini") + "\n" +
                        "Use INI file: " + Path("home/real.ini") + "\n");
  EXPECT_EQ(ReadFile(Path("prog/Brixa.ini")), kLatin1LocatedAsUtf8);
  struct stat info;
  ASSERT_EQ(stat(Path("prog/Brixa.ini").c_str(), &info), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  // A temporary file left by the rewrite would show up as a second entry.
  EXPECT_EQ(ListFolder(Path("prog")), std::vector<std::string>{"Brixa.ini"});  // no leftovers

  // The target alone makes the document; its own redirect is not followed.
  EXPECT_EQ(IniFileName, Path("home/real.ini"));
  EXPECT_EQ(document.ReadText("DB", "Protocol", ""), "postgresql");
  EXPECT_EQ(document.ReadText("DB", "Name", "<none>"), "<none>");
  EXPECT_EQ(ReadFile(Path("home/real.ini")), kTarget);
}

TEST_F(IniFileTest, RewriteFollowsALinkAndKeepsIt) {
  WriteFile(Path("home/latin1.ini"), kLatin1Located);
  ASSERT_EQ(symlink(Path("home/latin1.ini").c_str(), Path("prog/Brixa.ini").c_str()), 0);
  WriteFile(Path("home/real.ini"), kTarget);

  IniDocument document;
  EXPECT_EQ(Load("", &document), "Use INI file: " + Path("home/real.ini") + "\n");
  struct stat info;
  // lstat describes the link itself; stat would follow it and could not show that the link was
  // kept.
  ASSERT_EQ(lstat(Path("prog/Brixa.ini").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(Path("home/latin1.ini")), kLatin1LocatedAsUtf8);
}

// A rewrite needs both a redirect whose target exists and a text that is not yet UTF-8. UTF-16 is
// converted too, while plain ASCII and UTF-8 without a mark stay byte for byte the same.
TEST_F(IniFileTest, LocatedFileIsRewrittenOnlyWhenEightBitAndTheTargetExists) {
  const struct {
    const char* name;
    std::string located;
    bool target_exists;
    bool rewritten;
  } kCases[] = {
      {"latin1 + target", kLatin1Located, true, true},
      {"latin1, target missing", kLatin1Located, false, false},
      {"latin1, no redirect", "[DB]\nName=Z\xFCrich\n", true, false},
      {"ascii + target", "[Programm]\nIniLocation=%HOME%/real.ini\n", true, false},
      {"utf8 + target", "[Programm]\nIniLocation=%HOME%/real.ini\nName=Z\xC3\xBC\n", true, false},
      {"utf8 bom + target", "\xEF\xBB\xBF[Programm]\nIniLocation=%HOME%/real.ini\n", true, false},
      {"utf16 + target", "\xFF\xFE" + AsciiAsUtf16Le("[Programm]\nIniLocation=%HOME%/real.ini\n"),
       true, true},
  };
  for (const auto& c : kCases) {
    WriteFile(Path("prog/Brixa.ini"), c.located);
    // The rows share one folder, so a target from the previous row must go before a row that
    // expects none.
    unlink(Path("home/real.ini").c_str());
    if (c.target_exists) WriteFile(Path("home/real.ini"), kTarget);
    IniDocument document;
    Load("", &document);
    std::string after = ReadFile(Path("prog/Brixa.ini"));
    EXPECT_EQ(after != c.located, c.rewritten) << c.name;
    if (c.rewritten) {
      EXPECT_EQ(after.substr(0, 3), "\xEF\xBB\xBF") << c.name;
    }
  }
}

// "true" is not an integer, so the flag counts as off: the missing target is reported as an error
// and the located file stays in use.
TEST_F(IniFileTest, MissingTargetWithoutOnlyFlagKeepsTheLocatedSettings) {
  WriteFile(Path("prog/Brixa.ini"),
            "[Programm]\nIniLocation=%HOME%/none.ini\nIniLocationOnly=true\n[DB]\nProtocol=mysql\n");
  IniDocument document;
  EXPECT_EQ(Load("", &document),
            "E: Error file not found: Parameter [Programm] IniLocation=" + Path("home/none.ini") +
                "\nUse INI file: " + Path("prog/Brixa.ini") + "\n");
  EXPECT_EQ(document.ReadText("DB", "Protocol", ""), "mysql");
}

// With the flag at 1 the located settings are dropped although the target is missing. IniFileName
// then names the missing file and the document has no [DB] section.
TEST_F(IniFileTest, MissingTargetWithOnlyFlagUsesNoSettings) {
  const std::string located =
      "[Programm]\nIniLocation=%HOME%/none.ini\nIniLocationOnly=1\n[DB]\nProtocol=mysql\n";
  for (bool verbose : {false, true}) {
    WriteFile(Path("prog/Brixa.ini"), located);
    Verbose = verbose;
    IniDocument document;
    std::string output = Load("", &document);
    std::string expected = "Use INI file: " + Path("home/none.ini") + "\n";
    // The warning about the parameter appears only in verbose mode, ahead of the usual line.
    if (verbose) expected = "W: Parameter [Programm] IniLocation=" + Path("home/none.ini") + "\n" + expected;
    EXPECT_EQ(output, expected) << "verbose " << verbose;
    EXPECT_EQ(IniFileName, Path("home/none.ini"));
    EXPECT_FALSE(document.HasSection("DB"));
  }
}

// An empty IniLocation is no redirect, so the settings still come from the located file.
TEST_F(IniFileTest, KeyAndSectionNamesIgnoreCase) {
  WriteFile(Path("prog/Brixa.ini"), "[db]\nPROTOCOL=mysql\n[PROGRAMM]\ninilocation=\n");
  IniDocument document;
  Load("", &document);
  EXPECT_EQ(document.ReadText("DB", "Protocol", ""), "mysql");
}

TEST_F(IniFileTest, AnUnreadableFileRaisesFileError) {
  // A readable candidate is present, so the error also shows that a failing option file does not
  // make the search move on.
  WriteFile(Path("prog/Brixa.ini"), "[DB]\n");
  WriteFile(Path("big.ini"), "");
  // Extends the empty file to 16 MiB plus one byte without writing data; the size alone must raise
  // the error.
  ASSERT_EQ(truncate(Path("big.ini").c_str(), (16 << 20) + 1), 0);
  IniDocument document;
  EXPECT_THROW(Load(Path("big.ini"), &document), FileError);
}

}  // namespace
}  // namespace brixa
