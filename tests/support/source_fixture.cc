/*
 * Produces the same rows in two forms from the schema's declarations: values to bind on a source
 * server, and cells expected in the backup. DeclaredColumns turns definition lines into columns,
 * and GenerateValue returns both forms side by side for a table, column, position and row ID.
 * BuildSourceDatabase binds the values, using a SourceDialect for types and quoting, while
 * ExpectedRows collects the cells. Both take their IDs from RowIds and number the columns alike;
 * they must stay in step, because many values depend on the position.
 */
#include "tests/support/source_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "db/date_time.h"
#include "db/value.h"
#include "schema/table_definitions.h"
#include "util/error.h"

namespace brixa::testing {

namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Parses "Name TYPE[(n)] [constraints][ ,]".
DeclaredColumn ParseLine(std::string line) {
  while (!line.empty() && (line.back() == ',' || line.back() == ' ')) line.pop_back();
  // "Nr VARCHAR(50) NOT NULL," becomes name "Nr", type "VARCHAR", length 50 and not_null. The type
  // ends at the first blank, so a length must follow it without one.
  DeclaredColumn column;
  size_t blank = line.find(' ');
  column.name = line.substr(0, blank);
  std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
  size_t end = rest.find(' ');
  std::string type = Upper(rest.substr(0, end));
  std::string constraints = end == std::string::npos ? "" : Upper(rest.substr(end + 1));
  if (size_t paren = type.find('('); paren != std::string::npos) {
    // stoi stops at the closing parenthesis, so "50)" reads as 50.
    column.length = std::stoi(type.substr(paren + 1));
    type = type.substr(0, paren);
  }
  column.type = type;
  column.not_null = constraints.find("NOT NULL") != std::string::npos;
  column.primary_key = constraints.find("PRIMARY KEY") != std::string::npos;
  if (size_t d = constraints.find("DEFAULT "); d != std::string::npos) {
    // Skips the 8 characters of "DEFAULT ". Only whole-number defaults work: stoll throws on a
    // quoted one.
    column.default_value = std::stoll(constraints.substr(d + 8));
  }
  return column;
}

// The first `n` code points of a UTF-8 text.
std::string FirstCodePoints(const std::string& text, int n) {
  size_t i = 0;
  int count = 0;
  while (i < text.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length of the sequence, so the text must be valid UTF-8. Six code
    // points of "1000Ä€😀" take 4 + 2 + 3 = 9 bytes, and the cut never splits a character.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return text.substr(0, i);
}

std::string TwoDigits(int v) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "%02d", v);
  return buffer;
}

constexpr double kDoubles[] = {0.1, 2.5, 1e-300, 123456.78901234567, -3.25};

// One generated value: what goes into the source and what the backup holds.
struct Generated {
  // Both kinds start as null, so an untouched Generated means NULL in the source and NULL in the
  // backup.
  Value::Kind kind = Value::Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string text;
  DateTime date_time;
  Cell cell;

  // Text and bytes share the `text` member. A kNull kind binds NULL even where the cell expects a
  // default or a GUID.
  Value AsValue() const {
    switch (kind) {
      case Value::Kind::kInteger: return Value::Integer(integer);
      case Value::Kind::kFloat: return Value::Float(real);
      case Value::Kind::kText: return Value::Text(text);
      case Value::Kind::kBytes: return Value::Bytes(text);
      case Value::Kind::kDateTime: return Value::Date(date_time);
      default: return Value::Null();
    }
  }
};

Generated Integer(int64_t v) {
  Generated g;
  g.kind = Value::Kind::kInteger;
  g.integer = v;
  g.cell = {Cell::Kind::kInteger, v, 0, ""};
  return g;
}

Generated Text(std::string v) {
  Generated g;
  g.kind = Value::Kind::kText;
  g.text = v;
  g.cell = {Cell::Kind::kText, 0, 0, std::move(v)};
  return g;
}

