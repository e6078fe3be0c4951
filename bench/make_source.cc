// Prints the SQL that builds a large application database on a server: the
// whole schema in the server's dialect (the same DDL the end-to-end tests
// use), the version record, and rows generated on the server itself
// (generate_series on PostgreSQL, the Sequence engine on MariaDB), spread
// over the tables the way an inventory grows, with a few thousand BLOBs of
// 10 to 500 KB in "foto".
//
//   make_source postgresql|mariadb ROWS  > source.sql
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "schema/table_definitions.h"
#include "tests/support/source_fixture.h"

namespace brixa::bench {
namespace {

using testing::DeclaredColumn;
using testing::SourceDialect;

// Share of the rows (per mille) for the tables that grow with use; every
// other table gets an equal part of what is left.
const std::map<std::string, int> kShares = {
    {"bauteilbewegung", 300}, {"historie", 250}, {"bestellen", 150},
    {"bauteilkiste", 120},    {"projektpos", 100}, {"bauteil", 30},
};

// Rows of "param" besides the version record; its ParNr stay clear of the
// numbers the program uses.
constexpr long kParamRows = 50;

// The server-side expressions of one dialect over the row number `g`.
struct Generator {
  bool postgresql;
  std::string g;  // the row number's name in the SELECT

  std::string Text(const std::string& prefix, int width) const {
    const std::string body = "'" + prefix + " Widerstand 10kΩ 1% 0603 SMD Lager Regal Fach '";
    if (postgresql) return "left(" + g + "::text || " + body + ", " + std::to_string(width) + ")";
    return "LEFT(CONCAT(" + g + ", " + body + "), " + std::to_string(width) + ")";
  }
  std::string Every(int n, const std::string& value) const {
    return "CASE WHEN " + g + " % " + std::to_string(n) + " = 0 THEN " + value + " END";
  }
  std::string Guid(int salt) const {
    if (postgresql) {
      return "'{' || lpad(to_hex(" + g + "), 8, '0') || '-ABCD-4EF0-8123-' || lpad(to_hex(" + g +
             " * 7 + " + std::to_string(salt) + "), 12, '0') || '}'";
    }
    return "CONCAT('{', LPAD(HEX(" + g + "), 8, '0'), '-ABCD-4EF0-8123-', LPAD(HEX(" + g +
           " * 7 + " + std::to_string(salt) + "), 12, '0'), '}')";
  }
  std::string Date(int index) const {
    if (postgresql) return "date '2015-01-01' + ((" + g + " + " + std::to_string(index) + ") % 4000)::int";
    return "DATE_ADD('2015-01-01', INTERVAL (" + g + " + " + std::to_string(index) + ") % 4000 DAY)";
  }
  std::string DateTime() const {
    if (postgresql) return "timestamp '2015-01-01 08:00:00' + " + g + " * interval '97 seconds'";
    return "TIMESTAMPADD(SECOND, " + g + " * 97, '2015-01-01 08:00:00')";
  }
  // A byte string of 10 to 500 KB cut from the random pool table.
  std::string Blob() const {
    std::string size = "(10240 + (" + g + " * 7919) % 501760)";
    std::string offset = "(1 + (" + g + " * 104729) % 524288)";
    if (postgresql) return "(SELECT substring(b FROM " + offset + " FOR " + size + ") FROM bench_pool)";
    return "(SELECT SUBSTRING(b, " + offset + ", " + size + ") FROM bench_pool)";
  }
};

std::string Expression(const Generator& gen, const std::string& table, const DeclaredColumn& c,
                       int index) {
  if (c.name == "ID") return gen.g;
  if (c.name == "IDGUID") return gen.Guid(index + static_cast<int>(table.size()));
  if (table == "param" && c.name == "ParNr") return "1000 + " + gen.g;
  if (c.type == "INTEGER") {
    return "(" + gen.g + " * " + std::to_string(31 + index) + ") % " +
           std::to_string(c.name.find("_ID") != std::string::npos ? 100000 : 1000);
  }
  if (c.type == "DOUBLE") return "(" + gen.g + " % 100000) * 0.25 + " + std::to_string(index);
  if (c.type == "VARCHAR") {
    int width = c.length <= 20 ? c.length : c.length <= 60 ? c.length * 2 / 3 : 48;
    return gen.Text(c.name, width);
  }
  if (c.type == "TEXT") {
    std::string memo = gen.postgresql ? "repeat('Bemerkung zur Lieferung, Preis geprüft. ', 6)"
                                      : "REPEAT('Bemerkung zur Lieferung, Preis geprüft. ', 6)";
    return c.not_null ? memo : gen.Every(5, memo);
  }
  if (c.type == "JSON") {
    std::string json = gen.postgresql ? "('{\"n\": ' || " + gen.g + " || ', \"typ\": \"SMD\"}')::json"
                                      : "CONCAT('{\"n\": ', " + gen.g + ", ', \"typ\": \"SMD\"}')";
    return c.not_null ? json : gen.Every(10, json);
  }
  if (c.type == "BLOB") return gen.Blob();
  if (c.type == "DATE") return gen.Date(index);
  if (c.type == "DATETIME") return gen.DateTime();
  std::fprintf(stderr, "make_source: no generator for type %s\n", c.type.c_str());
  std::exit(1);
}

void PrintTable(const SourceDialect& dialect, const std::string& table, long rows) {
  const bool postgresql = dialect.kind == dkPostgreSQL;
  const std::vector<DeclaredColumn> columns = testing::DeclaredColumns(table);
  const std::string quoted = testing::QuotedTableName(dialect, table);

  std::string names;
  for (size_t i = 0; i < columns.size(); ++i) {
    names += (i ? ", " : "") + dialect.quote(table, columns[i].name);
  }
  std::printf("CREATE TABLE %s (%s)%s;\n", quoted.c_str(),
              testing::ColumnDefinitions(dialect, table, columns).c_str(),
              dialect.create_suffix.c_str());

  if (table == "param") {
    std::printf("INSERT INTO %s (%s, %s, %s) VALUES (1, 'DB-Version', '%s');\n", quoted.c_str(),
                dialect.quote(table, "ParNr").c_str(), dialect.quote(table, "ParName").c_str(),
                dialect.quote(table, "ValText").c_str(), testing::kFixtureVersion);
  }
  if (rows <= 0) return;

  // Inserted in slices so that no single statement grows too large.
  const long slice = table == "foto" ? 200 : 200000;
  for (long first = 1; first <= rows; first += slice) {
    const long last = std::min(rows, first + slice - 1);
    // The version record holds ID 1 of "param".
    const long offset = table == "param" ? 1 : 0;
    Generator gen{postgresql, postgresql ? "g" : "seq"};
    std::string select;
    for (size_t i = 0; i < columns.size(); ++i) {
      select += (i ? ", " : "") + Expression(gen, table, columns[i], static_cast<int>(i));
    }
    const long from = first + offset, to = last + offset;
    if (postgresql) {
      std::printf("INSERT INTO %s (%s) SELECT %s FROM generate_series(%ld, %ld) AS g;\n",
                  quoted.c_str(), names.c_str(), select.c_str(), from, to);
    } else {
      std::printf("INSERT INTO %s (%s) SELECT %s FROM seq_%ld_to_%ld;\n", quoted.c_str(),
                  names.c_str(), select.c_str(), from, to);
    }
  }
  // The key's identity continues after the generated rows, as the
  // program's status record takes the next one.
  if (postgresql) {
    std::printf("SELECT setval(pg_get_serial_sequence('%s', 'id'), (SELECT max(\"id\") FROM %s));\n",
                quoted.c_str(), quoted.c_str());
  }
}

// A pool of 1 MB of random-looking bytes that the BLOBs are cut from, so
// that they do not compress.
void PrintPool(bool postgresql) {
  if (postgresql) {
    std::printf(
        "CREATE TEMPORARY TABLE bench_pool AS SELECT decode(string_agg(md5(i::text), '' ORDER BY i), "
        "'hex') AS b FROM generate_series(1, 65536) AS i;\n");
  } else {
    std::printf(
        "SET SESSION group_concat_max_len = 4194304;\n"
        "CREATE TEMPORARY TABLE bench_pool AS SELECT UNHEX(GROUP_CONCAT(MD5(seq) ORDER BY seq "
        "SEPARATOR '')) AS b FROM seq_1_to_65536;\n");
  }
}

int Main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_source postgresql|mariadb ROWS\n");
    return 2;
  }
  const std::string server = argv[1];
  const long total = std::atol(argv[2]);
  if ((server != "postgresql" && server != "mariadb") || total < 1000) {
    std::fprintf(stderr, "make_source: unknown server or fewer than 1000 rows\n");
    return 2;
  }
  const SourceDialect& dialect =
      server == "postgresql" ? testing::PostgresqlDialect() : testing::MariadbDialect();

