/*
 * Builds one CREATE INDEX statement and runs it after the catalogue has confirmed each column. The
 * column list is freed of blanks once, and that text then feeds the check, the index name and the
 * column list of the statement, so that the three agree.
 */
#include "schema/create_index.h"

#include <algorithm>
#include <vector>

#include "db/catalogue.h"
#include "db/query.h"

namespace brixa {

namespace {

std::string WithoutBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // The last part runs to the end of the text: "A,B" gives "A" and "B", "A," gives "A" and an
    // empty part, and an empty text gives one empty part.
    parts.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

}  // namespace

std::string IndexName(const std::string& table_name, const std::string& column_list) {
  // The columns are joined by "_" in place of their commas; a blank can only
  // come from the table name and becomes "_" as well.
  std::string name = table_name + "_" + column_list + "_IX";
  std::replace(name.begin(), name.end(), ',', '_');
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

void CreateIndex(TQuery& query, const std::string& table_name, const std::string& column_list,
                 bool unique) {
  const std::string columns = WithoutBlanks(column_list);
  for (const std::string& column : SplitAtCommas(columns)) {
    // The first missing column ends the call before ClearSQL, so no partial index is built.
    if (!FieldExists(query, table_name, column)) return;
  }
  const std::string prefix = unique ? "UNIQUE " : "";
  query.ClearSQL();
  query.AddSQL("CREATE " + prefix + "INDEX IF NOT EXISTS ");
  query.AddSQL(IndexName(table_name, columns) + " ON " + table_name + "(" + columns + ");");
  query.ExecSQL();
}

}  // namespace brixa
