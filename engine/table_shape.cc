/*
 * Reads a SQLite table's columns and indexes into a plain TableShape, and compares two such shapes
 * into a list of readable differences. Reading needs a database and runs its statements one after
 * another on the caller's single query. Comparing works on the two finished shapes alone, so they
 * can come from different databases. Entries are paired by name first, and only pairs are then
 * compared in detail; columns are reported before indexes.
 */
#include "engine/table_shape.h"

#include "db/query.h"
#include "util/ascii.h"

namespace brixa {

namespace {

// SQLite's table-valued forms of the pragmas take the names as bound
// parameters, so no name is ever pasted into a statement.
constexpr char kColumnsSql[] =
    "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(:Table) ORDER BY cid";
constexpr char kIndexesSql[] = "SELECT name, \"unique\" FROM pragma_index_list(:Table)";
// The order by seqno matters: SameColumns compares position by position, and (A,B) is another
// index than (B,A).
constexpr char kIndexColumnsSql[] =
    "SELECT name FROM pragma_index_info(:Index) ORDER BY seqno";

std::vector<std::string> IndexColumns(TQuery& query, const std::string& index) {
  std::vector<std::string> columns;
  query.SetSQL(kIndexColumnsSql);
  query.SetParam("Index", index);
  for (query.Open(); !query.Eof(); query.Next()) {
    // SQLite gives an expression no name but NULL. The placeholder keeps its position, so the
    // columns after it still line up in SameColumns.
    columns.push_back(query.IsNull(0) ? "<expression>" : query.AsText(0));
  }
  query.Close();
  return columns;
}

// "VARCHAR(50) NOT NULL DEFAULT 0 PRIMARY KEY", for messages.
std::string Describe(const ColumnShape& column) {
  std::string text = column.declared_type.empty() ? "without type" : column.declared_type;
  if (column.not_null) text += " NOT NULL";
  if (column.default_value) text += " DEFAULT " + *column.default_value;
  // The place counts from 1, so the first column of a composite key reads just "PRIMARY KEY" and
  // the second "PRIMARY KEY (part 2)".
  if (column.primary_key == 1) text += " PRIMARY KEY";
  if (column.primary_key > 1) text += " PRIMARY KEY (part " + std::to_string(column.primary_key) + ")";
  return text;
}

// The names are left out because Named has already paired the columns. A column without a DEFAULT
// differs from one with DEFAULT NULL, since an empty optional never equals the text "NULL".
bool Alike(const ColumnShape& a, const ColumnShape& b) {
  return AsciiEqualIgnoreCase(a.declared_type, b.declared_type) && a.not_null == b.not_null &&
         a.default_value == b.default_value && a.primary_key == b.primary_key;
}

std::string ColumnList(const std::vector<std::string>& columns) {
  std::string text;
  for (const std::string& column : columns) text += (text.empty() ? "" : ",") + column;
  return "(" + text + ")";
}

bool SameColumns(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Also keeps b[i] below within bounds.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!AsciiEqualIgnoreCase(a[i], b[i])) return false;
  }
  return true;
}

// The entry of `items` named `name` (ASCII case ignored), or nullptr.
template <typename Shape>
const Shape* Named(const std::vector<Shape>& items, const std::string& name) {
  for (const Shape& item : items) {
    // The pointer leads into the caller's vector and holds only while that vector is unchanged.
    if (AsciiEqualIgnoreCase(item.name, name)) return &item;
  }
  return nullptr;
}

void CompareColumns(const TableShape& expected, const TableShape& found,
                    std::vector<std::string>& differences) {
  for (const ColumnShape& column : expected.columns) {
    const ColumnShape* other = Named(found.columns, column.name);
    if (other == nullptr) {
      differences.push_back("column " + column.name + " is missing");
    } else if (!Alike(column, *other)) {
      differences.push_back("column " + column.name + " is " + Describe(*other) + ", not " +
                            Describe(column));
    }
  }
  // Only names are looked up here, as pairs were compared above. A renamed column therefore gives
  // two lines: the old name missing, the new one not the application's.
  for (const ColumnShape& column : found.columns) {
    if (Named(expected.columns, column.name) == nullptr) {
      differences.push_back("column " + column.name + " is not the application's");
    }
  }
}

void CompareIndexes(const TableShape& expected, const TableShape& found,
                    std::vector<std::string>& differences) {
  for (const IndexShape& index : expected.indexes) {
    const IndexShape* other = Named(found.indexes, index.name);
    if (other == nullptr) {
      differences.push_back("index " + index.name + " is missing");
      continue;
    }
    // Independent of the uniqueness test below: one index can yield both lines.
    if (!SameColumns(index.columns, other->columns)) {
      differences.push_back("index " + index.name + " is over " + ColumnList(other->columns) +
                            ", not over " + ColumnList(index.columns));
    }
    if (index.unique != other->unique) {
      differences.push_back("index " + index.name + (other->unique ? " is unique" : " is not unique"));
    }
  }
  for (const IndexShape& index : found.indexes) {
    if (Named(expected.indexes, index.name) == nullptr) {
      differences.push_back("index " + index.name + " is not the application's");
    }
  }
}

}  // namespace

TableShape ReadTableShape(TQuery& query, const std::string& table) {
  TableShape shape;
  query.SetSQL(kColumnsSql);
  query.SetParam("Table", table);
  for (query.Open(); !query.Eof(); query.Next()) {
    ColumnShape column;
    column.name = query.AsText(0);
    column.declared_type = query.AsText(1);
    column.not_null = query.AsInteger(2) != 0;
    if (!query.IsNull(3)) column.default_value = query.AsText(3);
    column.primary_key = static_cast<int>(query.AsInteger(4));
    shape.columns.push_back(std::move(column));
  }
  query.Close();

  query.SetSQL(kIndexesSql);
  for (query.Open(); !query.Eof(); query.Next()) {
    shape.indexes.push_back({query.AsText(0), query.AsInteger(1) != 0, {}});
  }
  query.Close();
  // Runs only after the list is read to its end, because IndexColumns replaces the statement of
  // the same query.
  for (IndexShape& index : shape.indexes) index.columns = IndexColumns(query, index.name);
  return shape;
}

std::vector<std::string> ShapeDifferences(const TableShape& expected, const TableShape& found) {
  std::vector<std::string> differences;
  CompareColumns(expected, found, differences);
  CompareIndexes(expected, found, differences);
  return differences;
}

}  // namespace brixa
