// Prints the SQL that builds a large application database on a server: the
// whole schema in the server's dialect (the same DDL the end-to-end tests
// use), the version record, and rows generated on the server itself
// (generate_series on PostgreSQL, the Sequence engine on MariaDB, a PSQL
// loop in EXECUTE BLOCK on Firebird). Two profiles:
//   blobs  rows spread over the tables the way an inventory grows, nullable
//          texts mostly empty, and one BLOB of 10 to 500 KB in "foto" per
//          1,000 rows: the time goes into moving bytes;
//   rows   narrow rows, 45 % of them in "bauteilbewegung", 20 % in
//          "historie", 10 % each in "bestellen", "bauteilkiste" and
//          "projektpos", 2 % each in "bauteil" and "bauteilvariante", 1 % in
//          "adr", every column filled with a short value of its type, 10 rows
//          in each other table and 3 pictures of 40 to 56 KB in "foto" per
//          4,000 rows: the time goes into handling values one by one;
//   large  the BLOB-heavy profile, and then values of the size of scanned
//          data sheets and manuals in its first rows: a picture of 150 MiB
//          and a text of 60 MiB on PostgreSQL, a picture of 100 MiB on
//          MariaDB and Firebird (the MariaDB server's max_allowed_packet
//          must allow it): memory, not time, is what is measured.
// BLOBs are cut from a pool of random bytes, so that they do not compress.
//
//   make_source postgresql|mariadb|firebird blobs|rows|large ROWS  > source.sql
//
// The Firebird script is for isql-fb, to run on a connection that is already
// open with the UTF8 character set.
#include <algorithm>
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

enum class Server { kPostgreSQL, kMariaDB, kFirebird };
enum class Profile { kBlobs, kRows };

// Share of the rows (per mille) for the tables that grow with use. In the
// BLOB-heavy profile every other table gets an equal part of what is left.
const std::map<std::string, int> kBlobShares = {
    {"bauteilbewegung", 300}, {"historie", 250}, {"bestellen", 150},
    {"bauteilkiste", 120},    {"projektpos", 100}, {"bauteil", 30},
};
const std::map<std::string, int> kRowShares = {
    {"bauteilbewegung", 450}, {"historie", 200},      {"bestellen", 100},
    {"bauteilkiste", 100},    {"projektpos", 100},    {"bauteil", 20},
    {"bauteilvariante", 20},  {"adr", 10},
};

// Rows of "param" besides the version record; its ParNr stay clear of the
// numbers the program uses.
constexpr long kParamRows = 50;
// Rows of each table without a share in the row-heavy profile.
constexpr long kOtherRows = 10;
// Longest text of a VARCHAR column in the row-heavy profile.
constexpr int kShortText = 16;

// The server-side expressions of one dialect and profile over the row
// number `g`.
struct Generator {
  Server server;
  Profile profile;
  std::string g;  // the row number as the expressions name it

  bool postgresql() const { return server == Server::kPostgreSQL; }
  bool firebird() const { return server == Server::kFirebird; }