// The value of column `index` in the row `id` of `table`; kNull for the
// NULL row's nullable columns.
Generated GenerateValue(const std::string& table, const DeclaredColumn& column, int index,
                        int64_t id) {
  Generated g;
  // Comes before the other rules, so the key always equals the row ID that ExpectedRows uses.
  if (column.name == "ID") return Integer(id);
  if (table == "param" && id == 999) {
    if (column.name == "ParNr") return Integer(1);
    if (column.name == "ParName") return Text("DB-Version");
    if (column.name == "ValText") return Text(kFixtureVersion);
  }
  // Also true for param's row 999: apart from the columns handled above, it is filled like row
  // 1001.
  bool null_row = id != 1000;
  if (null_row && !column.not_null) {
    if (column.name == "IDGUID") {
      // No fixed text can be expected here. Cell's == does not match this kind with a text cell,
      // so a comparison has to treat it separately.
      g.cell.kind = Cell::Kind::kAnyGuid;
    } else if (column.default_value) {
      g.cell = {Cell::Kind::kInteger, *column.default_value, 0, ""};
    }
    return g;
  }
  if (column.name == "IDGUID") {
    char buffer[40];
    // For adr and ID 1000 the first group ends in 3 * 31 + 'a' = 190 = 00BE and the last is
    // 0000000003E8. Tables with equally long names and the same first letter share their GUIDs.
    // The 38 characters and the terminator fit the buffer.
    std::snprintf(buffer, sizeof(buffer), "{0000%04X-ABCD-4EF0-8123-%012llX}",
                  static_cast<unsigned>(table.size() * 31 + table[0]),
                  static_cast<unsigned long long>(id));
    return Text(buffer);
  }
  // Position 3 in row 1000 gives 101021. Positions are 7 apart and the row IDs differ by at most
  // 2, so no two generated integers of a table collide and a swapped column or row shows up.
  if (column.type == "INTEGER") return Integer(100000 + index * 7 + id);
  if (column.type == "DOUBLE") {
    g.kind = Value::Kind::kFloat;
    // Position 7 takes kDoubles[2], 1e-300. Cell compares reals with ==, so they must come back
    // exactly.
    g.real = kDoubles[index % 5];
    g.cell = {Cell::Kind::kReal, 0, g.real, ""};
    return g;
  }
  if (column.type == "VARCHAR") {
    // The characters of two, three and four UTF-8 bytes stand near the front so that they survive
    // the cut. Length 10 for a column "Name" of adr gives "1000Ä€😀Nam".
    return Text(FirstCodePoints(std::to_string(id) + "Ä€😀" + column.name + "-" + table,
                                column.length));
  }
  if (column.type == "TEXT") return Text("Grüße\nzweite Zeile 😀 " + table + "." + column.name);
  if (column.type == "JSON") return Text("{\"k\": \"ü😀\", \"n\": " + std::to_string(index) + "}");
  if (column.type == "BLOB") {
    size_t size = table == "foto" ? 3 * 1024 * 1024 : 300;
    std::string bytes(size, '\0');
    // The pattern stays within 0 to 250, so the 0xff set below occurs just once. That byte is
    // never valid in UTF-8, and the leading zero would end a C string.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + index) % 251);
    bytes[0] = '\0';
    bytes[1] = '\xff';
    g.kind = Value::Kind::kBytes;
    g.text = bytes;
    g.cell = {Cell::Kind::kBlob, 0, 0, std::move(bytes)};
    return g;
  }
  if (column.type == "DATE") {
    g.kind = Value::Kind::kDateTime;
    // The remainder keeps the day between 1 and 28: position 30 gives 2024-03-03.
    g.date_time = DateTime{2024, 3, 1 + index % 28, 0, 0, 0, 0};
    g.cell = {Cell::Kind::kText, 0, 0, "2024-03-" + TwoDigits(1 + index % 28)};
    return g;
  }
  if (column.type == "DATETIME") {
    g.kind = Value::Kind::kDateTime;
    // Position 61 gives second 1, expected as "2025-12-31 23:59:01.345". TwoDigits supplies the
    // leading zero.
    g.date_time = DateTime{2025, 12, 31, 23, 59, index % 60, 345};
    g.cell = {Cell::Kind::kText, 0, 0, "2025-12-31 23:59:" + TwoDigits(index % 60) + ".345"};
    return g;
  }
  // A new type in the schema needs a branch here as well as in each dialect's type function; those
  // pass an unknown type through unchanged.
  throw Error("TestError", "no generator for type " + column.type);
}

