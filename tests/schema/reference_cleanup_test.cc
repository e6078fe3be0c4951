/*
 * Checks the clean-up that turns zero references into NULL, from the list of columns down to the
 * single UPDATE. The columns come from two sources: a fixed list of references, then Foto_ID of
 * the listed tables that exist and have it. The tests pin down that list and its order, compare it
 * with the real schema, and run the clean-up on rows whose zeros and other values are known. The
 * table name list is shared state that steers the second source, so tests that depend on it set it
 * themselves.
 */
#include "schema/reference_cleanup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "schema/create_table.h"
#include "schema/table_definitions.h"
#include "tests/schema/schema_database.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::SchemaDatabaseTest;
using testing::SqliteInspector;

// The tables whose Foto_ID the clean-up treats, in the order of the table
// list ("mp3" only while it is listed and exists).
const std::vector<std::string> kFotoTables = {
  // clang-format off
    "wissen", "bestellproj", "bestellen", "opl", "historie", "projekteinzel",
    "projektbom", "kostenpos", "kosten", "projektdoku", "projektversion", "projektpos",
    "bauteilkiste", "projekt", "doku", "bauteiladr", "bauteilvariante", "bauteil",
    "verpackung", "gehause", "kiste", "tree_typ", "adr", "recht",
  // clang-format on
};

class SchemaReferenceCleanupTest : public SchemaDatabaseTest {
 protected:
  // Creates every table (mp3 included) as its definition says but without
  // any NOT NULL, so that every reference column can hold a 0 to clear.
  void CreateRelaxedTables() {
    std::string script;
    for (const TableDefinition& definition : TableDefinitions()) {
      for (const char* line : definition.lines) {
        std::string text = line;
        // Erases the nine characters of " NOT NULL", leading blank included, until none is left in
        // the line, so "ID_ID INTEGER NOT NULL," becomes "ID_ID INTEGER,".
        for (size_t at; (at = text.find(" NOT NULL")) != std::string::npos;) text.erase(at, 9);
        script += text + "\n";
      }
    }
    // Only the table statements run, without the index requests, so rows with equal values cannot
    // break a unique index.
    Inspect().Exec(script);
  }
};

TEST(SchemaFixedReferencesTest, ListsThe93ReferencesInWalkOrder) {
  const std::span<const TableReference> references = FixedReferences();
  // A fatal check, because the cases below index the list up to position 93.
  ASSERT_EQ(references.size(), 93u);
  struct Case {
    size_t position;  // 1-based
    const char* table;
    const char* column;
    const char* parent;
  };
  // Samples that include both ends: an entry added, lost or moved between them shifts a later
  // position and shows up here.
  const Case cases[] = {
      {1, "foto", "ID_ID", "foto"},
      {6, "projekt", "ID_ID_Version", "projekt"},
      {12, "bauteil", "tree_typ_ID", "tree_typ"},
      {21, "bauteilkiste", "Kiste_ID_Old", "kiste"},
      {45, "historie", "Projekteinzel_ID", "projekteinzel"},
      {87, "bestellen", "Lief1_BauteilAdr_ID", "bauteiladr"},
      {93, "storeteile", "StoreUser_ID", "storeuser"},
  };
  for (const Case& c : cases) {
    const TableReference& r = references[c.position - 1];
    EXPECT_STREQ(r.child_table, c.table) << c.position;
    EXPECT_STREQ(r.child_column, c.column) << c.position;
    EXPECT_STREQ(r.parent_table, c.parent) << c.position;
  }
}

// Every reference of the list names a column of the created schema and a
// table of it, and no reference is listed twice.
TEST_F(SchemaReferenceCleanupTest, EveryFixedReferenceExistsInTheSchema) {
  // Dropping NOT NULL leaves table and column names unchanged, so the relaxed tables serve as well
  // as the real ones for this lookup.
  CreateRelaxedTables();
  const SqliteInspector db = Inspect();
  std::set<std::pair<std::string, std::string>> seen;
  for (const TableReference& r : FixedReferences()) {
    EXPECT_EQ(db.Value("SELECT count(*) FROM pragma_table_info('" + std::string(r.child_table) +
                       "') WHERE name='" + r.child_column + "'"),
              "1")
        << r.child_table << "." << r.child_column;
    EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" +
                       std::string(r.parent_table) + "'"),
              "1")
        << r.parent_table;
    // The parent is not part of the key, so a column listed with two different parents also counts
    // as a repeat.
    EXPECT_TRUE(seen.emplace(r.child_table, r.child_column).second)
        << r.child_table << "." << r.child_column;
  }
}