  std::string Mod(const std::string& value, long n) const {
    if (firebird()) return "MOD(" + value + ", " + std::to_string(n) + ")";
    return "(" + value + ") % " + std::to_string(n);
  }
  // `first` + `value`, as one text.
  std::string Concat(const std::string& first, const std::string& value) const {
    if (server == Server::kMariaDB) return "CONCAT(" + first + ", " + value + ")";
    return first + " || " + value;
  }
  std::string Text(const std::string& prefix, int width) const {
    const std::string body = "'" + prefix + " Widerstand 10kΩ 1% 0603 SMD Lager Regal Fach '";
    if (postgresql()) return "left(" + g + "::text || " + body + ", " + std::to_string(width) + ")";
    if (firebird()) return "LEFT(" + g + " || " + body + ", " + std::to_string(width) + ")";
    return "LEFT(CONCAT(" + g + ", " + body + "), " + std::to_string(width) + ")";
  }
  std::string Every(int n, const std::string& value) const {
    if (firebird()) return "CASE WHEN " + Mod(g, n) + " = 0 THEN " + value + " END";
    return "CASE WHEN " + g + " % " + std::to_string(n) + " = 0 THEN " + value + " END";
  }
  std::string Guid(int salt) const {
    if (postgresql()) {
      return "'{' || lpad(to_hex(" + g + "), 8, '0') || '-ABCD-4EF0-8123-' || lpad(to_hex(" + g +
             " * 7 + " + std::to_string(salt) + "), 12, '0') || '}'";
    }
    if (firebird()) {
      // Firebird 3 has no hexadecimal form of a number; decimal digits are
      // hexadecimal digits too.
      return "'{' || LPAD(CAST(" + g + " AS VARCHAR(20)), 8, '0') || '-ABCD-4EF0-8123-' || "
             "LPAD(CAST(" + g + " * 7 + " + std::to_string(salt) + " AS VARCHAR(20)), 12, '0') || '}'";
    }
    return "CONCAT('{', LPAD(HEX(" + g + "), 8, '0'), '-ABCD-4EF0-8123-', LPAD(HEX(" + g +
           " * 7 + " + std::to_string(salt) + "), 12, '0'), '}')";
  }
  std::string Date(int index) const {
    if (postgresql()) return "date '2015-01-01' + ((" + g + " + " + std::to_string(index) + ") % 4000)::int";
    if (firebird()) {
      return "DATEADD(DAY, " + Mod(g + " + " + std::to_string(index), 4000) + ", DATE '2015-01-01')";
    }
    return "DATE_ADD('2015-01-01', INTERVAL (" + g + " + " + std::to_string(index) + ") % 4000 DAY)";
  }
  std::string DateTime() const {
    if (postgresql()) return "timestamp '2015-01-01 08:00:00' + " + g + " * interval '97 seconds'";
    if (firebird()) return "DATEADD(SECOND, " + g + " * 97, TIMESTAMP '2015-01-01 08:00:00')";
    return "TIMESTAMPADD(SECOND, " + g + " * 97, '2015-01-01 08:00:00')";
  }
  // A byte string cut from the random pool of 1 MB: 10 to 500 KB in the
  // BLOB-heavy profile, 40 to 56 KB (a small picture) in the row-heavy one.
  std::string Blob() const {
    const std::string size = profile == Profile::kBlobs ? "(10240 + " + Mod(g + " * 7919", 501760) + ")"
                                                        : "(40960 + " + Mod(g + " * 7919", 16384) + ")";
    const std::string offset = "(1 + " + Mod(g + " * 104729", 524288) + ")";
    if (postgresql()) return "(SELECT substring(b FROM " + offset + " FOR " + size + ") FROM bench_pool)";
    if (firebird()) return "SUBSTRING(:pool FROM " + offset + " FOR " + size + ")";
    return "(SELECT SUBSTRING(b, " + offset + ", " + size + ") FROM bench_pool)";
  }
};

std::string Expression(const Generator& gen, const std::string& table, const DeclaredColumn& c,
                       int index) {
  const bool rows = gen.profile == Profile::kRows;
  if (c.name == "ID") return gen.g;
  if (c.name == "IDGUID") return gen.Guid(index + static_cast<int>(table.size()));
  if (table == "param" && c.name == "ParNr") return "1000 + " + gen.g;
  if (table == "foto" && c.name == "BildTyp" && rows) return "'jpg'";
  if (c.type == "INTEGER") {
    const long range = c.name.find("_ID") != std::string::npos ? 100000 : 1000;
    return gen.Mod(gen.g + " * " + std::to_string(31 + index), range);
  }
  if (c.type == "DOUBLE") {
    if (gen.firebird()) return gen.Mod(gen.g, 100000) + " * 0.25 + " + std::to_string(index);
    return "(" + gen.g + " % 100000) * 0.25 + " + std::to_string(index);
  }
  if (c.type == "VARCHAR") {
    // The row number leads, so that columns of unique indexes stay unique.
    int width = c.length <= 20 ? c.length : c.length <= 60 ? c.length * 2 / 3 : 48;
    if (rows) width = std::min(c.length, kShortText);
    return gen.Text(c.name, width);
  }
  if (c.type == "TEXT") {
    if (rows) return gen.Concat("'Lieferung geprüft '", gen.g);
    std::string memo;
    if (gen.firebird()) {
      std::string sentence = "Bemerkung zur Lieferung, Preis geprüft. ";
      std::string text;
      for (int i = 0; i < 6; ++i) text += sentence;
      memo = "'" + text + "'";
    } else {
      memo = gen.postgresql() ? "repeat('Bemerkung zur Lieferung, Preis geprüft. ', 6)"
                              : "REPEAT('Bemerkung zur Lieferung, Preis geprüft. ', 6)";
    }
    return c.not_null ? memo : gen.Every(5, memo);
  }
  if (c.type == "JSON") {
    std::string json = gen.postgresql() ? "('{\"n\": ' || " + gen.g + " || ', \"typ\": \"SMD\"}')::json"
                       : gen.firebird() ? "'{\"n\": ' || " + gen.g + " || ', \"typ\": \"SMD\"}'"
                                        : "CONCAT('{\"n\": ', " + gen.g + ", ', \"typ\": \"SMD\"}')";
    return c.not_null || rows ? json : gen.Every(10, json);
  }
  if (c.type == "BLOB") return gen.Blob();
  if (c.type == "DATE") return gen.Date(index);
  if (c.type == "DATETIME") return gen.DateTime();
  std::fprintf(stderr, "make_source: no generator for type %s\n", c.type.c_str());
  std::exit(1);
}

