// What a server backup says when a statement fails, through the real
// program: SQLite's message for a broken constraint of the backup keeps
// the table, column and constraint, and a reason the server gives over
// several lines continues on lines that begin with a blank.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/fault_source.h"
#include "tests/support/run_program.h"
#include "tests/support/servers.h"
#include "tests/support/source_fixture.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::FaultSource;
using testing::RunResult;
using testing::Server;
using testing::TempDir;
using testing::WriteFile;

// Runs the program on `source` into a fresh folder; the folder must stay
// empty.
RunResult RunOn(const FaultSource& source) {
  TempDir dir;
  WriteFile(dir.File("Brixa.ini"), source.Ini());
  const std::string backups = dir.File("bak");
  mkdir(backups.c_str(), 0755);
  RunResult result = testing::Run({"-i", dir.File("Brixa.ini"), "-b", backups + "/today"});
  EXPECT_EQ(testing::ListFolder(backups), std::vector<std::string>{}) << result.out;
  return result;
}

// The line of the error report that follows its first line.
std::vector<std::string> ReportLines(const std::string& out) {
  std::vector<std::string> lines = testing::Lines(out);
  auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Exception at ", 0) == 0;
  });
  return first == lines.end() ? std::vector<std::string>()
                              : std::vector<std::string>(first + 1, lines.end());
}

TEST(ServerMessageTest, ConstraintFailureNamesTableAndColumn) {
  BRIXA_REQUIRE_SERVER(Server::kPostgreSQL, info);
  FaultSource source(Server::kPostgreSQL, info);
  auto session = source.Connect();
  testing::BuildSourceDatabase(*session, source.Dialect(), false);
  // A NULL where the backup's schema has NOT NULL.
  const std::string column = source.Column("kiste", "Bezeichnung");
  session->ExecuteDirect("ALTER TABLE " + source.Table("kiste") + " ALTER COLUMN " + column +
                         " DROP NOT NULL");
  session->ExecuteDirect("UPDATE " + source.Table("kiste") + " SET " + column + " = NULL");

  RunResult result = RunOn(source);
  EXPECT_EQ(result.exit_code, 1) << result.out;
  const std::vector<std::string> expected = {
      "NOT NULL constraint failed: kiste.Bezeichnung [SQLite 1299]."};
  EXPECT_EQ(ReportLines(result.out), expected) << result.out;
}

TEST(ServerMessageTest, ReasonOverSeveralLinesContinuesWithABlank) {
  BRIXA_REQUIRE_SERVER(Server::kMariaDB, info);
  FaultSource source(Server::kMariaDB, info);
  auto session = source.Connect();
  testing::BuildSourceDatabase(*session, source.Dialect(), false);
  // The server refuses the status record with a message of three lines.
  for (const char* event : {"INSERT", "UPDATE"}) {
    session->ExecuteDirect(std::string("CREATE TRIGGER param_") + event + " BEFORE " + event +
                           " ON " + source.Table("param") +
                           " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                           "'status record refused\\nby the server\\nask the administrator'");
  }

  RunResult result = RunOn(source);
  EXPECT_EQ(result.exit_code, 1) << result.out;
  EXPECT_EQ(ReportLines(result.out),
            (std::vector<std::string>{"MySQL error 1644 (45000): status record refused",
                                      " by the server", " ask the administrator."}))
      << result.out;
}

}  // namespace
}  // namespace brixa