TEST_F(SchemaReferenceCleanupTest, WalksTheFixedListThenFotoIdOfListedTables) {
  CreateRelaxedTables();
  // The mp3 table exists in both rounds; only its place in the name list changes, so the list
  // alone decides whether its Foto_ID is treated.
  for (const bool mp3_listed : {false, true}) {
    ResetSchemaTableNames();
    if (!mp3_listed) RemoveSchemaTableName("mp3");
    const auto columns = ZeroReferenceColumns(query());
    std::vector<std::string> foto_tables;
    for (size_t i = 0; i < columns.size(); ++i) {
      // The first 93 entries must match the fixed list one by one; whatever follows comes from the
      // Foto_ID rule.
      if (i < FixedReferences().size()) {
        EXPECT_EQ(columns[i].first, FixedReferences()[i].child_table) << i;
        EXPECT_EQ(columns[i].second, FixedReferences()[i].child_column) << i;
      } else {
        EXPECT_EQ(columns[i].second, "Foto_ID") << columns[i].first;
        foto_tables.push_back(columns[i].first);
      }
    }
    std::vector<std::string> expected = kFotoTables;
    // In the name list mp3 stands before all other tables, so its entry opens the Foto_ID part.
    if (mp3_listed) expected.insert(expected.begin(), "mp3");
    EXPECT_EQ(foto_tables, expected) << "mp3 listed: " << mp3_listed;
  }
}

TEST_F(SchemaReferenceCleanupTest, FotoRuleSkipsMissingTablesAndFotoItself) {
  // Only a few of the listed tables exist, and two of them have Foto_ID
  // (in any case); "foto" is left out by name even with such a column.
  Inspect().Exec(
      "CREATE TABLE foto (ID INTEGER PRIMARY KEY, Foto_ID INTEGER);"
      "CREATE TABLE wissen (ID INTEGER PRIMARY KEY, Foto_ID INTEGER);"
      "CREATE TABLE storeuser (ID INTEGER PRIMARY KEY, Profil TEXT);"
      "CREATE TABLE recht (ID INTEGER PRIMARY KEY, foto_id INTEGER);");
  const auto columns = ZeroReferenceColumns(query());
  // The fixed references are listed without asking whether their tables exist, so all 93 are here
  // although most tables are missing; wissen and recht add the two others.
  ASSERT_EQ(columns.size(), FixedReferences().size() + 2);
  EXPECT_EQ(columns[93], (std::pair<std::string, std::string>{"wissen", "Foto_ID"}));
  // The table spells its column foto_id, but the entry carries the rule's own spelling; SQLite
  // compares column names without regard to case.
  EXPECT_EQ(columns[94], (std::pair<std::string, std::string>{"recht", "Foto_ID"}));
}

TEST_F(SchemaReferenceCleanupTest, ClearZeroReferenceBuildsItsUpdate) {
  Inspect().Exec(
      "CREATE TABLE bauteil (ID INTEGER PRIMARY KEY, tree_typ_ID INTEGER);"
      "INSERT INTO bauteil VALUES (1, 0), (2, 7), (3, NULL);");
  ClearZeroReference(query(), "bauteil", "tree_typ_ID");
  // The text is compared exactly, down to the blank after the equals sign.
  EXPECT_EQ(query().SQL(),
            std::vector<std::string>{"UPDATE bauteil SET tree_typ_ID= NULL WHERE tree_typ_ID=0"});
  // Row 3 was NULL from the start: NULL=0 is not true in SQL, so the UPDATE passes over it.
  EXPECT_EQ(Inspect().Column("SELECT ifnull(tree_typ_ID,'N') FROM bauteil ORDER BY ID"),
            (std::vector<std::string>{"N", "7", "N"}));
}

