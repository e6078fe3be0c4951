// Schema creation: an empty SQLite database becomes a complete application
// database (every table with its indexes, the reference clean-up, the
// version record in "param"). Also the process-wide list of application
// table names that the clean-up and the backup copy walk, and the flag that
// makes the optional table "mp3" part of the schema. Everything here runs on
// the main thread.
#ifndef BRIXA_SCHEMA_CREATE_SCHEMA_H_
#define BRIXA_SCHEMA_CREATE_SCHEMA_H_

#include <string>
#include <vector>

#include "schema/db_version.h"

namespace brixa {

class TQuery;

// The application table names, lower case, in the order that the clean-up
// walks forward and the backup copy walks backward: mp3, wissen, translate,
// storeteile, storeuser, bauteilbewegung, bestellproj, bestellen, opl,
// historie, projekteinzel, projektbom, kostenpos, kosten, projektdoku,
// projektversion, projektpos, bauteilkiste, projekt, doku, bauteiladr,
// bauteilvariante, bauteil, bauteilverwandt, verpackung, gehause, kiste,
// tree_typ, adr, foto, recht, param. Built on first use; lives until the
// program ends.
const std::vector<std::string>& SchemaTableNames();

// Removes the entry `name` (exact) from SchemaTableNames; nothing happens
// when it is not there. The backup removes "mp3" when the source has no
// such table.
void RemoveSchemaTableName(const std::string& name);

// Gives SchemaTableNames back all 32 names (for tests).
void ResetSchemaTableNames();

// Whether CreateSchema creates the table "mp3"; false at start.
bool Mp3TablePresent();
void SetMp3TablePresent(bool present);

// Creates the schema on the SQLite database behind `query`:
//  1. every table of TableDefinitions in creation order by CreateAppTable,
//     "mp3" only when Mp3TablePresent, by CreateMp3Table on the query's
//     connection;
//  2. ClearZeroReferences;
//  3. the version record, the row of "param" with ParNr 1: appended when
//     there is none, otherwise the first such row is edited; sets ParNr 1,
//     ParName "DB-Version", ValText DbVersion, AendDatum the local date and
//     time, IDGUID a NewGuidText, IDGUIDT the local day number. Other
//     columns keep their values; ID is assigned by the database.
// The statement of `query` is replaced freely. Opens no transaction of its
// own. Catches nothing: the first failing statement ends it with the
// database layer's error, and what was done before stays.
//
// With IndexTiming::kAfterRows the tables are created without their
// indexes: the caller fills each table and then builds its indexes with
// CreateTableIndexes (create_table.h). An index built over the rows in
// place costs SQLite less than one kept up to date row by row, and its
// pages are written once. The finished file holds the same tables and
// indexes; only the order of their entries in sqlite_master differs.
enum class IndexTiming { kWithTables, kAfterRows };
void CreateSchema(TQuery& query, IndexTiming timing = IndexTiming::kWithTables);

}  // namespace brixa

#endif  // BRIXA_SCHEMA_CREATE_SCHEMA_H_
