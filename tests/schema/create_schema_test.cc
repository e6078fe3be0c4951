/*
 * Runs the creation of the whole schema on real SQLite databases and checks the outcome from
 * outside: tables, indexes, the version record in param and the clearing of zero references. The
 * tests start from an empty file, from a schema created earlier, or from an older table made by
 * hand, then compare catalogue and rows before and after. The order they rely on is tables first,
 * then the clean-up, then the version record, so a failing clean-up leaves the old record as it
 * was. The list of table names and the mp3 switch are state outside the query object and decide
 * which tables take part.
 */
#include "schema/create_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "db/date_time.h"
#include "schema/create_table.h"
#include "tests/schema/schema_database.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::SchemaDatabaseTest;
using testing::SqliteInspector;

// The application tables in the order the clean-up walks them.
const std::vector<std::string> kListedTables = {
  // clang-format off
    "mp3", "wissen", "translate", "storeteile", "storeuser", "bauteilbewegung",
    "bestellproj", "bestellen", "opl", "historie", "projekteinzel", "projektbom",
    "kostenpos", "kosten", "projektdoku", "projektversion", "projektpos", "bauteilkiste",
    "projekt", "doku", "bauteiladr", "bauteilvariante", "bauteil", "bauteilverwandt",
    "verpackung", "gehause", "kiste", "tree_typ", "adr", "foto",
    "recht", "param",
  // clang-format on
};

// Works on its own copy, so the caller's list stays whole; a name that is not in the list changes
// nothing.
std::vector<std::string> Without(std::vector<std::string> names, const std::string& name) {
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The length is 32 digits, 4 dashes and 2 braces, 38 in all; testing it first also keeps front()
// and back() off an empty text. Dashes belong at 9, 14, 19 and 24, after groups of 8, 4, 4 and 4
// digits, and lower-case digits are refused.
bool IsGuidText(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const char c = text[i];
    if (dash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

TEST(SchemaTableNamesTest, HoldsThe32TablesInOrderAndCanLoseMp3) {
  // The list outlives a single call, so the test starts from a reset and ends with one, leaving
  // all 32 names in place.
  ResetSchemaTableNames();
  EXPECT_EQ(SchemaTableNames(), kListedTables);
  RemoveSchemaTableName("MP3");  // exact names only
  EXPECT_EQ(SchemaTableNames(), kListedTables);
  RemoveSchemaTableName("mp3");
  EXPECT_EQ(SchemaTableNames(), Without(kListedTables, "mp3"));
  EXPECT_EQ(SchemaTableNames().size(), 31u);
  // Removing a name that is already gone is no error and takes nothing else out.
  RemoveSchemaTableName("mp3");
  EXPECT_EQ(SchemaTableNames().size(), 31u);
  ResetSchemaTableNames();
  EXPECT_EQ(SchemaTableNames(), kListedTables);
}

class SchemaCreateSchemaTest : public SchemaDatabaseTest {
 protected:
  // The version record as "ID|IDGUID|ParName|ValText|Land|ValInt|Bemerkung".
  std::vector<std::string> VersionRows() const {
    // In SQL, joining NULL to a text makes the whole text NULL, so the columns that may be empty
    // show "-" instead.
    return Inspect().Column(
        "SELECT ID||'|'||IDGUID||'|'||ParName||'|'||ValText||'|'||ifnull(Land,'-')||'|'||"
        "ifnull(ValInt,'-')||'|'||ifnull(Bemerkung,'-') FROM param WHERE ParNr=1 ORDER BY ID");
  }
};

TEST_F(SchemaCreateSchemaTest, AnEmptyFileGetsThe31TablesWithTheirIndexes) {
  CreateSchema(query());
  const SqliteInspector db = Inspect();
  EXPECT_EQ(db.Tables(), Sorted(Without(kListedTables, "mp3")));
  // 37 index requests of the master-data tables, 32 of the others.
  EXPECT_EQ(db.Indexes().size(), 69u);
  for (const std::string& index : db.Indexes()) {
    EXPECT_TRUE(index.ends_with("_IX")) << index;
    EXPECT_FALSE(index.starts_with("mp3_")) << index;
  }
  // The function runs once for each table and gives one row per declared foreign key. Zero rows
  // mean that the reference columns are plain integers: SQLite does not enforce them.
  EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_master m, pragma_foreign_key_list(m.name)"
                     " WHERE m.type='table'"),
            "0");
}

TEST_F(SchemaCreateSchemaTest, Mp3TablePresentAddsTheTableAndItsSevenIndexes) {
  SetMp3TablePresent(true);
  CreateSchema(query());
  const SqliteInspector db = Inspect();
  EXPECT_EQ(db.Tables(), Sorted(kListedTables));
  // The 69 indexes of the schema without mp3, and 7 more.
  EXPECT_EQ(db.Indexes().size(), 76u);
  EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='mp3'"),
            "7");
}

