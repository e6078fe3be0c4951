// A backup of a MariaDB database through the real program: the INI file
// names the server, the program copies every application table into a new
// SQLite file and records the start and the end in the source's status row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "schema/create_schema.h"
#include "tests/db/mysql_test_util.h"
#include "tests/support/backup_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace brixa {
namespace {

using testing::MysqlTestDatabase;

// Every row of `sql` in the backup file, each value as text ("<null>" for
// NULL; doubles with 17 significant digits).
std::vector<std::vector<std::string>> BackupRows(const testing::BackupFile& file,
                                                 const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& cells : file.Rows(sql)) {
    std::vector<std::string> row;
    for (const testing::Cell& cell : cells) {
      switch (cell.kind) {
        case testing::Cell::Kind::kNull: row.push_back("<null>"); break;
        case testing::Cell::Kind::kInteger: row.push_back(std::to_string(cell.integer)); break;
        case testing::Cell::Kind::kReal: {
          char text[64];
          std::snprintf(text, sizeof text, "%.17g", cell.real);
          row.push_back(text);
          break;
        }
        default: row.push_back(cell.text); break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

class MariadbBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BRIXA_REQUIRE_SERVER(testing::Server::kMariaDB, info);
    info_ = info;
    database_ = std::make_unique<MysqlTestDatabase>(info);
    source_ = database_->Connect();
    // Every application table but the optional mp3, with the columns that
    // every table has; the copy fills the columns both sides share.
    for (const std::string& table : SchemaTableNames()) {
      if (table == "mp3" || table == "param" || table == "tree_typ") continue;
      source_->ExecuteDirect("CREATE TABLE " + table +
                             " (ID INT NOT NULL PRIMARY KEY, IDGUID VARCHAR(38),"
                             " IDGUIDT DOUBLE, AendDatum DATETIME(3))");
    }
    source_->ExecuteDirect(
        "CREATE TABLE param (ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY, IDGUID VARCHAR(38),"
        " IDGUIDT DOUBLE, ParNr INT, ParName VARCHAR(40), Land VARCHAR(5), ValInt INT,"
        " ValFloat DOUBLE, ValText VARCHAR(250), ValMemo LONGTEXT, Bemerkung LONGTEXT,"
        " Geloescht INT, AendDatum DATETIME(3))");
    source_->ExecuteDirect(
        "CREATE TABLE tree_typ (ID INT NOT NULL PRIMARY KEY, IDGUID VARCHAR(38),"
        " IDGUIDT DOUBLE, ID_ID INT, Foto_ID INT, BEZEICHNUNG VARCHAR(100) NOT NULL,"
        " Bemerkung LONGTEXT, Geloescht TINYINT(1), Extra INT, AendDatum DATETIME(3))");
    source_->ExecuteDirect(
        "INSERT INTO param (ID, ParNr, ParName, ValText) VALUES (1, 1, 'DB-Version', "
        "'V4.3.25000')");
  }

  testing::RunResult Backup(const testing::TempDir& dir, const std::string& backup) {
    const std::string ini = dir.File("Brixa.ini");
    testing::WriteFile(ini, "[DB]\nProtocol=MariaDB-10\nHostName=" + info_.host +
                                "\nPort=" + std::to_string(info_.port) +
                                "\nDatabase=" + database_->name() + "\nUser=" + info_.user +
                                "\nPassword=" + info_.password + "\n");
    return testing::Run({"-i", ini, "-b", backup, "-v"});
  }

  testing::ServerInfo info_;
  std::unique_ptr<MysqlTestDatabase> database_;
  std::unique_ptr<Session> source_;
};

TEST_F(MariadbBackupTest, CopiesEveryTableAndRecordsTheStatus) {
  source_->ExecuteDirect(
      "INSERT INTO tree_typ (ID, IDGUID, IDGUIDT, BEZEICHNUNG, Bemerkung, Geloescht, Extra,"
      " AendDatum) VALUES"
      " (1000, NULL, 0.1, 'Widerst\xc3\xa4nde \xf0\x9f\x98\x80', 'line 1\nline 2', 1, 7,"
      "  '2024-02-29 13:45:56.789'),"
      " (1001, '{8C5E5B4A-0000-4000-8000-000000000001}', 1.7976931348623157e308,"
      "  'Kondensatoren', NULL, 0, 8, NULL),"
      " (1002, NULL, NULL, 'Spulen', NULL, NULL, 9, NULL)");

  testing::TempDir dir;
  const std::string backup = dir.File("out/b.sq3");
  testing::RunResult result = Backup(dir, backup);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("VezaDaduda finish."), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Error"), std::string::npos) << result.out;

  testing::BackupFile file(backup);
  // 31 application tables: the source has no mp3.
  std::set<std::string> tables;
  for (const auto& row :
       BackupRows(file, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
    tables.insert(row.at(0));
  }
  for (const std::string& table : SchemaTableNames()) {
    EXPECT_EQ(tables.count(table), table == "mp3" ? 0u : 1u) << table;
  }

  auto rows = BackupRows(
      file,
      "SELECT ID, IDGUID, IDGUIDT, Bezeichnung, Bemerkung, Geloescht, AendDatum FROM tree_typ"
      " ORDER BY ID");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at(0), "1000");
  EXPECT_EQ(rows[0].at(1).size(), 38u) << rows[0].at(1);  // a new GUID for the NULL
  EXPECT_NE(rows[0].at(1), rows[2].at(1));
  EXPECT_EQ(rows[0].at(2), "0.10000000000000001");
  EXPECT_EQ(rows[0].at(3), "Widerst\xc3\xa4nde \xf0\x9f\x98\x80");
  EXPECT_EQ(rows[0].at(4), "line 1\nline 2");
  EXPECT_EQ(rows[0].at(5), "1");
  EXPECT_EQ(rows[1].at(1), "{8C5E5B4A-0000-4000-8000-000000000001}");
  EXPECT_EQ(rows[1].at(2), "1.7976931348623157e+308");
  EXPECT_EQ(rows[1].at(6), "<null>");
  EXPECT_EQ(rows[2].at(2), "<null>");

  // The date-time arrives as the same moment, whatever form the file keeps.
  auto moment = BackupRows(
      file, "SELECT strftime('%Y-%m-%d %H:%M:%f', AendDatum) FROM tree_typ WHERE ID = 1000");
  ASSERT_EQ(moment.size(), 1u);
  EXPECT_EQ(moment[0].at(0), "2024-02-29 13:45:56.789");

  // The backup holds the source's param rows: its version record and the
  // status row as it was during the copy (1); the source now says 2.
  EXPECT_EQ(BackupRows(file, "SELECT ParNr, ValText FROM param WHERE ParNr = 1"),
            (std::vector<std::vector<std::string>>{{"1", "V4.3.25000"}}));
  EXPECT_EQ(BackupRows(file, "SELECT ParName, ValInt FROM param WHERE ParNr = 8"),
            (std::vector<std::vector<std::string>>{{"BrixaBackup", "1"}}));
  EXPECT_EQ(
      testing::TextRows(*source_, "SELECT ParName, ValInt, ValMemo FROM param WHERE ParNr = 8"),
      (std::vector<std::vector<std::string>>{{"BrixaBackup", "2", "<null>"}}));

  // -v names each table as it is copied, param first.
  std::vector<std::string> lines = testing::Lines(result.out);
  auto param_line = std::find(lines.begin(), lines.end(), "param");
  auto tree_line = std::find(lines.begin(), lines.end(), "tree_typ");
  ASSERT_NE(param_line, lines.end()) << result.out;
  ASSERT_NE(tree_line, lines.end()) << result.out;
  EXPECT_LT(param_line, tree_line);
}

TEST_F(MariadbBackupTest, RefusedVersionIsRecordedInTheSource) {
  source_->ExecuteDirect("UPDATE param SET ValText = 'V4.2.26100' WHERE ParNr = 1");
  testing::TempDir dir;
  testing::RunResult result = Backup(dir, dir.File("b.sq3"));
  EXPECT_NE(result.out.find("Error: this database cannot backup with this BrixaBackup program!"),
            std::string::npos)
      << result.out;
  auto status = testing::TextRows(*source_, "SELECT ValInt, ValMemo FROM param WHERE ParNr = 8");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].at(0), "3");
  EXPECT_NE(status[0].at(1).find("V4.2 <> BrixaBackup version V4.3"), std::string::npos)
      << status[0].at(1);
}

}  // namespace
}  // namespace brixa
