/*
 * Walks the table definitions to create the tables, then clears zero references and writes the
 * version record. It also holds two pieces of process-wide state: the list of table names, sorted
 * by list position and not by creation order, and the flag for "mp3". The two are independent:
 * with the flag off, "mp3" is not created but stays in the list until RemoveSchemaTableName takes
 * it out.
 */
#include "schema/create_schema.h"

#include <algorithm>
#include <string_view>

#include "db/date_time.h"
#include "db/query.h"
#include "db/value.h"
#include "schema/create_table.h"
#include "schema/guid.h"
#include "schema/reference_cleanup.h"
#include "schema/table_definitions.h"

namespace brixa {

namespace {

// The table names in list order, from the definitions.
std::vector<std::string> AllTableNames() {
  std::vector<const TableDefinition*> definitions;
  for (const TableDefinition& definition : TableDefinitions()) definitions.push_back(&definition);
  std::sort(definitions.begin(), definitions.end(),
            [](const TableDefinition* a, const TableDefinition* b) {
              return a->list_position < b->list_position;
            });
  std::vector<std::string> names;
  for (const TableDefinition* definition : definitions) names.push_back(definition->name);
  return names;
}

constexpr std::string_view kMp3Table = "mp3";

// Hands out the one list by reference, so that removal and reset act on the same object that
// SchemaTableNames returns.
std::vector<std::string>& MutableSchemaTableNames() {
  static std::vector<std::string> names = AllTableNames();
  return names;
}

bool mp3_table_present = false;

// The row of "param" with ParNr 1 records which schema version the database
// holds.
void WriteVersionRecord(TQuery& query) {
  query.SetSQL("SELECT * FROM param WHERE ParNr=1");
  query.SetTable("param");
  query.Open();
  if (query.IsEmpty()) {
    query.Append();
  } else {
    query.Edit();
  }
  // The GUID text must outlive Post: the value only views it.
  const std::string guid = NewGuidText();
  query.SetValue("ParNr", Value::Integer(1));
  query.SetValue("ParName", Value::Text("DB-Version"));
  query.SetValue("ValText", Value::Text(DbVersion));
  query.SetValue("AendDatum", Value::Date(NowLocal()));
  query.SetValue("IDGUID", Value::Text(guid));
  query.SetValue("IDGUIDT", Value::Float(NowDayNumber()));
  query.Post();
}

}  // namespace

const std::vector<std::string>& SchemaTableNames() { return MutableSchemaTableNames(); }

void RemoveSchemaTableName(const std::string& name) {
  std::vector<std::string>& names = MutableSchemaTableNames();
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

void ResetSchemaTableNames() {
  MutableSchemaTableNames() = AllTableNames();
}

bool Mp3TablePresent() { return mp3_table_present; }

void SetMp3TablePresent(bool present) { mp3_table_present = present; }

void CreateSchema(TQuery& query, IndexTiming timing) {
  const bool with_indexes = timing == IndexTiming::kWithTables;
  for (const TableDefinition& definition : TableDefinitions()) {
    // The string_view makes this a comparison of characters; two plain char pointers would compare
    // addresses.
    if (definition.name == kMp3Table) {
      if (Mp3TablePresent()) CreateMp3Table(query.connection(), with_indexes);
    } else {
      CreateAppTable(query, definition, with_indexes);
    }
  }
  // Runs after the loop because its UPDATE statements name tables that must exist by then.
  ClearZeroReferences(query);
  // Comes last, so a call that fails earlier has not written its version record.
  WriteVersionRecord(query);
}

}  // namespace brixa