// Firebird: one EXECUTE BLOCK inserts rows `from` to `to` in a loop; a
// table with a BLOB column first builds the pool of 1 MB of random bytes
// (GEN_UUID gives 16 random bytes; a VARCHAR holds at most 32 KB).
void PrintFirebirdSlice(const std::string& insert, bool pool, long from, long to) {
  std::printf("SET TERM ^ ;\nEXECUTE BLOCK AS\n  DECLARE g BIGINT = %ld;\n", from);
  if (pool) {
    std::printf(
        "  DECLARE pool BLOB SUB_TYPE BINARY;\n"
        "  DECLARE chunk VARCHAR(32000) CHARACTER SET OCTETS;\n"
        "  DECLARE i INTEGER = 0;\n"
        "BEGIN\n"
        "  pool = CAST('' AS BLOB SUB_TYPE BINARY);\n"
        "  WHILE (i < 32) DO BEGIN\n"
        "    chunk = '';\n"
        "    WHILE (OCTET_LENGTH(chunk) < 32000) DO chunk = chunk || GEN_UUID();\n"
        "    pool = pool || chunk;\n"
        "    i = i + 1;\n"
        "  END\n");
  } else {
    std::printf("BEGIN\n");
  }
  std::printf("  WHILE (g <= %ld) DO BEGIN\n    %s;\n    g = g + 1;\n  END\nEND^\nSET TERM ; ^\n"
              "COMMIT;\n",
              to, insert.c_str());
}

void PrintTable(const SourceDialect& dialect, Server server, Profile profile,
                const std::string& table, long rows) {
  const std::vector<DeclaredColumn> columns = testing::DeclaredColumns(table);
  const std::string quoted = testing::QuotedTableName(dialect, table);
  const bool firebird = server == Server::kFirebird;

  std::string names;
  bool has_blob = false;
  for (size_t i = 0; i < columns.size(); ++i) {
    names += (i ? ", " : "") + dialect.quote(table, columns[i].name);
    has_blob = has_blob || columns[i].type == "BLOB";
  }
  std::printf("CREATE TABLE %s (%s)%s;\n", quoted.c_str(),
              testing::ColumnDefinitions(dialect, table, columns).c_str(),
              dialect.create_suffix.c_str());
  if (firebird) std::printf("COMMIT;\n");

  if (table == "param") {
    std::printf("INSERT INTO %s (%s, %s, %s) VALUES (1, 'DB-Version', '%s');\n", quoted.c_str(),
                dialect.quote(table, "ParNr").c_str(), dialect.quote(table, "ParName").c_str(),
                dialect.quote(table, "ValText").c_str(), testing::kFixtureVersion);
  }
  if (rows <= 0) return;

  // Inserted in slices so that no single statement grows too large.
  const long slice = table == "foto" ? 200 : 200000;
  // The version record holds ID 1 of "param".
  const long offset = table == "param" ? 1 : 0;
  const char* row_number = firebird ? ":g" : server == Server::kPostgreSQL ? "g" : "seq";
  const Generator gen{server, profile, row_number};
  std::string select;
  for (size_t i = 0; i < columns.size(); ++i) {
    select += (i ? ", " : "") + Expression(gen, table, columns[i], static_cast<int>(i));
  }
  for (long first = 1; first <= rows; first += slice) {
    const long last = std::min(rows, first + slice - 1);
    const long from = first + offset, to = last + offset;
    if (server == Server::kPostgreSQL) {
      std::printf("INSERT INTO %s (%s) SELECT %s FROM generate_series(%ld, %ld) AS g;\n",
                  quoted.c_str(), names.c_str(), select.c_str(), from, to);
    } else if (firebird) {
      PrintFirebirdSlice("INSERT INTO " + quoted + " (" + names + ") VALUES (" + select + ")",
                         has_blob, from, to);
    } else {
      std::printf("INSERT INTO %s (%s) SELECT %s FROM seq_%ld_to_%ld;\n", quoted.c_str(),
                  names.c_str(), select.c_str(), from, to);
    }
  }
  // The key's identity continues after the generated rows, as the
  // program's status record takes the next one.
  if (server == Server::kPostgreSQL) {
    std::printf("SELECT setval(pg_get_serial_sequence('%s', 'id'), (SELECT max(\"id\") FROM %s));\n",
                quoted.c_str(), quoted.c_str());
  } else if (firebird) {
    // Firebird 3 hands out the number after the one given here, later
    // versions that number itself: one more keeps both clear of the rows.
    std::printf("ALTER TABLE %s ALTER COLUMN %s RESTART WITH %ld;\nCOMMIT;\n", quoted.c_str(),
                dialect.quote(table, "ID").c_str(), rows + offset + 1);
  }
}

