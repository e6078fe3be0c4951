// The check of a backup file against the application's schema: files made
// as BrixaBackup makes them, and files changed in one way each.
#include "engine/backup_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "schema/create_schema.h"
#include "schema/db_version.h"
#include "tests/support/schema_backup.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::ExecSql;
using testing::MakeSchemaBackup;
using testing::OpenSqliteFile;
using testing::TempDir;
using testing::WriteFile;

// Rows that MakeSchemaBackup puts into adr. The count test below compares the first table's row
// count with this same constant.
constexpr int kAdrRows = 2000;

// The handle from OpenSqliteFile is a temporary that lives to the end of the statement, so the
// connection is held while the SQL runs and released before Sql returns. The "foreign SQLite file"
// case calls this on a path with no file yet and relies on the open creating one.
void Sql(const std::string& path, const std::string& sql) {
  ExecSql(OpenSqliteFile(path).get(), sql);
}

// Overwrites the page in the middle of the file with bytes that are no page.
void OverwriteMiddlePage(const std::string& path) {
  struct stat info;
  // An ASSERT leaves only this helper, not the calling test: the failure is recorded, but the case
  // still goes on to its check.
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const off_t page = 4096;
  // The integer divisions round down to a page boundary: 11 pages give 11 / 2 = 5, so offset
  // 20480. A file of one page would give offset 0 and lose its SQLite header, which is a different
  // fault from the damage meant here.
  const off_t middle = info.st_size / page / 2 * page;
  const std::string garbage(page, '\x55');
  // Opened without O_TRUNC, so the pages around the overwritten one keep their content and the
  // file its length.
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, garbage.data(), garbage.size(), middle), page);
  close(fd);
}

struct Case {
  const char* name;
  // Makes the file at the path; by default a backup with mp3.
  std::function<void(const std::string&)> make;
  // Kept apart from restorable because the two can differ: a backup of another version is sound
  // yet not restorable.
  bool sound;
  bool restorable;
  // Counts only the application's own tables found in the file: an added table notes leaves it at
  // 32, and a damaged file gives 0.
  size_t tables;
  // The first lines of each problem, in order.
  std::vector<std::string> problems;
  // Compared as whole texts, unlike the problems. A warning alone changes neither verdict, as the
  // "table of its own" case shows.
  std::vector<std::string> warnings;
};

// The unchanged starting point of the cases that alter a backup. With the mp3 table it has 32
// tables, without it 31.
void Backup(const std::string& path) { MakeSchemaBackup(path, true, kAdrRows); }

// Each entry follows the field order of Case: name, make, sound, restorable, tables, problems,
// warnings. A case that alters a backup calls Backup first and then changes one thing, so that the
// expected problem has one cause.
std::vector<Case> Cases() {
  return {
      {"sound", Backup, true, true, 32, {}, {}},
      {"without mp3", [](const std::string& p) { MakeSchemaBackup(p, false, kAdrRows); }, true,
       true, 31, {}, {}},
      {"missing table",
       [](const std::string& p) {
         Backup(p);
         Sql(p, "DROP TABLE kiste");
       },
       false, false, 31,
       {"Error: the backup's tables are not the application's!\n table kiste is missing"},
       {}},
      {"renamed column",
       [](const std::string& p) {
         Backup(p);
         // Columns are matched by name, so one rename yields two lines, the old name missing and
         // the new one unknown, both within a single problem.
         Sql(p, "ALTER TABLE adr RENAME COLUMN Firma TO Company");
       },
       false, false, 32,
       {"Error: the backup's tables are not the application's!\n"
        " table adr: column Firma is missing\n"
        " table adr: column Company is not the application's"},
       {}},
      {"column of another type",
       [](const std::string& p) {
         Backup(p);
         // SQLite has no ALTER TABLE form that changes a column's type, so the stored CREATE TABLE
         // text is edited directly. The replace must match the schema's spelling exactly, or
         // nothing changes and the case fails.
         Sql(p, "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = replace(sql, "
                "'Firma VARCHAR(50)', 'Firma VARCHAR(60)') WHERE name = 'adr'");
       },
       false, false, 32,
       {"Error: the backup's tables are not the application's!\n"
        " table adr: column Firma is VARCHAR(60), not VARCHAR(50)"},
       {}},
      {"missing index",
       [](const std::string& p) {
         Backup(p);
         Sql(p, "DROP INDEX adr_Foto_ID_IX");
       },
       false, false, 32,
       {"Error: the backup's tables are not the application's!\n"
        " table adr: index adr_Foto_ID_IX is missing"},
       {}},
      {"index over other columns",
       [](const std::string& p) {
         Backup(p);
         // The index keeps its name and changes only its column, so comparing names alone would
         // not find the difference.
         Sql(p, "DROP INDEX adr_Foto_ID_IX; CREATE INDEX adr_Foto_ID_IX ON adr(KontaktArt)");
       },
       false, false, 32,
       {"Error: the backup's tables are not the application's!\n"
        " table adr: index adr_Foto_ID_IX is over (KontaktArt), not over (Foto_ID)"},
       {}},
      {"index of its own",
       [](const std::string& p) {
         Backup(p);
         // An extra index on an application table makes the backup unsound, whereas an extra table
         // in the next case only brings a warning.
         Sql(p, "CREATE INDEX adr_Ort_IX ON adr(Ort)");
       },
       false, false, 32,
       {"Error: the backup's tables are not the application's!\n"
        " table adr: index adr_Ort_IX is not the application's"},
       {}},
      {"table of its own",
       [](const std::string& p) {
         Backup(p);
         Sql(p, "CREATE TABLE notes (x)");
       },
       true, true, 32, {},
       {"W: the backup holds the table notes, which is not one of the application's."}},
      {"damaged",
       [](const std::string& p) {
         Backup(p);
         OverwriteMiddlePage(p);
       },
       false, false, 0, {"Error: the backup file is damaged!\n "}, {}},
      {"no SQLite file",
       [](const std::string& p) { WriteFile(p, std::string(8192, 'x')); },
       false, false, 0, {"Error: the file is no SQLite database!"}, {}},
      {"empty file", [](const std::string& p) { WriteFile(p, ""); },
       false, false, 0, {"Error: the file is no SQLite database!"}, {}},
      {"missing file", [](const std::string&) {},
       false, false, 0, {"Error: cannot open the backup file!\n No such file or directory"}, {}},
      {"foreign SQLite file",
       [](const std::string& p) { Sql(p, "CREATE TABLE t (x); INSERT INTO t VALUES (1)"); },
       false, false, 0, {"Error: the file holds none of the application's tables!"},
       {"W: the backup holds the table t, which is not one of the application's."}},
      {"another version",
       [](const std::string& p) {
         Backup(p);
         // The tables stay intact, so the file remains sound and only restorable turns false. The
         // message shows the first two parts of the version, V4.2 for V4.2.25000.
         Sql(p, "UPDATE param SET ValText = 'V4.2.25000' WHERE ParNr = 1");
       },
       true, false, 32,
       {"Error: this backup cannot be restored with this BrixaRestore program!\n"
        " backup version: V4.2 <> BrixaRestore version V4.3\n"
        " please restore it with the BrixaRestore program of the backup's version."},
       {}},
      {"version without three parts",
       [](const std::string& p) {
         Backup(p);
         // V4.3 matches the version named in the message above, yet it is refused because the
         // third part is missing.
         Sql(p, "UPDATE param SET ValText = 'V4.3' WHERE ParNr = 1");
       },
       true, false, 32, {"Error: wrong database version in the backup!"}, {}},
      {"no version record",
       [](const std::string& p) {
         Backup(p);
         // A missing record costs the file its soundness too, unlike a record with a wrong
         // version. The emptied param still counts among the 32 tables.
         Sql(p, "DELETE FROM param WHERE ParNr = 1");
       },
       false, false, 32,
       {"Error: the backup holds no version record (table param, ParNr 1, ValText)!"}, {}},
  };
}