// Shared by the writer and the expectation, so a row added here appears in both.
std::vector<int64_t> RowIds(const std::string& table) {
  if (table == "param") return {999, 1000, 1001};
  return {1000, 1001};
}

std::string PgType(const DeclaredColumn& c) {
  if (c.type == "INTEGER") return "integer";
  if (c.type == "DOUBLE") return "double precision";
  if (c.type == "VARCHAR") return "varchar(" + std::to_string(c.length) + ")";
  if (c.type == "TEXT") return "text";
  if (c.type == "JSON") return "json";
  if (c.type == "BLOB") return "bytea";
  if (c.type == "DATE") return "date";
  // Three fractional digits are needed to keep the 345 milliseconds of the generated date-times.
  if (c.type == "DATETIME") return "timestamp(3)";
  return c.type;
}

std::string MariadbType(const DeclaredColumn& c) {
  if (c.type == "INTEGER") return "INT";
  if (c.type == "DOUBLE") return "DOUBLE";
  if (c.type == "VARCHAR") return "VARCHAR(" + std::to_string(c.length) + ")";
  // MariaDB's own JSON type is an alias for LONGTEXT.
  if (c.type == "TEXT" || c.type == "JSON") return "LONGTEXT";
  if (c.type == "BLOB") return "LONGBLOB";
  if (c.type == "DATE") return "DATE";
  if (c.type == "DATETIME") return "DATETIME(3)";
  return c.type;
}

std::string FirebirdType(const DeclaredColumn& c) {
  if (c.type == "INTEGER") return "INTEGER";
  if (c.type == "DOUBLE") return "DOUBLE PRECISION";
  // With UTF8 as the character set the length counts characters, which matches the cut by code
  // points.
  if (c.type == "VARCHAR") return "VARCHAR(" + std::to_string(c.length) + ") CHARACTER SET UTF8";
  if (c.type == "TEXT" || c.type == "JSON") return "BLOB SUB_TYPE TEXT CHARACTER SET UTF8";
  if (c.type == "BLOB") return "BLOB SUB_TYPE BINARY";
  if (c.type == "DATE") return "DATE";
  if (c.type == "DATETIME") return "TIMESTAMP";
  return c.type;
}

std::string MssqlType(const DeclaredColumn& c) {
  if (c.type == "INTEGER") return "int";
  if (c.type == "DOUBLE") return "float";
  // nvarchar(n) counts UTF-16 code units: the one character outside the
  // BMP of a generated text takes two.
  if (c.type == "VARCHAR") return "nvarchar(" + std::to_string(c.length + 1) + ")";
  if (c.type == "TEXT" || c.type == "JSON") return "nvarchar(max)";
  if (c.type == "BLOB") return "varbinary(max)";
  if (c.type == "DATE") return "date";
  if (c.type == "DATETIME") return "datetime2(3)";
  return c.type;
}

std::string MssqlQuote(const std::string&, const std::string& id) { return "[" + id + "]"; }

std::string MssqlIdentityInsert(const std::string& quoted_table, bool on) {
  // SQL Server allows this setting for one table at a time in a session, so it must be switched
  // off before the next table's turn.
  return "SET IDENTITY_INSERT " + quoted_table + (on ? " ON" : " OFF");
}