// A pool of 1 MB of random-looking bytes that the BLOBs are cut from, so
// that they do not compress. Firebird builds its own in each EXECUTE BLOCK.
void PrintPool(Server server) {
  if (server == Server::kPostgreSQL) {
    std::printf(
        "CREATE TEMPORARY TABLE bench_pool AS SELECT decode(string_agg(md5(i::text), '' ORDER BY i), "
        "'hex') AS b FROM generate_series(1, 65536) AS i;\n");
  } else if (server == Server::kMariaDB) {
    std::printf(
        "SET SESSION group_concat_max_len = 4194304;\n"
        "CREATE TEMPORARY TABLE bench_pool AS SELECT UNHEX(GROUP_CONCAT(MD5(seq) ORDER BY seq "
        "SEPARATOR '')) AS b FROM seq_1_to_65536;\n");
  }
}

// The large values of the "large" profile, put into rows that the
// BLOB-heavy profile made: cut from the pool of random bytes (which then
// does not compress), the text of non-ASCII sentences (so that a text
// read in pieces of characters is seen to keep its bytes).
void PrintLargeValues(Server server) {
  constexpr int kPictureMiB[] = {150, 100, 100};  // by Server
  const int picture = kPictureMiB[static_cast<int>(server)];
  if (server == Server::kPostgreSQL) {
    std::printf(
        "UPDATE foto SET bild = (SELECT string_agg(b, ''::bytea) FROM bench_pool, "
        "generate_series(1, %d)) WHERE id = 1;\n",
        picture);
    // 55 bytes a sentence: 60 MiB of them, and one more.
    std::printf(
        "UPDATE doku SET bemerkung = (SELECT string_agg('Lieferung geprüft Ω ' || md5(i::text), '') "
        "FROM generate_series(1, %d) AS i) WHERE id = 1;\n",
        60 * 1024 * 1024 / 55 + 1);
  } else if (server == Server::kMariaDB) {
    std::printf("UPDATE foto SET Bild = (SELECT REPEAT(b, %d) FROM bench_pool) WHERE ID = 1;\n",
                picture);
  } else {
    // A pool of 1,024,000 random bytes doubled step by step, added where
    // `picture` has a bit: a handful of concatenations, not one per MiB.
    std::printf(
        "SET TERM ^ ;\nEXECUTE BLOCK AS\n"
        "  DECLARE pool BLOB SUB_TYPE BINARY;\n"
        "  DECLARE big BLOB SUB_TYPE BINARY;\n"
        "  DECLARE chunk VARCHAR(32000) CHARACTER SET OCTETS;\n"
        "  DECLARE i INTEGER = 0;\n"
        "  DECLARE n INTEGER = %d;\n"
        "BEGIN\n"
        "  pool = CAST('' AS BLOB SUB_TYPE BINARY);\n"
        "  big = CAST('' AS BLOB SUB_TYPE BINARY);\n"
        "  WHILE (i < 32) DO BEGIN\n"
        "    chunk = '';\n"
        "    WHILE (OCTET_LENGTH(chunk) < 32000) DO chunk = chunk || GEN_UUID();\n"
        "    pool = pool || chunk;\n"
        "    i = i + 1;\n"
        "  END\n"
        "  WHILE (n > 0) DO BEGIN\n"
        "    IF (MOD(n, 2) = 1) THEN big = big || pool;\n"
        "    n = n / 2;\n"
        "    IF (n > 0) THEN pool = pool || pool;\n"
        "  END\n"
        "  UPDATE \"FOTO\" SET \"BILD\" = :big WHERE \"ID\" = 1;\n"
        "END^\nSET TERM ; ^\nCOMMIT;\n",
        picture);
  }
}