TEST_F(SchemaCreateSchemaTest, IndexesBuiltAfterTheRowsAreTheSameIndexes) {
  SetMp3TablePresent(true);
  CreateSchema(query());
  const std::vector<std::string> with_tables = Inspect().Catalogue();
  // Dropping a table drops its indexes too, so the catalogue must be empty afterwards; otherwise
  // the second creation would find leftovers and prove nothing.
  for (const std::string& table : SchemaTableNames()) {
    connection().ExecuteDirect("DROP TABLE " + table);
  }
  ASSERT_TRUE(Inspect().Catalogue().empty());

  // With this timing the version record is written as usual, but the indexes wait until they are
  // requested table by table.
  CreateSchema(query(), IndexTiming::kAfterRows);
  EXPECT_TRUE(Inspect().Indexes().empty());
  EXPECT_EQ(Inspect().Value("SELECT count(*) FROM param WHERE ParNr=1"), "1");
  for (const std::string& table : SchemaTableNames()) CreateTableIndexes(query(), table);
  EXPECT_EQ(Inspect().Catalogue(), with_tables);
}

TEST_F(SchemaCreateSchemaTest, WritesTheVersionRecord) {
  // The times before and after the call frame the moment of writing, so the stored times can be
  // checked without a fixed clock.
  const double before = NowDayNumber();
  CreateSchema(query());
  const double after = NowDayNumber();

  const SqliteInspector db = Inspect();
  ASSERT_EQ(db.Value("SELECT count(*) FROM param"), "1");
  const std::vector<testing::Row> rows = db.Rows(
      "SELECT ID, typeof(ParNr), ParNr, ParName, ValText, IDGUID, typeof(IDGUIDT), IDGUIDT,"
      " typeof(AendDatum), AendDatum, Land, ValInt, ValFloat, ValMemo, Bemerkung, Geloescht"
      " FROM param");
  ASSERT_EQ(rows.size(), 1u);
  const testing::Row& row = rows[0];
  EXPECT_TRUE(row[0].has_value());
  EXPECT_EQ(row[1], "integer");
  EXPECT_EQ(row[2], "1");
  EXPECT_EQ(row[3], "DB-Version");
  EXPECT_EQ(row[4], "V4.3.26100");
  EXPECT_EQ(row[4], std::string(DbVersion));
  EXPECT_TRUE(IsGuidText(row[5].value_or(""))) << row[5].value_or("<null>");
  EXPECT_EQ(row[6], "real");
  // A NULL reads as 0 here and then fails the lower bound below, instead of making stod throw.
  const double idguidt = std::stod(row[7].value_or("0"));
  // Day numbers count in days, so a millisecond is 1/86400000; the stored value may lie that far
  // outside the frame.
  const double millisecond = 1.0 / 86400000.0;
  EXPECT_GE(idguidt, before - millisecond);
  EXPECT_LE(idguidt, after + millisecond);

  // AendDatum is the local date and time as text, to the second (".zzz"
  // only when the milliseconds are not zero).
  EXPECT_EQ(row[8], "text");
  const std::string aend = row[9].value_or("");
  EXPECT_TRUE(aend.size() == 19 || aend.size() == 23) << aend;
  DateTime written;
  ASSERT_TRUE(ParseDateTimeText(aend, &written)) << aend;
  // A text without a fraction can lie up to a second before the true moment: 12:00:05.7 written as
  // 12:00:05 would come before a start at 12:00:05.5.
  const double second = 1.0 / 86400.0;
  EXPECT_GE(DayNumberFromDateTime(written), before - second) << aend;
  EXPECT_LE(DayNumberFromDateTime(written), after + second) << aend;

  // The remaining columns, Land to Geloescht, stay NULL in a new record.
  for (size_t i = 10; i < row.size(); ++i) EXPECT_FALSE(row[i].has_value()) << "column " << i;
}