// Quoted names keep their case on the server, so the change of case has to happen here.
std::string PgQuote(const std::string&, const std::string& id) { return "\"" + Lower(id) + "\""; }
std::string FirebirdQuote(const std::string&, const std::string& id) {
  return "\"" + Upper(id) + "\"";
}
// One MariaDB table gets its column names in upper case.
std::string MariadbQuote(const std::string& table, const std::string& id) {
  return "`" + (table == "kiste" ? Upper(id) : id) + "`";
}

// Not part of any definition, so neither DeclaredColumns nor ExpectedRows knows it.
const char kExtraColumn[] = "ExtraSpalte";

}  // namespace

std::vector<DeclaredColumn> DeclaredColumns(const std::string& table) {
  const TableDefinition* definition = FindTableDefinition(table);
  if (definition == nullptr) throw Error("TestError", "no table " + table);
  std::vector<DeclaredColumn> columns;
  // The first and last lines declare no column: of five lines, 1 to 3 are parsed. Writing i + 1
  // avoids an unsigned underflow for an empty definition.
  for (size_t i = 1; i + 1 < definition->lines.size(); ++i) {
    columns.push_back(ParseLine(definition->lines[i]));
  }
  return columns;
}

std::string Describe(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kNull: return "NULL";
    case Cell::Kind::kInteger: return "integer " + std::to_string(cell.integer);
    case Cell::Kind::kReal: {
      char buffer[40];
      // 17 significant digits tell any two different doubles apart; 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(buffer, sizeof(buffer), "real %.17g", cell.real);
      return buffer;
    }
    case Cell::Kind::kText: return "text '" + cell.text + "'";
    // Gives the size alone, so two unequal blobs of the same length read alike in a failure
    // message.
    case Cell::Kind::kBlob: return "blob of " + std::to_string(cell.text.size()) + " bytes";
    case Cell::Kind::kAnyGuid: return "a new GUID";
  }
  return "?";
}

const SourceDialect& PostgresqlDialect() {
  // BY DEFAULT, unlike ALWAYS, accepts IDs given by an INSERT, so no explicit_ids function is
  // needed.
  static const SourceDialect dialect{"PostgreSQL", dkPostgreSQL, PgType, PgQuote, "",
                                     " GENERATED BY DEFAULT AS IDENTITY", nullptr};
  return dialect;
}
const SourceDialect& MariadbDialect() {
  static const SourceDialect dialect{"MariaDB", dkMySQL, MariadbType, MariadbQuote,
                                     " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
                                     " AUTO_INCREMENT", nullptr};
  return dialect;
}
const SourceDialect& FirebirdDialect() {
  static const SourceDialect dialect{"Firebird", dkFirebird, FirebirdType, FirebirdQuote, "",
                                     " GENERATED BY DEFAULT AS IDENTITY", nullptr};
  return dialect;
}

const SourceDialect& MssqlDialect() {
  static const SourceDialect dialect{"MsSQL", dkMsSQL, MssqlType, MssqlQuote, "",
                                     " IDENTITY(1,1)", MssqlIdentityInsert};
  return dialect;
}

void ExecuteAll(Session& session, const std::vector<std::string>& statements) {
  // An error that throws leaves the remaining statements unrun, while the earlier ones have
  // already been executed.
  for (const std::string& sql : statements) session.ExecuteDirect(sql);
}

std::string QuotedTableName(const SourceDialect& dialect, const std::string& table) {
  if (dialect.kind == dkFirebird) return "\"" + Upper(table) + "\"";
  // Unlike PgQuote, this keeps the table name's case as given.
  if (dialect.kind == dkPostgreSQL) return "\"" + table + "\"";
  if (dialect.kind == dkMsSQL) return "[" + table + "]";
  return "`" + table + "`";
}