// Each table gets a row with 0 in every column the walk treats and in
// Geloescht, and a row with 4 there; afterwards exactly the treated zeros
// are NULL.
TEST_F(SchemaReferenceCleanupTest, ClearsEveryTreatedColumnAndNothingElse) {
  CreateRelaxedTables();
  for (const bool mp3_listed : {true, false}) {
    SCOPED_TRACE(mp3_listed ? "mp3 listed" : "mp3 not listed");
    ResetSchemaTableNames();
    if (!mp3_listed) RemoveSchemaTableName("mp3");
    const SqliteInspector db = Inspect();
    // The tables are made once for both rounds, so each round starts by emptying them.
    for (const std::string& table : db.Tables()) db.Exec("DELETE FROM " + table);
    std::map<std::string, std::vector<std::string>> treated;
    for (const TableReference& r : FixedReferences()) {
      treated[r.child_table].push_back(r.child_column);
    }
    // Every table with Foto_ID: the listed ones are treated, the rest not.
    std::set<std::string> foto_expected(kFotoTables.begin(), kFotoTables.end());
    if (mp3_listed) foto_expected.insert("mp3");
    for (const std::string& table : db.Tables()) {
      std::vector<std::string> zero_columns = treated[table];
      const bool has_foto = db.Value("SELECT count(*) FROM pragma_table_info('" + table +
                                     "') WHERE name='Foto_ID'") == "1";
      // Foto_ID gets its zero even where the walk must not treat it, so that the check further
      // down can see the zero survive.
      if (has_foto) zero_columns.push_back("Foto_ID");
      const bool has_geloescht = db.Value("SELECT count(*) FROM pragma_table_info('" + table +
                                          "') WHERE name='Geloescht'") == "1";
      if (has_geloescht) zero_columns.push_back("Geloescht");
      std::string names = "ID";
      std::string zeros = "1";
      std::string fours = "2";
      // Builds the two rows side by side: with ID_ID as the only column, names is "ID,ID_ID",
      // zeros "1,0" and fours "2,4".
      for (const std::string& column : zero_columns) {
        names += "," + column;
        zeros += ",0";
        fours += ",4";
      }
      db.Exec("INSERT INTO " + table + " (" + names + ") VALUES (" + zeros + "), (" + fours + ")");
    }

    ClearZeroReferences(query());

    for (const std::string& table : db.Tables()) {
      // The expected columns come from the fixed list and kFotoTables, not from
      // ZeroReferenceColumns, so a mistake in the walk cannot hide itself here.
      std::vector<std::string> cleared = treated[table];
      if (foto_expected.count(table)) cleared.push_back("Foto_ID");
      for (const std::string& column : cleared) {
        EXPECT_EQ(db.Column("SELECT ifnull(" + column + ",'N') FROM " + table + " ORDER BY ID"),
                  (std::vector<std::string>{"N", "4"}))
            << table << "." << column;
      }
      // Finds tables that have Foto_ID but are not to be treated, such as mp3 in the second round,
      // when it is off the list.
      const bool foto_kept =
          !foto_expected.count(table) && db.Value("SELECT count(*) FROM pragma_table_info('" +
                                                  table + "') WHERE name='Foto_ID'") == "1";
      if (foto_kept) {
        EXPECT_EQ(db.Value("SELECT Foto_ID FROM " + table + " WHERE ID=1"), "0") << table;
      }
      if (db.Value("SELECT count(*) FROM pragma_table_info('" + table +
                   "') WHERE name='Geloescht'") == "1") {
        // Here 0 is an ordinary value and not an empty reference, so the clean-up must leave it.
        EXPECT_EQ(db.Value("SELECT Geloescht FROM " + table + " WHERE ID=1"), "0") << table;
      }
    }
  }
}

TEST_F(SchemaReferenceCleanupTest, AMissingFixedColumnEndsTheWalkAfterTheStatementsBefore) {
  // Only the first reference's table exists: its statement runs, the second
  // (tree_typ.ID_ID) fails.
  Inspect().Exec(
      "CREATE TABLE foto (ID INTEGER PRIMARY KEY, ID_ID INTEGER);"
      "INSERT INTO foto VALUES (1, 0);");
  EXPECT_THROW(ClearZeroReferences(query()), DatabaseError);
  // The UPDATE on foto had already taken effect when the next one failed, and it is not undone: a
  // failed walk leaves the earlier columns cleared.
  EXPECT_EQ(Inspect().Value("SELECT ifnull(ID_ID,'N') FROM foto"), "N");
}

}  // namespace
}  // namespace brixa
