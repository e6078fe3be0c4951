#include "db/catalogue.h"

#include "db/ascii.h"
#include "db/query.h"

namespace brixa {

namespace {

struct CatalogueStatement {
  std::vector<std::string> lines;
  std::string value;  // what "Like1" is bound to
};

CatalogueStatement TableStatement(const std::string& table, DatabaseKind kind) {
  switch (kind) {
    case dkSQLite:
      return {{"SELECT tbl_name FROM", "(SELECT * FROM sqlite_master UNION ALL",
               "SELECT * FROM sqlite_temp_master)", "WHERE tbl_name LIKE :Like1 AND type!='meta'",
               "ORDER BY type DESC, name"},
              table};
    case dkMySQL: return {{"SHOW TABLES LIKE :Like1"}, table};
    case dkFirebird:
      return {{"SELECT 1 FROM rdb$relations where rdb$relation_name = :Like1"}, AsciiUpper(table)};
    case dkPostgreSQL:
      return {{"select * from pg_tables where schemaname='public' AND tablename LIKE :Like1"},
              AsciiLower(table)};
    case dkMsSQL:
    case dkFreeTdsMsSQL:
    case dkSybase:
    case dkSybaseMsSQL:
      break;
  }
  return {{"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = :Like1"}, table};
}

}  // namespace

bool TableExists(TQuery& query, const std::string& table, DatabaseKind kind) {
  const CatalogueStatement statement = TableStatement(table, kind);
  TQuery lookup(query.connection());
  for (const std::string& line : statement.lines) lookup.AddSQL(line);
  lookup.SetParam("Like1", statement.value);
  lookup.Open();
  return !lookup.IsEmpty();
}

bool FieldExists(TQuery& query, const std::string& table, const std::string& column) {
  if (!TableExists(query, table, dkSQLite)) return false;
  TQuery lookup(query.connection());
  lookup.AddSQL("SELECT * FROM " + table);
  lookup.AddSQL("LIMIT 1 OFFSET 0");
  lookup.Open();
  return lookup.FindField(column) >= 0;
}

}  // namespace brixa