TEST_F(SchemaCreateSchemaTest, ASecondRunCreatesNothingAndRewritesTheRecordInPlace) {
  CreateSchema(query());
  // An open result can keep a read lock on an SQLite database, so the query is closed before the
  // inspector writes.
  query().Close();
  const SqliteInspector db = Inspect();
  const std::string id = db.Value("SELECT ID FROM param WHERE ParNr=1");
  const std::string old_guid = db.Value("SELECT IDGUID FROM param WHERE ParNr=1");
  // Each field gets a value that a creation would not write, so the checks can tell rewritten
  // fields from kept ones. The second row, with ParNr 8, shows that other parameters are left
  // alone.
  db.Exec(
      "UPDATE param SET ParName='old', ValText='V1.0.0', Land='DE', ValInt=7, Bemerkung='keep',"
      " IDGUIDT=1.5, AendDatum='2001-02-03 04:05:06' WHERE ParNr=1;"
      "INSERT INTO param (ParNr, ParName, ValText) VALUES (8, 'Backup', 'x');");
  const std::vector<std::string> catalogue = db.Catalogue();

  CreateSchema(query());
  query().Close();
  EXPECT_EQ(db.Catalogue(), catalogue);
  EXPECT_EQ(db.Value("SELECT count(*) FROM param"), "2");
  EXPECT_EQ(db.Value("SELECT ParName||'|'||ValText FROM param WHERE ParNr=8"), "Backup|x");
  const std::string new_guid = db.Value("SELECT IDGUID FROM param WHERE ParNr=1");
  EXPECT_TRUE(IsGuidText(new_guid)) << new_guid;
  EXPECT_NE(new_guid, old_guid);
  // The ID, Land, ValInt and Bemerkung survive; the name, the version text and the GUID are new.
  EXPECT_EQ(VersionRows(),
            std::vector<std::string>{id + "|" + new_guid + "|DB-Version|V4.3.26100|DE|7|keep"});
  EXPECT_NE(db.Value("SELECT IDGUIDT FROM param WHERE ParNr=1"), "1.5");
  EXPECT_NE(db.Value("SELECT AendDatum FROM param WHERE ParNr=1"), "2001-02-03 04:05:06");
}

TEST_F(SchemaCreateSchemaTest, OnlyTheFirstOfSeveralVersionRecordsIsRewritten) {
  CreateSchema(query());
  query().Close();
  const SqliteInspector db = Inspect();
  // Both rows carry ParNr 1. The row with ID 5 is first both by ID and by insertion, and only that
  // one may change.
  db.Exec(
      "DELETE FROM param;"
      "INSERT INTO param (ID, ParNr, ParName, IDGUID) VALUES (5, 1, 'first', 'a'), "
      "(9, 1, 'second', 'b');");
  CreateSchema(query());
  query().Close();
  EXPECT_EQ(db.Column("SELECT ID||'|'||ParName FROM param ORDER BY ID"),
            (std::vector<std::string>{"5|DB-Version", "9|second"}));
  EXPECT_EQ(db.Value("SELECT IDGUID FROM param WHERE ID=9"), "b");
}

// An older file whose bauteil allows NULL keeps its table; the clean-up
// turns its zero references into NULL and leaves other values alone.
TEST_F(SchemaCreateSchemaTest, ZeroReferencesOfAnExistingTableBecomeNull) {
  // The table has few of the usual columns, yet the creation must succeed: it has the reference
  // columns the clean-up needs. Kennz is no reference, so its zeros must stay.
  Inspect().Exec(
      "CREATE TABLE bauteil (ID INTEGER PRIMARY KEY, tree_typ_ID INTEGER, Foto_ID INTEGER,"
      " Kennz INTEGER);"
      "INSERT INTO bauteil VALUES (1, 0, 0, 0), (2, 5, 3, 0), (3, NULL, 0, 1);");
  CreateSchema(query());
  query().Close();
  // Each text is tree_typ_ID, Foto_ID and Kennz in a row, with N for NULL: row 1 goes from 0, 0, 0
  // to "NN0", while row 2 keeps 5, 3, 0.
  EXPECT_EQ(Inspect().Column("SELECT ifnull(tree_typ_ID,'N')||ifnull(Foto_ID,'N')||Kennz"
                             " FROM bauteil ORDER BY ID"),
            (std::vector<std::string>{"NN0", "530", "NN1"}));
}

// In the schema's own bauteil the column is NOT NULL: a zero there cannot
// be cleared, and the failure ends the creation before the version record.
TEST_F(SchemaCreateSchemaTest, AFailingCleanUpReachesTheCallerBeforeTheVersionRecord) {
  CreateSchema(query());
  query().Close();
  const SqliteInspector db = Inspect();
  const std::string guid = db.Value("SELECT IDGUID FROM param WHERE ParNr=1");
  // The zero passes NOT NULL on insertion; only the clean-up's attempt to set it to NULL breaks
  // the constraint.
  db.Exec("INSERT INTO bauteil (tree_typ_ID, Bezeichnung) VALUES (0, 'R1')");
  EXPECT_THROW(CreateSchema(query()), DatabaseError);
  query().Close();
  // The GUID is new on each successful run, so an unchanged one shows that the version record was
  // not reached.
  EXPECT_EQ(db.Value("SELECT IDGUID FROM param WHERE ParNr=1"), guid);
  EXPECT_EQ(db.Value("SELECT tree_typ_ID FROM bauteil"), "0");
}

}  // namespace
}  // namespace brixa
