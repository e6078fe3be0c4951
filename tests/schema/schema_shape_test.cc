#include <gtest/gtest.h>

#include "schema/create_schema.h"
#include "tests/schema/schema_database.h"

namespace brixa {
namespace {

using testing::SchemaDatabaseTest;
using testing::SqliteInspector;

// A column as SQLite describes it (PRAGMA table_info).
struct ColumnShape {
  const char* name;
  // The declared text with its length, such as VARCHAR(38). SQLite reports that length but does
  // not enforce it, so this comparison is what notices a changed one.
  const char* type;
  // 1 when the column is declared NOT NULL, otherwise 0.
  int not_null;
  // The text of the default expression, not its value: DEFAULT 1 arrives here as "1", and a string
  // default would keep its quotes.
  const char* default_value;  // nullptr: none
  // The column's position within the primary key, counted from 1; 0 for a column outside it.
  int primary_key;
};

struct TableShape {
  const char* table;
  // In table order. The lists are compared element by element, so a column that moved fails the
  // test just like one that is missing.
  std::vector<ColumnShape> columns;
};

// The columns of the tables with the schema's irregular lines, as the
// application's table descriptions give them: "ParNr INTEGER ," (a blank
// before the comma), "Bezeichnung VARCHAR(100) NOT NULL ,", the mixed-case
// "Integer" of historie (which SQLite reports as INTEGER; the statement it
// keeps has the original spelling), Geloescht in the middle of projektpos
// and storeteile, and ID_ID before IDGUID in kiste.
const TableShape kShapes[] = {
    {"param",
     {
         {"ID", "INTEGER", 1, nullptr, 1},
         {"IDGUID", "VARCHAR(38)", 0, nullptr, 0},
         {"IDGUIDT", "DOUBLE", 0, nullptr, 0},
         {"ParNr", "INTEGER", 0, nullptr, 0},
         {"ParName", "VARCHAR(40)", 0, nullptr, 0},
         {"Land", "VARCHAR(5)", 0, nullptr, 0},
         {"ValInt", "INTEGER", 0, nullptr, 0},
         {"ValFloat", "DOUBLE", 0, nullptr, 0},
         {"ValText", "VARCHAR(250)", 0, nullptr, 0},
         {"ValMemo", "TEXT", 0, nullptr, 0},
         {"Bemerkung", "TEXT", 0, nullptr, 0},
         {"Geloescht", "INTEGER", 0, nullptr, 0},
         {"AendDatum", "DATETIME", 0, nullptr, 0},
     }},
    {"projekt",
     {
         {"ID", "INTEGER", 1, nullptr, 1},
         {"IDGUID", "VARCHAR(38)", 0, nullptr, 0},
         {"IDGUIDT", "DOUBLE", 0, nullptr, 0},
         {"ID_ID", "INTEGER", 0, nullptr, 0},
         {"ID_ID_Version", "INTEGER", 0, nullptr, 0},
         {"ProjektVersion_ID", "INTEGER", 0, nullptr, 0},
         {"Foto_ID", "INTEGER", 0, nullptr, 0},
         {"Bauteil_ID", "INTEGER", 0, nullptr, 0},
         {"BauteilVariante_ID", "INTEGER", 0, nullptr, 0},
         {"Kiste_ID", "INTEGER", 0, nullptr, 0},
         {"BKiste_ID", "INTEGER", 0, nullptr, 0},
         {"Adr_ID", "INTEGER", 0, nullptr, 0},
         {"Typ", "INTEGER", 0, nullptr, 0},
         {"Bezeichnung", "VARCHAR(100)", 1, nullptr, 0},
         {"Beschreibung", "TEXT", 0, nullptr, 0},
         {"Kennz", "INTEGER", 0, nullptr, 0},
         {"MengeFertig", "INTEGER", 0, nullptr, 0},
         {"MengeOffen", "INTEGER", 0, nullptr, 0},
         {"VPreis", "DOUBLE", 0, nullptr, 0},
         {"Termin", "DATE", 0, nullptr, 0},
         {"Status", "INTEGER", 0, "0", 0},
         {"BKisteStatus", "INTEGER", 0, nullptr, 0},
         {"Handbuch", "VARCHAR(250)", 0, nullptr, 0},
         {"Info", "VARCHAR(255)", 0, nullptr, 0},
         {"OptA", "INTEGER", 0, nullptr, 0},
         {"OptB", "INTEGER", 0, nullptr, 0},
         {"OptC", "INTEGER", 0, nullptr, 0},
         {"Wartung", "DATE", 0, nullptr, 0},
         {"Intervall", "VARCHAR(40)", 0, nullptr, 0},
         {"Auftrag", "VARCHAR(50)", 0, nullptr, 0},
         {"SNr", "VARCHAR(40)", 0, nullptr, 0},
         {"VersionTyp", "INTEGER", 0, nullptr, 0},
         {"Variante", "VARCHAR(200)", 0, nullptr, 0},
         {"TecData", "JSON", 0, nullptr, 0},
         {"Geloescht", "INTEGER", 0, nullptr, 0},
         {"AendDatum", "DATETIME", 0, nullptr, 0},
     }},
    {"historie",
     {
         {"ID", "INTEGER", 1, nullptr, 1},
         {"IDGUID", "VARCHAR(38)", 0, nullptr, 0},
         {"IDGUIDT", "DOUBLE", 0, nullptr, 0},
         {"Projekt_ID", "INTEGER", 0, nullptr, 0},
         {"ProjektPos_ID", "INTEGER", 0, nullptr, 0},
         {"Projekteinzel_ID", "INTEGER", 0, nullptr, 0},
         {"Kosten_ID", "INTEGER", 0, nullptr, 0},
         {"Foto_ID", "INTEGER", 0, nullptr, 0},
         {"Adr_ID", "INTEGER", 0, nullptr, 0},
         {"AdrK_ID", "INTEGER", 0, nullptr, 0},
         {"Datum", "DATE", 0, nullptr, 0},
         {"Projekt", "VARCHAR(100)", 0, nullptr, 0},
         {"Bezeichnung", "VARCHAR(100)", 1, nullptr, 0},
         {"Beschreibung", "TEXT", 0, nullptr, 0},
         {"Version", "VARCHAR(30)", 0, nullptr, 0},
         {"Status", "INTEGER", 0, nullptr, 0},
         {"FStatus", "INTEGER", 0, nullptr, 0},
         {"SNr", "VARCHAR(40)", 0, nullptr, 0},
         {"GNr", "VARCHAR(40)", 0, nullptr, 0},
         {"FDatum", "DATE", 0, nullptr, 0},
         {"FVersion", "VARCHAR(30)", 0, nullptr, 0},
         {"Kennz", "INTEGER", 0, nullptr, 0},
         {"Aufwand", "DOUBLE", 0, nullptr, 0},
         {"Vorgehen", "INTEGER", 0, nullptr, 0},
         {"Abrechnung", "INTEGER", 0, nullptr, 0},
         {"GPreis", "DOUBLE", 0, nullptr, 0},
         {"Handbuch", "VARCHAR(250)", 0, nullptr, 0},
         {"Info", "VARCHAR(255)", 0, nullptr, 0},
         {"KundeBes", "TEXT", 0, nullptr, 0},
         {"RepNr", "VARCHAR(50)", 0, nullptr, 0},
         {"RepFehler", "VARCHAR(50)", 0, nullptr, 0},
         {"RepBes", "TEXT", 0, nullptr, 0},
         {"TecData", "JSON", 0, nullptr, 0},
         {"Geloescht", "INTEGER", 0, nullptr, 0},
         {"AendDatum", "DATETIME", 0, nullptr, 0},
     }},
    {"projektpos",
     {
         {"ID", "INTEGER", 1, nullptr, 1},
         {"IDGUID", "VARCHAR(38)", 0, nullptr, 0},
         {"IDGUIDT", "DOUBLE", 0, nullptr, 0},
         {"ID_ID", "INTEGER", 0, nullptr, 0},
         {"ID_ID_Version", "INTEGER", 0, nullptr, 0},
         {"ProjektVersion_ID", "INTEGER", 0, nullptr, 0},
         {"Projekt_ID", "INTEGER", 1, nullptr, 0},
         {"ProjektBom_ID", "INTEGER", 0, nullptr, 0},
         {"Bauteil_ID", "INTEGER", 0, nullptr, 0},
         {"BauteilVariante_ID", "INTEGER", 0, nullptr, 0},
         {"Projekt_Pos_ID", "INTEGER", 0, nullptr, 0},
         {"Foto_ID", "INTEGER", 0, nullptr, 0},
         {"Geloescht", "INTEGER", 0, nullptr, 0},
         {"Bezeichnung", "VARCHAR(100)", 0, nullptr, 0},
         {"ArtikelNr", "VARCHAR(40)", 0, nullptr, 0},
         {"Bemerkung", "TEXT", 0, nullptr, 0},
         {"Symbol", "VARCHAR(50)", 0, nullptr, 0},
         {"Wert", "VARCHAR(50)", 0, nullptr, 0},
         {"Gehause", "VARCHAR(50)", 0, nullptr, 0},
         {"Menge", "DOUBLE", 0, nullptr, 0},
         {"EPreis", "DOUBLE", 0, nullptr, 0},
         {"Rabatt", "DOUBLE", 0, nullptr, 0},
         {"GPreis", "DOUBLE", 0, nullptr, 0},
         {"Art", "INTEGER", 0, nullptr, 0},
         {"Kennz", "INTEGER", 0, nullptr, 0},
         {"Variante", "VARCHAR(50)", 0, nullptr, 0},
         {"PosX", "DOUBLE", 0, nullptr, 0},
         {"PosY", "DOUBLE", 0, nullptr, 0},
         {"PosZ", "DOUBLE", 0, nullptr, 0},
         {"PosR", "DOUBLE", 0, nullptr, 0},
         {"Top", "INTEGER", 0, nullptr, 0},
         {"SMD", "INTEGER", 0, nullptr, 0},
         {"Verwandt", "INTEGER", 1, "1", 0},
         {"Status", "INTEGER", 0, nullptr, 0},
         {"Barcode", "VARCHAR(30)", 0, nullptr, 0},
         {"SNr", "VARCHAR(40)", 0, nullptr, 0},
         {"Handbuch", "VARCHAR(250)", 0, nullptr, 0},
         {"Info", "VARCHAR(255)", 0, nullptr, 0},
         {"Termin", "DATE", 0, nullptr, 0},
         {"Druck", "INTEGER", 0, nullptr, 0},
         {"AendDatum", "DATETIME", 0, nullptr, 0},
     }},
    {"storeteile",
     {
         {"ID", "INTEGER", 1, nullptr, 1},
         {"IDGUID", "VARCHAR(38)", 0, nullptr, 0},
         {"IDGUIDT", "DOUBLE", 0, nullptr, 0},
         {"ID_SERVER", "INTEGER", 1, nullptr, 0},
         {"StoreUser_ID", "INTEGER", 1, nullptr, 0},
         {"Bauteil_ID", "INTEGER", 0, nullptr, 0},
         {"BauteilVariante_ID", "INTEGER", 0, nullptr, 0},
         {"Geloescht", "INTEGER", 0, nullptr, 0},
         {"Status", "INTEGER", 0, nullptr, 0},
         {"SucheBiete", "INTEGER", 0, nullptr, 0},
         {"Bezeichnung", "VARCHAR(100)", 0, nullptr, 0},
         {"BezeichnungGL", "VARCHAR(100)", 0, nullptr, 0},
         {"Gehause", "VARCHAR(100)", 0, nullptr, 0},
         {"Beschreibung", "TEXT", 0, nullptr, 0},
         {"Zustand", "INTEGER", 0, nullptr, 0},
         {"Hersteller", "VARCHAR(100)", 0, nullptr, 0},
         {"Menge", "DOUBLE", 0, nullptr, 0},
         {"Preis", "DOUBLE", 0, nullptr, 0},
         {"Foto", "BLOB", 0, nullptr, 0},
         {"MengeMerken", "DOUBLE", 0, nullptr, 0},
         {"Handbuch", "VARCHAR(250)", 0, nullptr, 0},
         {"Info", "VARCHAR(255)", 0, nullptr, 0},
         {"OptA", "INTEGER", 0, nullptr, 0},
         {"OptB", "INTEGER", 0, nullptr, 0},
         {"OptC", "INTEGER", 0, nullptr, 0},
         {"Kennz", "INTEGER", 0, nullptr, 0},
         {"AendDatum", "DATETIME", 0, nullptr, 0},
     }},
    {"kiste",
     {
         {"ID", "INTEGER", 1, nullptr, 1},
         {"ID_ID", "INTEGER", 0, nullptr, 0},
         {"IDGUID", "VARCHAR(38)", 0, nullptr, 0},
         {"IDGUIDT", "DOUBLE", 0, nullptr, 0},
         {"Foto_ID", "INTEGER", 0, nullptr, 0},
         {"Bezeichnung", "VARCHAR(100)", 1, nullptr, 0},
         {"Nummer", "INTEGER", 0, nullptr, 0},
         {"Status", "INTEGER", 0, nullptr, 0},
         {"StatusP", "INTEGER", 0, nullptr, 0},
         {"PosX", "INTEGER", 0, nullptr, 0},
         {"PosY", "INTEGER", 0, nullptr, 0},
         {"Lagerort", "VARCHAR(100)", 0, nullptr, 0},
         {"Groesse", "VARCHAR(100)", 0, nullptr, 0},
         {"MaxBauteile", "INTEGER", 0, nullptr, 0},
         {"Bemerkung", "TEXT", 0, nullptr, 0},
         {"Handbuch", "VARCHAR(250)", 0, nullptr, 0},
         {"Info", "VARCHAR(255)", 0, nullptr, 0},
         {"Barcode", "VARCHAR(30)", 0, nullptr, 0},
         {"Typ", "VARCHAR(200)", 0, nullptr, 0},
         {"TecData", "JSON", 0, nullptr, 0},
         {"ParEtikett", "VARCHAR(150)", 0, nullptr, 0},
         {"Geloescht", "INTEGER", 0, nullptr, 0},
         {"AendDatum", "DATETIME", 0, nullptr, 0},
     }},
};

std::string Describe(const ColumnShape& c) {
  return std::string(c.name) + " " + c.type + " notnull=" + std::to_string(c.not_null) +
         " default=" + (c.default_value ? c.default_value : "<none>") +
         " pk=" + std::to_string(c.primary_key);
}

// Adds no state of its own. GoogleTest builds a new fixture for each test, so every test gets its
// own folder and an empty database, and rows inserted by one are not seen by another.
class SchemaShapeTest : public SchemaDatabaseTest {};

// Compares complete column lists, so an extra column fails as well as a missing, moved or
// differently declared one.
TEST_F(SchemaShapeTest, IrregularTablesHaveTheDescribedColumns) {
  CreateSchema(query());
  // Opened after CreateSchema because the inspector creates a missing file itself and would
  // otherwise look at an empty database.
  const SqliteInspector db = Inspect();
  for (const TableShape& shape : kShapes) {
    std::vector<std::string> expected;
    for (const ColumnShape& c : shape.columns) expected.push_back(Describe(c));
    std::vector<std::string> actual;
    // The column is quoted because NOTNULL is an SQL keyword in SQLite. Ordering by cid, the
    // column's position in the table, makes the rows line up with the expected list. A table that
    // does not exist yields no rows instead of an error, so it shows up as an empty actual list.
    for (const testing::Row& row : db.Rows(std::string("SELECT name, type, \"notnull\","
                                                       " dflt_value, pk FROM pragma_table_info('") +
                                           shape.table + "') ORDER BY cid")) {
      // Borrows the strings of `row`, which stay alive for this pass of the loop. Only the default
      // can be NULL in this query, and it becomes nullptr; the other four values are dereferenced
      // without a check.
      const ColumnShape c{row[0]->c_str(), row[1]->c_str(), std::stoi(*row[2]),
                          row[3] ? row[3]->c_str() : nullptr, std::stoi(*row[4])};
      // Formats at once, copying the text before `row` and the pointers into it go away.
      actual.push_back(Describe(c));
    }
    // A non-fatal check, so one wrong table does not hide the results of those after it.
    EXPECT_EQ(actual, expected) << shape.table;
  }
}

// The statement that SQLite keeps for a table holds the lines as written.
TEST_F(SchemaShapeTest, StoredStatementsKeepTheOddSpellings) {
  CreateSchema(query());
  const SqliteInspector db = Inspect();
  // A fragment that must occur in the table's stored CREATE TABLE text.
  struct Case {
    const char* table;
    // The newlines are part of the match. The leading one ties the fragment to the start of a
    // line, so a longer column name with the same ending cannot match; the trailing one proves
    // that nothing follows the comma.
    const char* lines;
  };
  // Two fragments reach the edges of a statement. The one for kiste begins with the table name and
  // fixes the first three columns, and the one for storeteile runs to the closing parenthesis,
  // which shows that AendDatum comes last and has no comma after it.
  const Case cases[] = {
      {"param", "\nParNr INTEGER ,\n"},
      {"projekt", "\nBezeichnung VARCHAR(100) NOT NULL ,\n"},
      {"historie", "\nVorgehen Integer,\nAbrechnung Integer,\n"},
      {"opl", "\nVorgehen Integer,\nAbrechnung Integer,\n"},
      {"projektpos", "\nVerwandt INTEGER NOT NULL DEFAULT 1,\n"},
      {"kiste", "kiste (\nID INTEGER NOT NULL PRIMARY KEY,\nID_ID INTEGER,\nIDGUID VARCHAR(38),\n"},
      {"storeteile", "\nKennz INTEGER,\nAendDatum DATETIME\n)"},
  };
  for (const Case& c : cases) {
    // Value reports a failure of its own unless exactly one row comes back. It then returns an
    // empty string, so a missing table also fails the search below, with its name in the message.
    const std::string sql = db.Value(
        std::string("SELECT sql FROM sqlite_master WHERE type='table' AND name='") + c.table + "'");
    EXPECT_NE(sql.find(c.lines), std::string::npos) << c.table << ": " << sql;
  }
}

// Checks wider tables by their number of columns, then rules that hold across the schema, and
// finally the defaults as they act on real rows.
TEST_F(SchemaShapeTest, ColumnCountsAndDefaults) {
  // Has to come before CreateSchema, since the table list below expects mp3 to exist. The fixture
  // clears this process-wide flag before and after each test, so it does not leak into others.
  SetMp3TablePresent(true);
  CreateSchema(query());
  const SqliteInspector db = Inspect();
  struct Case {
    const char* table;
    // Text, because the inspector returns every value as a string.
    const char* columns;
  };
  const Case cases[] = {{"adr", "59"}, {"bauteilverwandt", "6"},
                        {"opl", "47"}, {"projekteinzel", "42"},
                        {"mp3", "32"}, {"storeuser", "17"}};
  for (const Case& c : cases) {
    // An aggregate gives one row even for a table that does not exist, so a missing table reads
    // "0" and fails here as a plain mismatch.
    EXPECT_EQ(db.Value(std::string("SELECT count(*) FROM pragma_table_info('") + c.table + "')"),
              c.columns)
        << c.table;
  }
  // Every table starts with ID and ends with AendDatum.
  for (const std::string& table : db.Tables()) {
    // Column positions count from 0. Tables() lists whatever sqlite_master holds as a table, so
    // SQLite's own sqlite_sequence, which an AUTOINCREMENT column would bring in, would be checked
    // too and fail, as its first column is called name.
    EXPECT_EQ(db.Value("SELECT name FROM pragma_table_info('" + table + "') WHERE cid=0"), "ID")
        << table;
    // Takes the highest position, so the check needs no column count: for param, with 13 columns,
    // it reads the one at cid 12.
    EXPECT_EQ(
        db.Value("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid DESC LIMIT 1"),
        "AendDatum")
        << table;
  }
  // Declared defaults apply to rows inserted without those columns.
  db.Exec(
      "INSERT INTO recht (UserName) VALUES ('u'); INSERT INTO projektpos (Projekt_ID) VALUES (1)");
  // Concatenation with NULL gives NULL, so if either default were missing the result would be
  // "<null>" instead of "1|0". Value also requires that the insert left exactly one row in the
  // table.
  EXPECT_EQ(db.Value("SELECT Status||'|'||Aktiv FROM recht"), "1|0");
  // Verwandt is NOT NULL, so without its default the insert itself would have failed. Projekt_ID
  // is NOT NULL without a default, which is why the insert names it; ID may be left out because
  // SQLite numbers an INTEGER PRIMARY KEY itself.
  EXPECT_EQ(db.Value("SELECT Verwandt FROM projektpos"), "1");
  // projektbom is the one table besides bauteilverwandt without Geloescht.
  EXPECT_EQ(db.Value("SELECT count(*) FROM pragma_table_info('projektbom') WHERE name='Geloescht'"),
            "0");
}

// Compares the full set of created indexes for each listed table, including whether each is
// unique.
TEST_F(SchemaShapeTest, IndexesOfSomeTables) {
  CreateSchema(query());
  const SqliteInspector db = Inspect();
  struct Case {
    const char* table;
    // An empty list is an expectation too: the table must have no index made by CREATE INDEX.
    std::vector<std::string> indexes;  // "name unique", sorted by name
  };
  // The order is SQLite's byte order, in which capitals sort before the underscore and the
  // underscore before small letters. Hence AdrK_ID stands before Adr_ID, and Projekt_ID between
  // ProjektPos_ID and Projekteinzel_ID. A new entry has to be placed by the same rule.
  const Case cases[] = {
      {"adr", {"adr_Foto_ID_IX 0", "adr_ID_ID_Bezeichnung_IX 1", "adr_ID_ID_IX 0"}},
      {"kosten",
       {"kosten_Adr_ID_IX 0", "kosten_Projekt_ID_Bezeichnung_IX 1", "kosten_Projekt_ID_IX 0"}},
      {"historie",
       {"historie_AdrK_ID_IX 0", "historie_Adr_ID_IX 0", "historie_Kosten_ID_IX 0",
        "historie_ProjektPos_ID_IX 0", "historie_Projekt_ID_IX 0",
        "historie_Projekteinzel_ID_IX 0"}},
      {"bestellproj", {"bestellproj_Bestellen_ID_Projekt_ID_IX 1"}},
      {"param", {"param_ParNr_IX 0"}},
      {"doku", {}},
      {"opl", {}},
      {"storeteile", {}},
  };
  for (const Case& c : cases) {
    // Origin 'c' keeps indexes made by CREATE INDEX and drops those SQLite builds for UNIQUE or
    // PRIMARY KEY constraints. UNIQUE is a keyword, so the column of that name is quoted; it gives
    // 1 or 0, as in "param_ParNr_IX 0".
    EXPECT_EQ(db.Column(std::string("SELECT name||' '||\"unique\" FROM pragma_index_list('") +
                        c.table + "') WHERE origin='c' ORDER BY name"),
              c.indexes)
        << c.table;
  }
}

}  // namespace
}  // namespace brixa
