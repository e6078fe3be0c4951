// The table definitions of the application schema: for each of the 32 tables
// the lines of its CREATE TABLE statement (in SQLite syntax, run unchanged,
// so they are the file format of a backup) and its ordered index requests.
// The definitions are constant data, listed in the order in which the
// schema is created.
#ifndef BRIXA_SCHEMA_TABLE_DEFINITIONS_H_
#define BRIXA_SCHEMA_TABLE_DEFINITIONS_H_

#include <span>
#include <string_view>

namespace brixa {

// One index of a table: its columns as one text, names separated by ","
// without blanks (such as "ID_ID,Bezeichnung"), and whether it is unique.
struct IndexRequest {
  const char* columns;
  bool unique;
};

// One application table.
struct TableDefinition {
  // Lower case, as in the opening line.
  const char* name;
  // The table's place in SchemaTableNames, 1 to 32. The reference clean-up
  // walks that list forward and the backup copy backward, so a table comes
  // after the tables whose rows refer to it (param last, copied first).
  int list_position;
  // "CREATE TABLE IF NOT EXISTS <name> (", one line per column in column
  // order, then ");". Joined by line feeds they form one statement.
  std::span<const char* const> lines;
  // In the order in which the indexes are created; may be empty.
  std::span<const IndexRequest> index_requests;
};

// All 32 definitions, the optional table "mp3" included, in creation order:
// adr, bauteil, bauteiladr, bauteilkiste, bauteilverwandt, bauteilvariante,
// bauteilbewegung, bestellen, bestellproj, gehause, verpackung, foto, kiste,
// tree_typ, param, recht, doku, projekt, projektpos, projektbom,
// projektversion, projektdoku, projekteinzel, historie, opl, wissen,
// translate, kosten, kostenpos, mp3, storeuser, storeteile.
std::span<const TableDefinition> TableDefinitions();

// The definition of the table `name` (exact, lower case), or nullptr.
const TableDefinition* FindTableDefinition(std::string_view name);

}  // namespace brixa

#endif  // BRIXA_SCHEMA_TABLE_DEFINITIONS_H_
