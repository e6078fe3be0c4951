/*
 * Collects the columns in which 0 means "no reference" and runs one UPDATE for each that turns 0
 * into NULL. The columns come from two sources: a fixed table, taken as it stands, and a lookup of
 * the picture column in the database for each listed table. The pairs are gathered completely
 * before the first UPDATE, and the lookups and the updates share the caller's query. The tables of
 * the fixed list must therefore exist before the clean-up starts.
 */
#include "schema/reference_cleanup.h"

#include "db/catalogue.h"
#include "db/query.h"
#include "schema/create_schema.h"

namespace brixa {

namespace {

// The clean-up uses the child table and child column; the parent table tells readers of
// FixedReferences where the ID points. A table may refer to itself, as "projekt" does through
// ID_ID, and may have several columns for one parent, as "bauteilkiste" has Kiste_ID and
// Kiste_ID_Old for "kiste". Foto_ID has no entry here, so the lookup in ZeroReferenceColumns adds
// no pair twice.
constexpr TableReference kFixedReferences[] = {
    {"foto", "ID_ID", "foto"},
    {"tree_typ", "ID_ID", "tree_typ"},
    {"adr", "ID_ID", "adr"},
    {"kiste", "ID_ID", "kiste"},
    {"projekt", "ID_ID", "projekt"},
    {"projekt", "ID_ID_Version", "projekt"},
    {"projektpos", "ID_ID", "projektpos"},
    {"projektpos", "ID_ID_Version", "projektpos"},
    {"projektversion", "ID_ID", "projektversion"},
    {"projektdoku", "ID_ID_Version", "projektdoku"},
    {"doku", "ID_ID_Version", "doku"},
    {"bauteil", "tree_typ_ID", "tree_typ"},
    {"bauteilvariante", "Bauteil_ID", "bauteil"},
    {"bauteilvariante", "Gehause_ID", "gehause"},
    {"bauteilvariante", "Adr_ID", "adr"},
    {"bauteilvariante", "BauteilVerwandt_ID", "bauteilverwandt"},
    {"bauteilvariante", "Verpackung_ID", "verpackung"},
    {"bauteilkiste", "Bauteil_ID", "bauteil"},
    {"bauteilkiste", "BauteilVariante_ID", "bauteilvariante"},
    {"bauteilkiste", "Kiste_ID", "kiste"},
    {"bauteilkiste", "Kiste_ID_Old", "kiste"},
    {"bauteilkiste", "Projekt_ID", "projekt"},
    {"bauteilkiste", "Verpackung_ID", "verpackung"},
    {"bauteiladr", "Bauteil_ID", "bauteil"},
    {"bauteiladr", "BauteilVariante_ID", "bauteilvariante"},
    {"bauteiladr", "Adr_ID", "adr"},
    {"bauteiladr", "Verpackung_ID", "verpackung"},
    {"bauteilbewegung", "Bauteil_ID", "bauteil"},
    {"bauteilbewegung", "BauteilVariante_ID", "bauteilvariante"},
    {"bauteilbewegung", "BauteilKiste_ID", "bauteilkiste"},
    {"bauteilbewegung", "Bestellen_ID", "bestellen"},
    {"bauteilbewegung", "Projekt_ID", "projekt"},
    {"bauteilbewegung", "ProjektPos_ID", "projektpos"},
    {"projekt", "Bauteil_ID", "bauteil"},
    {"projekt", "BauteilVariante_ID", "bauteilvariante"},
    {"projekt", "Kiste_ID", "kiste"},
    {"projekt", "BKiste_ID", "kiste"},
    {"projekt", "Adr_ID", "adr"},
    {"projektpos", "Projekt_ID", "projekt"},
    {"projektpos", "Bauteil_ID", "bauteil"},
    {"projektpos", "BauteilVariante_ID", "bauteilvariante"},
    {"projektpos", "ProjektBom_ID", "projektbom"},
    {"historie", "Projekt_ID", "projekt"},
    {"historie", "ProjektPos_ID", "projektpos"},
    {"historie", "Projekteinzel_ID", "projekteinzel"},
    {"historie", "Kosten_ID", "kosten"},
    {"historie", "Adr_ID", "adr"},
    {"historie", "AdrK_ID", "adr"},
    {"opl", "ID_ID", "opl"},
    {"opl", "Projekt_ID", "projekt"},
    {"opl", "ProjektPos_ID", "projektpos"},
    {"opl", "Kosten_ID", "kosten"},
    {"opl", "Adr_ID", "adr"},
    {"opl", "AdrK_ID", "adr"},
    {"projektversion", "Projekt_ID", "projekt"},
    {"projektversion", "Bauteil_ID", "bauteil"},
    {"projektversion", "BauteilVariante_ID", "bauteilvariante"},
    {"projektdoku", "Projekt_ID", "projekt"},
    {"projektdoku", "ProjektVersion_ID", "projektversion"},
    {"projektdoku", "Doku_ID", "doku"},
    {"projektdoku", "Bauteil_ID", "bauteil"},
    {"projektdoku", "BauteilVariante_ID", "bauteilvariante"},
    {"projekteinzel", "Projekt_ID", "projekt"},
    {"projekteinzel", "Bauteil_ID", "bauteil"},
    {"projekteinzel", "BauteilVariante_ID", "bauteilvariante"},
    {"projekteinzel", "Adr_ID", "adr"},
    {"projekteinzel", "AdrK_ID", "adr"},
    {"projekteinzel", "Kosten_ID", "kosten"},
    {"projekteinzel", "KostenPos_ID", "kostenpos"},
    {"projekteinzel", "Kiste_ID", "kiste"},
    {"projektbom", "Projekt_ID", "projekt"},
    {"projektbom", "Bauteil_ID", "bauteil"},
    {"projektbom", "BauteilVariante_ID", "bauteilvariante"},
    {"kosten", "Projekt_ID", "projekt"},
    {"kosten", "Adr_ID", "adr"},
    {"kosten", "AdrK_ID", "adr"},
    {"kostenpos", "Projekt_ID", "projekt"},
    {"kostenpos", "Kosten_ID", "kosten"},
    {"kostenpos", "ProjektPos_ID", "projektpos"},
    {"kostenpos", "Bauteil_ID", "bauteil"},
    {"kostenpos", "BauteilVariante_ID", "bauteilvariante"},
    {"bestellen", "Bauteil_ID", "bauteil"},
    {"bestellen", "BauteilVariante_ID", "bauteilvariante"},
    {"bestellen", "BauteilKiste_ID", "bauteilkiste"},
    {"bestellen", "Projekt_ID", "projekt"},
    {"bestellen", "Lief1_Adr_ID", "adr"},
    {"bestellen", "Lief1_BauteilAdr_ID", "bauteiladr"},
    {"bestellen", "Lief2_Adr_ID", "adr"},
    {"bestellen", "Lief2_BauteilAdr_ID", "bauteiladr"},
    {"bestellen", "Spedition_Adr_ID", "adr"},
    {"bestellproj", "Bestellen_ID", "bestellen"},
    {"bestellproj", "Projekt_ID", "projekt"},
    {"storeteile", "StoreUser_ID", "storeuser"},
};

// Every listed table with a picture refers to "foto" through this column.
constexpr char kFotoColumn[] = "Foto_ID";

}  // namespace

// The span views an array that lives as long as the program, so callers may keep it.
std::span<const TableReference> FixedReferences() { return kFixedReferences; }

std::vector<std::pair<std::string, std::string>> ZeroReferenceColumns(TQuery& query) {
  std::vector<std::pair<std::string, std::string>> columns;
  // These pairs are added without asking the catalogue. A wrong name here shows up later, as a
  // failing UPDATE in ClearZeroReferences.
  for (const TableReference& reference : kFixedReferences) {
    columns.emplace_back(reference.child_table, reference.child_column);
  }
  // "foto" is skipped by its exact name.
  for (const std::string& name : SchemaTableNames()) {
    // Asking the database drops tables without the column and also tables that were not created,
    // such as "mp3" when it is left out while its name is still listed.
    if (name != "foto" && FieldExists(query, name, kFotoColumn)) {
      // The pair holds its own copy of the name, so the result stays valid if the list of table
      // names changes afterwards.
      columns.emplace_back(name, kFotoColumn);
    }
  }
  return columns;
}

void ClearZeroReferences(TQuery& query) {
  // The returned vector lives until the loop ends, so the names bound here stay valid while
  // `query` is given one new statement after another.
  for (const auto& [table, column] : ZeroReferenceColumns(query)) {
    ClearZeroReference(query, table, column);
  }
}

void ClearZeroReference(TQuery& query, const std::string& child_table,
                        const std::string& child_column) {
  // For "projekt" and "Kiste_ID" the text is "UPDATE projekt SET Kiste_ID= NULL WHERE Kiste_ID=0".
  // Rows that already hold NULL do not match "=0", so running it again changes nothing.
  query.SetSQL("UPDATE " + child_table + " SET " + child_column + "= NULL WHERE " + child_column +
               "=0");
  query.ExecSQL();
}

}  // namespace brixa
