// A dry run of BrixaRestore into a SQLite database that refuses more rows
// than a dry run lists (restore_test.cc has the dry runs on the servers):
// it names the first ones, one line each, says where it stopped listing
// and how many it found, and leaves the database as it was.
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

TEST(RestoreDryRunTest, ListingStopsAtItsBound) {
  testing::TempDir dir;
  const std::string backup = dir.File("b.sq3");
  testing::MakeSchemaBackup(backup, true, 300);
  // The database: a copy of the backup whose trigger refuses every row of
  // adr.
  const std::string database = dir.File("Brixa.sq3");
  testing::WriteFile(database, testing::ReadFile(backup));
  testing::ExecSql(testing::OpenSqliteFile(database).get(),
                   "CREATE TRIGGER refuse_adr BEFORE INSERT ON adr "
                   "BEGIN SELECT RAISE(ABORT, 'no adr here'); END");
  const std::string content = testing::ReadFile(database);
  testing::WriteFile(dir.File("Brixa.ini"), "[DB]\nProtocol=sqlite\nDatabase=" + database + "\n");

  testing::RunOptions options;
  options.program = testing::BrixaRestoreBinary();
  const testing::RunResult dry =
      testing::Run({"-i", dir.File("Brixa.ini"), "--replace", "--dry-run", backup}, options);
  EXPECT_EQ(dry.exit_code, 1) << dry.out << dry.err;
  const std::vector<std::string> lines = testing::Lines(dry.out);
  const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Error: cannot restore", 0) == 0;
  });
  ASSERT_GE(lines.end() - first, 102) << dry.out;
  for (auto line = first; line != first + 100; ++line) {
    EXPECT_EQ(line->rfind("Error: cannot restore table \"adr\", row ID ", 0), 0u) << *line;
    EXPECT_NE(line->find("no adr here"), std::string::npos) << *line;
  }
  EXPECT_EQ(std::vector<std::string>(first + 100, lines.end()),
            (std::vector<std::string>{
                "Error: the dry run stopped listing after 100 values; the rows after them were "
                "not judged.",
                "Dry run failed, rolled back: the database cannot hold at least 100 values of "
                "the backup; nothing was written."}))
      << dry.out;
  EXPECT_TRUE(testing::ReadFile(database) == content) << "the database was changed";
  EXPECT_EQ(testing::ListFolder(dir.path()),
            (std::vector<std::string>{"Brixa.ini", "Brixa.sq3", "b.sq3"}));
}

}  // namespace
}  // namespace brixa
