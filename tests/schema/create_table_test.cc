#include "schema/create_table.h"

#include <gtest/gtest.h>

#include "schema/table_definitions.h"
#include "tests/schema/schema_database.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::SchemaDatabaseTest;

const TableDefinition& Definition(const char* name) {
  const TableDefinition* definition = FindTableDefinition(name);
  if (definition == nullptr) throw std::runtime_error(std::string("no definition ") + name);
  return *definition;
}

class SchemaCreateTableTest : public SchemaDatabaseTest {};

TEST_F(SchemaCreateTableTest, CreatesTheTableWithItsIndexesAndASecondRunChangesNothing) {
  CreateAppTable(query(), Definition("tree_typ"));
  const testing::SqliteInspector db = Inspect();
  EXPECT_EQ(db.Tables(), std::vector<std::string>{"tree_typ"});
  EXPECT_EQ(db.Indexes(),
            (std::vector<std::string>{"tree_typ_ID_ID_Bezeichnung_IX", "tree_typ_ID_ID_IX"}));
  // The last statement run was the last index request.
  EXPECT_EQ(query().SQL().back(), "tree_typ_ID_ID_Bezeichnung_IX ON tree_typ(ID_ID,Bezeichnung);");

  const std::vector<std::string> before = db.Catalogue();
  CreateAppTable(query(), Definition("tree_typ"));
  EXPECT_EQ(db.Catalogue(), before);
}

TEST_F(SchemaCreateTableTest, RunsTheStatementLinesUnchanged) {
  CreateAppTable(query(), Definition("doku"));
  // SQLite keeps the statement as it ran, lines joined by line feeds, less
  // the IF NOT EXISTS and the final ";".
  std::string expected;
  for (const char* line : Definition("doku").lines) {
    if (!expected.empty()) expected += "\n";
    expected += line;
  }
  const std::string kept =
      Inspect().Value("SELECT sql FROM sqlite_master WHERE type='table' AND name='doku'");
  EXPECT_EQ("CREATE TABLE IF NOT EXISTS " + kept.substr(std::string("CREATE TABLE ").size()) + ";",
            expected);
  // doku requests no index.
  EXPECT_TRUE(Inspect().Indexes().empty());
}

TEST_F(SchemaCreateTableTest, LeavesAnExistingTableAloneAndIndexesOnlyItsColumns) {
  Inspect().Exec("CREATE TABLE bauteil (ID INTEGER PRIMARY KEY, Bezeichnung TEXT)");
  const std::string table_before =
      Inspect().Value("SELECT sql FROM sqlite_master WHERE name='bauteil'");
  CreateAppTable(query(), Definition("bauteil"));
  const testing::SqliteInspector db = Inspect();
  EXPECT_EQ(db.Value("SELECT sql FROM sqlite_master WHERE name='bauteil'"), table_before);
  EXPECT_EQ(db.Indexes(), std::vector<std::string>{"bauteil_Bezeichnung_IX"});
}

TEST_F(SchemaCreateTableTest, AFailingIndexEndsTheTableAndReachesTheCaller) {
  // Two rows with one Bezeichnung refuse the unique index requested first;
  // the index on tree_typ_ID, requested second, is then not attempted.
  Inspect().Exec(
      "CREATE TABLE bauteil (ID INTEGER PRIMARY KEY, tree_typ_ID INTEGER, Bezeichnung TEXT);"
      "INSERT INTO bauteil (tree_typ_ID, Bezeichnung) VALUES (1, 'R'), (2, 'R');");
  EXPECT_THROW(CreateAppTable(query(), Definition("bauteil")), DatabaseError);
  EXPECT_TRUE(Inspect().Indexes().empty());
}

TEST_F(SchemaCreateTableTest, AFailingTableStatementRunsNoIndexRequest) {
  const char* const lines[] = {"CREATE TABLE IF NOT EXISTS broken (", "ID INTEGER NOT NULL,,",
                               ");"};
  const IndexRequest requests[] = {{"ID", false}};
  const TableDefinition broken{"broken", 1, lines, requests};
  EXPECT_THROW(CreateAppTable(query(), broken), DatabaseError);
  EXPECT_TRUE(Inspect().Tables().empty());
}

TEST_F(SchemaCreateTableTest, Mp3TableHasItsSevenIndexesAndLeavesTheSharedQueryAlone) {
  query().SetSQL("SELECT 'untouched'");
  CreateMp3Table(connection());
  EXPECT_EQ(query().SQL(), std::vector<std::string>{"SELECT 'untouched'"});
  const testing::SqliteInspector db = Inspect();
  EXPECT_EQ(db.Tables(), std::vector<std::string>{"mp3"});
  EXPECT_EQ(db.Value("SELECT count(*) FROM pragma_table_info('mp3')"), "32");
  EXPECT_EQ(db.Indexes(),
            (std::vector<std::string>{"mp3_FileTyp_IX", "mp3_Handbuch_IX", "mp3_IDV2Album_IX",
                                      "mp3_IDV2Artist_IX", "mp3_IDV2Comment_IX", "mp3_IDV2Genre_IX",
                                      "mp3_IDV2Titel_IX"}));
}

TEST_F(SchemaCreateTableTest, Mp3TableFailureReachesTheCaller) {
  // A view of that name makes the table statement a no-op and the first
  // index impossible.
  Inspect().Exec("CREATE VIEW mp3 AS SELECT 1 AS IDV2Artist");
  EXPECT_THROW(CreateMp3Table(connection()), DatabaseError);
  // The connection is still usable by its other query objects.
  query().SetSQL("SELECT count(*) FROM mp3");
  query().Open();
  EXPECT_EQ(query().AsInteger(0), 1);
}

}  // namespace
}  // namespace brixa
