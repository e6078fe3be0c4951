// The shape of a table in a SQLite database as SQLite itself describes it:
// its columns (PRAGMA table_info) and its indexes (PRAGMA index_list and
// index_info). Two shapes of one table, read from two databases, tell
// whether the tables are alike: the check of a backup file compares each
// of its tables with the same table of a database that CreateSchema made.
#ifndef BRIXA_ENGINE_TABLE_SHAPE_H_
#define BRIXA_ENGINE_TABLE_SHAPE_H_

#include <optional>
#include <string>
#include <vector>

namespace brixa {

class TQuery;

struct ColumnShape {
  std::string name;
  std::string declared_type;                 // as written: "VARCHAR(50)", "Integer"
  bool not_null = false;
  std::optional<std::string> default_value;  // the DEFAULT's SQL text
  int primary_key = 0;                       // place in the primary key; 0: not part of it
};

// An index, whether made by CREATE INDEX or by a UNIQUE or PRIMARY KEY
// constraint of the table (SQLite names those "sqlite_autoindex_...").
struct IndexShape {
  std::string name;
  bool unique = false;
  // In index order; a column that is an expression is "<expression>".
  std::vector<std::string> columns;
};

struct TableShape {
  std::vector<ColumnShape> columns;  // in column order
  std::vector<IndexShape> indexes;   // in the order SQLite lists them
};

// Reads the shape of `table` in the SQLite database behind `query`, whose
// statement is replaced. A table that does not exist has no columns.
// Throws DatabaseError (a damaged file, for one).
TableShape ReadTableShape(TQuery& query, const std::string& table);

// What `found` has otherwise than `expected`, one text per difference:
//   "column Firma is missing", "column Extra is not the application's",
//   "column Firma is VARCHAR(60), not VARCHAR(50)",
//   "index adr_ID_ID_IX is missing", "index x_IX is not the application's",
//   "index adr_ID_ID_IX is over (Foto_ID), not over (ID_ID)",
//   "index adr_ID_ID_IX is not unique" (or "is unique").
// Columns are matched by name and indexes by name, ASCII case ignored, and
// each index must cover the same columns in the same order with the same
// uniqueness; declared types compare with ASCII case ignored, a DEFAULT's
// text exactly. The order of the columns in the table and the order of the
// indexes do not count: a database whose indexes were built after its rows
// lists them otherwise. Empty when the shapes are alike.
std::vector<std::string> ShapeDifferences(const TableShape& expected, const TableShape& found);

}  // namespace brixa

#endif  // BRIXA_ENGINE_TABLE_SHAPE_H_