std::string ColumnDefinitions(const SourceDialect& dialect, const std::string& table,
                              const std::vector<DeclaredColumn>& columns) {
  std::string definitions;
  for (size_t i = 0; i < columns.size(); ++i) {
    const DeclaredColumn& c = columns[i];
    // A MariaDB key comes out as "`ID` INT AUTO_INCREMENT PRIMARY KEY". DEFAULT has to precede NOT
    // NULL for Firebird, and a key needs no NOT NULL because PRIMARY KEY implies it.
    definitions += (i ? ", " : "") + dialect.quote(table, c.name) + " " + dialect.column_type(c);
    if (c.primary_key) definitions += dialect.identity;
    if (c.default_value) definitions += " DEFAULT " + std::to_string(*c.default_value);
    if (c.not_null && !c.primary_key) definitions += " NOT NULL";
    if (c.primary_key) definitions += " PRIMARY KEY";
  }
  return definitions;
}

void BuildSourceDatabase(Session& session, const SourceDialect& dialect, bool with_mp3) {
  for (const TableDefinition& definition : TableDefinitions()) {
    const std::string table = definition.name;
    if (table == "mp3" && !with_mp3) continue;
    const std::string quoted_table = QuotedTableName(dialect, table);
    std::vector<DeclaredColumn> columns = DeclaredColumns(table);
    std::string ddl =
        "CREATE TABLE " + quoted_table + " (" + ColumnDefinitions(dialect, table, columns);
    if (table == "adr") ddl += std::string(", ") + dialect.quote(table, kExtraColumn) + " VARCHAR(20)";
    ddl += ")" + dialect.create_suffix;
    session.ExecuteDirect(ddl);

    std::string insert = "INSERT INTO " + quoted_table + " (";
    std::string values;
    std::vector<std::string> names;
    for (size_t i = 0; i < columns.size(); ++i) {
      insert += (i ? ", " : "") + dialect.quote(table, columns[i].name);
      // The names p0, p1 and so on stand in the order of the bind positions, and Placeholder gets
      // both the position and the name.
      names.push_back("p" + std::to_string(i));
      values += (i ? ", " : "") + session.Placeholder(static_cast<int>(i), names.back());
    }
    if (table == "adr") {
      insert += std::string(", ") + dialect.quote(table, kExtraColumn);
      names.push_back("extra");
      // The extra column comes last, so its position is columns.size() and the declared columns
      // keep theirs.
      values += ", " + session.Placeholder(static_cast<int>(columns.size()), "extra");
    }
    insert += ") VALUES (" + values + ")";
    std::unique_ptr<Statement> statement = session.Prepare(insert, names);
    if (dialect.explicit_ids) session.ExecuteDirect(dialect.explicit_ids(quoted_table, true));
    for (int64_t id : RowIds(table)) {
      for (size_t i = 0; i < columns.size(); ++i) {
        Generated g = GenerateValue(table, columns[i], static_cast<int>(i), id);
        // Every position is bound again for each row, NULLs included, so nothing from the previous
        // row remains in the reused statement.
        statement->Bind(static_cast<int>(i), g.AsValue());
      }
      if (table == "adr") statement->Bind(static_cast<int>(columns.size()), Value::Text("nicht im Backup"));
      statement->Execute();
    }
    if (dialect.explicit_ids) session.ExecuteDirect(dialect.explicit_ids(quoted_table, false));
  }
}

std::vector<std::pair<int64_t, std::vector<Cell>>> ExpectedRows(const std::string& table) {
  std::vector<std::pair<int64_t, std::vector<Cell>>> rows;
  std::vector<DeclaredColumn> columns = DeclaredColumns(table);
  for (int64_t id : RowIds(table)) {
    std::vector<Cell> cells;
    for (size_t i = 0; i < columns.size(); ++i) {
      // The position must be the one BuildSourceDatabase passes, or the numbers, dates and blobs
      // would differ from what was written.
      cells.push_back(GenerateValue(table, columns[i], static_cast<int>(i), id).cell);
    }
    rows.emplace_back(id, std::move(cells));
  }
  return rows;
}

}  // namespace brixa::testing
