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

// Positions 1 to 32 of the table list.
constexpr const char* kSchemaTableNames[] = {
    "mp3",
    "wissen",
    "translate",
    "storeteile",
    "storeuser",
    "bauteilbewegung",
    "bestellproj",
    "bestellen",
    "opl",
    "historie",
    "projekteinzel",
    "projektbom",
    "kostenpos",
    "kosten",
    "projektdoku",
    "projektversion",
    "projektpos",
    "bauteilkiste",
    "projekt",
    "doku",
    "bauteiladr",
    "bauteilvariante",
    "bauteil",
    "bauteilverwandt",
    "verpackung",
    "gehause",
    "kiste",
    "tree_typ",
    "adr",
    "foto",
    "recht",
    "param",
};

constexpr std::string_view kMp3Table = "mp3";

std::vector<std::string>& MutableSchemaTableNames() {
  static std::vector<std::string> names(std::begin(kSchemaTableNames), std::end(kSchemaTableNames));
  return names;
}

bool mp3_table_present = false;

// The row of "param" with ParNr 1 records which schema version the database
// holds.
void WriteVersionRecord(TQuery& query) {
  query.SetSQL("SELECT * FROM param WHERE ParNr=1");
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
  MutableSchemaTableNames().assign(std::begin(kSchemaTableNames), std::end(kSchemaTableNames));
}

bool Mp3TablePresent() { return mp3_table_present; }

void SetMp3TablePresent(bool present) { mp3_table_present = present; }

void CreateSchema(TQuery& query) {
  for (const TableDefinition& definition : TableDefinitions()) {
    if (definition.name == kMp3Table) {
      if (Mp3TablePresent()) CreateMp3Table(query.connection());
    } else {
      CreateAppTable(query, definition);
    }
  }
  ClearZeroReferences(query);
  WriteVersionRecord(query);
}

}  // namespace brixa
