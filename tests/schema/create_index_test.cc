/*
 * Checks how an index name is derived from a table and its columns, and how an index request
 * becomes a statement and a real SQLite index. The name test needs no database; the other tests
 * share a fixture that makes three small tables before each of them. Requests go through the
 * shared query object, so a test can compare both the statement text left in it and, through the
 * inspector, what reached the database.
 */
#include "schema/create_index.h"

#include <gtest/gtest.h>

#include "tests/schema/schema_database.h"

namespace brixa {
namespace {

using testing::SchemaDatabaseTest;

TEST(SchemaIndexNameTest, JoinsTableAndColumnsAndTurnsBlanksIntoUnderscores) {
  struct Case {
    const char* table;
    const char* columns;
    const char* expected;
  };
  // Commas between columns and blanks inside a name both turn into underscores: table "old table"
  // with "A,B,C" gives old_table_A_B_C_IX.
  const Case cases[] = {
      {"bauteil", "Bezeichnung", "bauteil_Bezeichnung_IX"},
      {"adr", "ID_ID,Bezeichnung", "adr_ID_ID_Bezeichnung_IX"},
      {"bestellproj", "Bestellen_ID,Projekt_ID", "bestellproj_Bestellen_ID_Projekt_ID_IX"},
      {"old table", "A,B,C", "old_table_A_B_C_IX"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndexName(c.table, c.columns), c.expected) << c.table << " " << c.columns;
  }
}

class SchemaCreateIndexTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    Inspect().Exec(
        "CREATE TABLE bauteil (ID INTEGER PRIMARY KEY, Bezeichnung TEXT, tree_typ_ID INTEGER);"
        "CREATE TABLE bestellproj (ID INTEGER PRIMARY KEY, Bestellen_ID INTEGER,"
        " Projekt_ID INTEGER);"
        "CREATE TABLE adr (ID INTEGER PRIMARY KEY, ID_ID INTEGER, Bezeichnung TEXT);");
  }
};

// The statement is two lines; the index it makes has the requested columns
// in order and the requested uniqueness, and a second call changes nothing.
TEST_F(SchemaCreateIndexTest, BuildsTheTwoLineStatementAndCreatesTheIndexOnce) {
  struct Case {
    const char* table;
    const char* column_list;
    bool unique;
    const char* line1;
    const char* line2;
    const char* index;
    const char* columns;  // as PRAGMA index_info lists them, joined by ","
  };
  // The last case has blanks around its column names: they must be trimmed both in the index name
  // and in the column list.
  const Case cases[] = {
      {"bauteil", "Bezeichnung", true, "CREATE UNIQUE INDEX IF NOT EXISTS ",
       "bauteil_Bezeichnung_IX ON bauteil(Bezeichnung);", "bauteil_Bezeichnung_IX", "Bezeichnung"},
      {"bestellproj", "Bestellen_ID, Projekt_ID", true, "CREATE UNIQUE INDEX IF NOT EXISTS ",
       "bestellproj_Bestellen_ID_Projekt_ID_IX ON bestellproj(Bestellen_ID,Projekt_ID);",
       "bestellproj_Bestellen_ID_Projekt_ID_IX", "Bestellen_ID,Projekt_ID"},
      {"adr", "ID_ID", false, "CREATE INDEX IF NOT EXISTS ", "adr_ID_ID_IX ON adr(ID_ID);",
       "adr_ID_ID_IX", "ID_ID"},
      {"adr", " ID_ID , Bezeichnung ", false, "CREATE INDEX IF NOT EXISTS ",
       "adr_ID_ID_Bezeichnung_IX ON adr(ID_ID,Bezeichnung);", "adr_ID_ID_Bezeichnung_IX",
       "ID_ID,Bezeichnung"},
  };
  // The cases run on one database and their indexes pile up (adr ends with two), so the checks
  // below look up each index by its name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line2);
    CreateIndex(query(), c.table, c.column_list, c.unique);
    EXPECT_EQ(query().SQL(), (std::vector<std::string>{c.line1, c.line2}));
    EXPECT_EQ(query().StatementText(), std::string(c.line1) + "\n" + c.line2);

    const testing::SqliteInspector db = Inspect();
    // The inner ORDER BY seqno hands group_concat the columns in key order, since the order of the
    // columns is part of what is checked.
    EXPECT_EQ(db.Value("SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info('" +
                       std::string(c.index) + "') ORDER BY seqno)"),
              c.columns);
    EXPECT_EQ(db.Value("SELECT \"unique\" FROM pragma_index_list('" + std::string(c.table) +
                       "') WHERE name='" + c.index + "'"),
              c.unique ? "1" : "0");

    const std::vector<std::string> before = db.Catalogue();
    CreateIndex(query(), c.table, c.column_list, c.unique);
    EXPECT_EQ(db.Catalogue(), before);
  }
}

TEST_F(SchemaCreateIndexTest, SkipsAMissingTableOrColumnWithoutAStatement) {
  struct Case {
    const char* table;
    const char* column_list;
  };
  // One missing column is enough to drop the whole request, whether it stands first or last; the
  // final case lacks the table itself.
  const Case cases[] = {
      {"bauteil", "Beschreibung"},
      {"bestellproj", "Bestellen_ID,Kosten_ID"},
      {"bestellproj", "Kosten_ID,Bestellen_ID"},
      {"kosten", "ID"},
  };
  const std::vector<std::string> before = Inspect().Catalogue();
  for (const Case& c : cases) {
    // A marker statement, set anew for each case: had the request written its own text into the
    // query, the marker would be gone.
    query().SetSQL("SELECT 'untouched'");
    EXPECT_NO_THROW(CreateIndex(query(), c.table, c.column_list, true))
        << c.table << " " << c.column_list;
    EXPECT_EQ(query().SQL(), std::vector<std::string>{"SELECT 'untouched'"})
        << c.table << " " << c.column_list;
  }
  EXPECT_EQ(Inspect().Catalogue(), before);
}

}  // namespace
}  // namespace brixa