TEST(BackupCheckTest, FindsWhatIsWrongWithAFile) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A new directory for each case: "missing file" writes nothing and needs the path to be
    // absent, and a file left by an earlier case would break it.
    TempDir dir;
    const std::string path = dir.File("backup.sq3");
    c.make(path);
    const BackupCheck check = CheckBackupFile(path);
    EXPECT_EQ(check.sound, c.sound);
    EXPECT_EQ(check.restorable, c.restorable);
    EXPECT_EQ(check.tables.size(), c.tables);
    // Must stop the test on a mismatch, since the loop below indexes check.problems by the
    // expected count.
    ASSERT_EQ(check.problems.size(), c.problems.size()) << ::testing::PrintToString(check.problems);
    for (size_t i = 0; i < c.problems.size(); ++i) {
      // Only the beginning is compared, so an expected text may stop where the details start, as
      // in the "damaged" case, which ends after the line break and a space.
      EXPECT_TRUE(check.problems[i].starts_with(c.problems[i])) << check.problems[i];
    }
    EXPECT_EQ(check.warnings, c.warnings);
  }
}

TEST(BackupCheckTest, ReportsTablesRowsVersionAndMp3) {
  TempDir dir;
  // The run with mp3 comes first, so state left over from it would show in the run without.
  for (bool mp3 : {true, false}) {
    const std::string path = dir.File(mp3 ? "with.sq3" : "without.sq3");
    MakeSchemaBackup(path, mp3, kAdrRows);
    const BackupCheck check = CheckBackupFile(path);
    EXPECT_EQ(check.mp3_present, mp3);
    EXPECT_EQ(check.version, DbVersion);
    ASSERT_EQ(check.tables.size(), mp3 ? 32u : 31u);
    // In the order in which the schema creates them.
    EXPECT_EQ(check.tables.front().table, "adr");
    EXPECT_EQ(check.tables.front().rows, kAdrRows);
    // First and last table are the same in both runs, so the mp3 table stands somewhere between
    // them.
    EXPECT_EQ(check.tables.back().table, "storeteile");
    for (const TableCount& table : check.tables) {
      if (table.table == "param") {
        // The single row is the version record, the one the "no version record" case deletes.
        EXPECT_EQ(table.rows, 1);
      }
    }
  }
  // The check leaves the schema's process-wide state as it found it.
  EXPECT_FALSE(Mp3TablePresent());
}

// SQLite's journal and WAL files beside a backup hold content of their own,
// which the check does not read: they are warned of.
TEST(BackupCheckTest, WarnsOfJournalAndWalFilesBesideTheBackup) {
  TempDir dir;
  const std::string path = dir.File("backup.sq3");
  MakeSchemaBackup(path);
  // Written after the backup is made, because SQLite uses these names itself and may remove such
  // files when it opens the database. Empty files are enough: their presence alone brings the
  // warning.
  WriteFile(path + "-wal", "");
  WriteFile(path + "-journal", "");
  const BackupCheck check = CheckBackupFile(path);
  EXPECT_TRUE(check.restorable);
  // Comparing whole vectors also fixes the order, the WAL file before the journal.
  EXPECT_EQ(check.warnings,
            (std::vector<std::string>{
                "W: \"" + path + "-wal\" lies beside the backup file.\n Its content is not part "
                "of the check, which reads the backup file as it is.",
                "W: \"" + path + "-journal\" lies beside the backup file.\n Its content is not "
                "part of the check, which reads the backup file as it is."}));
}

}  // namespace
}  // namespace brixa