  // "mp3" is optional in the application and left out here.
  std::vector<std::string> others;
  int shared = 0;
  for (const TableDefinition& definition : TableDefinitions()) {
    const std::string name = definition.name;
    if (name == "mp3" || name == "param" || name == "foto") continue;
    if (kShares.count(name)) {
      shared += kShares.at(name);
    } else {
      others.push_back(name);
    }
  }
  const long blobs = std::max(10L, total / 1000);
  const long rest = total * (1000 - shared) / 1000 - blobs - kParamRows;
  const long each = std::max(1L, rest / static_cast<long>(others.size()));

  std::printf("%s", dialect.kind == dkPostgreSQL ? "SET client_min_messages = warning;\n"
                                                : "SET SESSION sql_mode = '';\n");
  PrintPool(dialect.kind == dkPostgreSQL);
  for (const TableDefinition& definition : TableDefinitions()) {
    const std::string name = definition.name;
    if (name == "mp3") continue;
    long rows = each;
    if (kShares.count(name)) rows = total * kShares.at(name) / 1000;
    if (name == "foto") rows = blobs;
    if (name == "param") rows = kParamRows;
    PrintTable(dialect, name, rows);
  }
  if (dialect.kind == dkPostgreSQL) std::printf("VACUUM ANALYZE;\n");
  return 0;
}

}  // namespace
}  // namespace brixa::bench

int main(int argc, char** argv) { return brixa::bench::Main(argc, argv); }