// Rows per table ("mp3" is optional in the application and left out).
std::map<std::string, long> RowCounts(Profile profile, long total) {
  const std::map<std::string, int>& shares = profile == Profile::kBlobs ? kBlobShares : kRowShares;
  std::vector<std::string> others;
  int shared = 0;
  for (const TableDefinition& definition : TableDefinitions()) {
    const std::string name = definition.name;
    if (name == "mp3" || name == "param" || name == "foto") continue;
    if (shares.count(name)) {
      shared += shares.at(name);
    } else {
      others.push_back(name);
    }
  }
  const long pictures =
      profile == Profile::kBlobs ? std::max(10L, total / 1000) : std::max(10L, total * 3 / 4000);
  long each = kOtherRows;
  if (profile == Profile::kBlobs) {
    const long rest = total * (1000 - shared) / 1000 - pictures - kParamRows;
    each = std::max(1L, rest / static_cast<long>(others.size()));
  }
  std::map<std::string, long> counts;
  for (const TableDefinition& definition : TableDefinitions()) {
    const std::string name = definition.name;
    if (name == "mp3") continue;
    long rows = each;
    if (shares.count(name)) rows = total * shares.at(name) / 1000;
    if (name == "foto") rows = pictures;
    if (name == "param") rows = kParamRows;
    counts[name] = rows;
  }
  return counts;
}

int Main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_source postgresql|mariadb|firebird blobs|rows|large ROWS\n");
    return 2;
  }
  const std::string name = argv[1], profile_name = argv[2];
  const long total = std::atol(argv[3]);
  const std::map<std::string, Server> servers = {{"postgresql", Server::kPostgreSQL},
                                                 {"mariadb", Server::kMariaDB},
                                                 {"firebird", Server::kFirebird}};
  const bool large = profile_name == "large";
  if (!servers.count(name) || (profile_name != "blobs" && profile_name != "rows" && !large) ||
      total < 1000) {
    std::fprintf(stderr, "make_source: unknown server or profile, or fewer than 1000 rows\n");
    return 2;
  }
  const Server server = servers.at(name);
  const Profile profile = profile_name == "rows" ? Profile::kRows : Profile::kBlobs;
  const SourceDialect& dialect = server == Server::kPostgreSQL ? testing::PostgresqlDialect()
                                 : server == Server::kMariaDB  ? testing::MariadbDialect()
                                                               : testing::FirebirdDialect();
  const std::map<std::string, long> counts = RowCounts(profile, total);

  if (server == Server::kPostgreSQL) std::printf("SET client_min_messages = warning;\n");
  if (server == Server::kMariaDB) std::printf("SET SESSION sql_mode = '';\n");
  PrintPool(server);
  for (const TableDefinition& definition : TableDefinitions()) {
    const std::string table = definition.name;
    if (table == "mp3") continue;
    PrintTable(dialect, server, profile, table, counts.at(table));
  }
  if (large) PrintLargeValues(server);
  if (server == Server::kPostgreSQL) std::printf("VACUUM ANALYZE;\n");
  if (server == Server::kFirebird) std::printf("COMMIT;\n");
  return 0;
}

}  // namespace
}  // namespace brixa::bench

int main(int argc, char** argv) { return brixa::bench::Main(argc, argv); }
