// The servers of the fidelity test (fidelity_test.cc), one context each: how
// its source tables are made in its own dialect, how each edge value enters
// them (an SQL literal, or a bound text or double for values a literal cannot
// spell exactly) and what the backup file must hold for it, storage class and
// value. Every edge value lives in a row of its own.
#ifndef BRIXA_TESTS_E2E_FIDELITY_SERVERS_H_
#define BRIXA_TESTS_E2E_FIDELITY_SERVERS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "tests/db/firebird_test_database.h"
#include "tests/db/mysql_test_util.h"
#include "tests/db/postgresql_test_database.h"
#include "tests/support/servers.h"
#include "tests/support/source_fixture.h"

namespace brixa::testing {

inline Cell NullCell() { return Cell{}; }
inline Cell IntegerCell(int64_t v) { return Cell{Cell::Kind::kInteger, v, 0, ""}; }
inline Cell RealCell(double v) { return Cell{Cell::Kind::kReal, 0, v, ""}; }
inline Cell TextCell(std::string v) { return Cell{Cell::Kind::kText, 0, 0, std::move(v)}; }
inline Cell BlobCell(std::string v) { return Cell{Cell::Kind::kBlob, 0, 0, std::move(v)}; }

// How the source receives an edge value.
enum class Given {
  kLiteral,  // `literal` is spelled into the INSERT
  kText,     // `literal` is bound as a text parameter (a NUL, say)
  kDouble,   // `literal` read by strtod is bound as a double parameter, for
             // servers whose own parsing of a literal is not exact
};

struct EdgeValue {
  int64_t id;           // the row's ID; for the column "ID" the edge value itself
  std::string column;   // the application column that holds the value
  std::string literal;  // the SQL literal, or what is bound (see `given`)
  Cell expected;        // what the backup holds
  Given given = Given::kLiteral;
};

// A source table made again: its CREATE TABLE, one row per edge value, and
// the lines that the program prints with -v after the table's rows.
struct SourceTable {
  std::string name;
  std::string create;
  std::vector<EdgeValue> edges;
  std::vector<std::string> warnings = {};
};

// What a test makes in the source after the application schema: `setup`
// runs first (session modes; "%DB%" stands for the database's name), then
// each table is made again and filled.
struct SourceTables {
  std::vector<std::string> setup;
  std::vector<SourceTable> tables;
};

// A source database made on a server for one test; it is dropped when the
// last copy of `connect` goes.
struct Source {
  ConnectionSettings settings;
  std::function<std::unique_ptr<Session>()> connect;
};

template <typename Database>
Source OpenSource(const ServerInfo& info) {
  auto database = std::make_shared<Database>(info);
  return {database->Settings(), [database] { return database->Connect(); }};
}

// One server as the fidelity test sees it: how to reach it, how its source
// tables are made and what each of their values must become in the backup.
struct ServerContext {
  std::string name;      // in test names and failure messages
  Server server;
  std::string protocol;  // the INI's [DB] Protocol
  Source (*open)(const ServerInfo&);
  const SourceDialect& (*dialect)();
  SourceTables edges = {};  // EdgeValuesArriveUnchanged
  // The server's SQL expressions of the large text and bytes; empty: both
  // are bound as parameters.
  std::string large_text = {};
  std::string large_bytes = {};
  SourceTables dates = {};  // ValuesThatNameNoDateAreNeverMadeOne
};

inline void PrintTo(const ServerContext& context, std::ostream* os) { *os << context.name; }

// The large values, one row each (adr.Bemerkung, foto.Bild): a text of about
// 30 MB (every character outside ASCII, one outside the BMP) and about 20 MB
// of bytes, the 256 byte values in turn.
inline constexpr char kLargeTextUnit[] = "Ä😀x€ Zeile\n";
inline constexpr size_t kLargeTextCount = 2'000'000;
inline constexpr size_t kLargeBytesCount = 80'000;
inline constexpr int64_t kLargeRowId = 77;

// `count` copies of `unit`.
inline std::string Repeated(const std::string& unit, size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// The 256 byte values in order, as bytes and as hex digits.
inline std::string AllBytes() {
  std::string bytes(256, '\0');
  for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i);
  return bytes;
}
inline std::string AllBytesHex() {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (int i = 0; i < 256; ++i) hex += {kDigits[i / 16], kDigits[i % 16]};
  return hex;
}

// PostgreSQL: 64-bit keys, doubles bit for bit, numerics as nearest doubles
// and exact texts, timestamptz in local time, dates from year 1 to 9999,
// infinite dates, booleans, text outside the BMP; values bound for a date
// that name none.
inline ServerContext PostgresqlContext() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  ServerContext context = {.name = "PostgreSQL", .server = Server::kPostgreSQL,
                           .protocol = "postgresql", .open = OpenSource<PostgresqlTestDatabase>,
                           .dialect = PostgresqlDialect};
  const std::vector<EdgeValue> edges = {
      // Integers at full width; a number beyond 64 bits becomes the nearest
      // double rather than wrapping.
      {4294967297, "ID", "4294967297", IntegerCell(4294967297)},
      {INT64_MAX, "ID", "9223372036854775807", IntegerCell(INT64_MAX)},
      {INT64_MIN, "ID", "-9223372036854775808", IntegerCell(INT64_MIN)},
      {1, "ID_ID", "2147483648", IntegerCell(2147483648)},
      {2, "ID_ID", "-2147483649", IntegerCell(-2147483649)},
      {3, "Geloescht", "9007199254740993", IntegerCell(9007199254740993)},
      {4, "Foto_ID", "4294967296", IntegerCell(4294967296)},
      {5, "Foto_ID", "18446744073709551616", RealCell(18446744073709551616.0)},
      {6, "Foto_ID", "-9223372036854775809", RealCell(-9223372036854775809.0)},
      // Booleans.
      {10, "Privat", "true", IntegerCell(1)},
      {11, "Privat", "false", IntegerCell(0)},
      // Doubles bit for bit; -0.0 loses its sign in SQLite's REAL columns,
      // NaN, which SQLite cannot store, becomes NULL.
      {20, "EPreis", "'0.1'", RealCell(0.1)},
      {21, "EPreis", "'1e-300'", RealCell(1e-300)},
      {22, "EPreis", "'1.7976931348623157e308'", RealCell(1.7976931348623157e308)},
      {23, "EPreis", "'4.9406564584124654e-324'", RealCell(4.9406564584124654e-324)},
      {24, "EPreis", "'0.30000000000000004'", RealCell(0.30000000000000004)},
      {25, "EPreis", "'123456.78901234567'", RealCell(123456.78901234567)},
      {26, "EPreis", "'-2.2250738585072014e-308'", RealCell(-2.2250738585072014e-308)},
      {27, "EPreis", "'Infinity'", RealCell(kInf)},
      {28, "EPreis", "'-Infinity'", RealCell(-kInf)},
      {29, "EPreis", "'NaN'", NullCell()},
      {30, "EPreis", "'-0'", RealCell(0.0)},
      // real arrives as the double of its shortest text, as MariaDB's FLOAT.
      {12, "IDGUIDT", "'123456.789'", RealCell(123456.79)},
      {13, "IDGUIDT", "'16777217'", RealCell(16777216.0)},
      {14, "IDGUIDT", "'3.4028235e38'", RealCell(3.4028235e38)},
      {15, "IDGUIDT", "'NaN'", NullCell()},
      // Numerics beyond the doubles' range or precision: the nearest double
      // (infinity, zero).
      {31, "Rabatt", "'1e400'", RealCell(kInf)},
      {32, "Rabatt", "'-1e400'", RealCell(-kInf)},
      {33, "Rabatt", "'1e-400'", RealCell(0.0)},
      {34, "Rabatt", "'-1e-400'", RealCell(0.0)},
      {35, "Rabatt", "'NaN'", NullCell()},
      {36, "Rabatt", "'Infinity'", RealCell(kInf)},
      // Numerics: the nearest double in a DOUBLE column, the exact text in
      // a text column.
      {40, "VPreis", "'12345678901234567890.12345678901234567890'",
       RealCell(12345678901234567890.12345678901234567890)},
      {41, "VPreis", "'0.1'", RealCell(0.1)},
      {42, "VPreis", "'-0.00000000000000000001'", RealCell(-0.00000000000000000001)},
      {43, "Info", "'123456789012345678901234567890.123456789012345678901234567890'",
       TextCell("123456789012345678901234567890.123456789012345678901234567890")},
      {44, "Info", "'-0.000000000000000000000000000001'",
       TextCell("-0.000000000000000000000000000001")},
      {45, "Info", "'1.50'", TextCell("1.50")},
      {46, "Info", "'NaN'", NullCell()},
      {47, "Info", "'Infinity'", TextCell("Inf")},
      // Dates from year 1 to 9999; infinite dates become NULL.
      {50, "GebDatum", "'0001-01-01'", TextCell("0001-01-01")},
      {51, "GebDatum", "'9999-12-31'", TextCell("9999-12-31")},
      {52, "GebDatum", "'2024-02-29'", TextCell("2024-02-29")},
      {53, "GebDatum", "'infinity'", NullCell()},
      {54, "GebDatum", "'-infinity'", NullCell()},
      // timestamptz in local time (Europe/Berlin) to the millisecond; finer
      // fractions are cut.
      {60, "AendDatum", "'2024-07-15 12:34:56.789+00'", TextCell("2024-07-15 14:34:56.789")},
      {61, "AendDatum", "'2024-01-15 23:59:59.999+00'", TextCell("2024-01-16 00:59:59.999")},
      {62, "AendDatum", "'2024-03-31 00:59:59.5+00'", TextCell("2024-03-31 01:59:59.500")},
      {63, "AendDatum", "'2024-03-31 01:00:00.25+00'", TextCell("2024-03-31 03:00:00.250")},
      {64, "AendDatum", "'2024-07-15 12:00:00.123999+00'", TextCell("2024-07-15 14:00:00.123")},
      {65, "AendDatum", "'2024-07-15 12:00:00+00'", TextCell("2024-07-15 14:00:00")},
      {66, "AendDatum", "'2024-12-01 08:00:00.001-05'", TextCell("2024-12-01 14:00:00.001")},
      {67, "AendDatum", "'9999-12-31 12:00:00.5+00'", TextCell("9999-12-31 13:00:00.500")},
      {68, "AendDatum", "'1900-01-01 00:00:00.002+00'", TextCell("1900-01-01 01:00:00.002")},
      // The hour the clocks go back: two instants, one local time.
      {72, "AendDatum", "'2024-10-27 00:30:00+00'", TextCell("2024-10-27 02:30:00")},
      {73, "AendDatum", "'2024-10-27 01:30:00+00'", TextCell("2024-10-27 02:30:00")},
      // Before 1893 Berlin kept its local mean time, 53 minutes 28 seconds
      // ahead of UTC.
      {71, "AendDatum", "'0001-01-01 12:00:00+00'", TextCell("0001-01-01 12:53:28")},
      {69, "AendDatum", "'infinity'", NullCell()},
      {70, "AendDatum", "'-infinity'", NullCell()},
      // Text outside the BMP.
      {80, "Bemerkung", "'a😀b𝄞c\U0010FFFD'", TextCell("a😀b𝄞c\U0010FFFD")},
  };
  context.edges.tables = {
      {"adr",
       "CREATE TABLE adr (ID bigint PRIMARY KEY, IDGUIDT real, ID_ID bigint,"
       " Foto_ID numeric(30,0), Bezeichnung varchar(100) NOT NULL, Privat boolean,"
       " Geloescht bigint, EPreis double precision, VPreis numeric(40,20), Rabatt numeric,"
       " Info numeric, GebDatum date, Bemerkung text, AendDatum timestamptz)",
       edges}};
  context.large_text =
      "repeat('Ä😀x€ Zeile' || chr(10), " + std::to_string(kLargeTextCount) + ")";
  context.large_bytes = "decode(repeat('" + AllBytesHex() + "', " +
                        std::to_string(kLargeBytesCount) + "), 'hex')";

  // Text and intervals stay the server's text, dates outside years 1 to 9999
  // too, numbers that are no day number become NULL. The server's text of a
  // timestamptz follows the session's zone.
  context.dates.setup = {"ALTER DATABASE \"%DB%\" SET TimeZone = 'UTC'"};
  context.dates.tables = {
      {"adr",
       "CREATE TABLE adr (ID bigint PRIMARY KEY, Bezeichnung varchar(100) NOT NULL,"
       " GebDatum date, UpdateDatum double precision, BewDatum text, AendDatum text)",
       {
           // "AendDatum" declared text.
           {1, "AendDatum", "'garbage'", TextCell("garbage")},
           {2, "AendDatum", "'01.02.2020 10:00'", TextCell("01.02.2020 10:00")},
           {3, "AendDatum", "'2020-02-01 10:00:00+01'", TextCell("2020-02-01 10:00:00")},
           {4, "AendDatum", "'2020-07-01T10:00:00.5Z'", TextCell("2020-07-01 12:00:00.500")},
           {5, "AendDatum", "'2020-02-01 10:00'", TextCell("2020-02-01 10:00:00")},
           // Dates the day numbers cannot hold; infinite dates stay NULL.
           {10, "GebDatum", "'0044-03-15 BC'", TextCell("0044-03-15 BC")},
           {11, "GebDatum", "'10000-01-01'", TextCell("10000-01-01")},
           {12, "GebDatum", "'2024-02-29'", TextCell("2024-02-29")},
           {13, "GebDatum", "'infinity'", NullCell()},
           // Doubles into a DATE column of the backup.
           {20, "UpdateDatum", "'NaN'", NullCell()},
           {21, "UpdateDatum", "'Infinity'", NullCell()},
           {22, "UpdateDatum", "1e10", NullCell()},
           {23, "UpdateDatum", "45351.5", TextCell("2024-02-29")},
           // Text into a DATE column of the backup.
           {30, "BewDatum", "'2020-02-01T23:30:00-01:00'", TextCell("2020-02-02")},
           {31, "BewDatum", "'bald'", TextCell("bald")},
       },
       {"W: adr.GebDatum: 2 values not readable as a date: 2 kept as text, 0 set to NULL",
        "W: adr.UpdateDatum: 3 values not readable as a date: 0 kept as text, 3 set to NULL",
        "W: adr.BewDatum: 1 value not readable as a date: 1 kept as text, 0 set to NULL",
        "W: adr.AendDatum: 2 values not readable as a date: 2 kept as text, 0 set to NULL"}},
      {"tree_typ",
       "CREATE TABLE tree_typ (ID bigint PRIMARY KEY, Bezeichnung varchar(100) NOT NULL,"
       " AendDatum interval)",
       {
           {1, "AendDatum", "'1 day 02:00:00'", TextCell("1 day 02:00:00")},
           {2, "AendDatum", "'-01:00:00'", TextCell("-01:00:00")},
       },
       {"W: tree_typ.AendDatum: 2 values not readable as a date: 2 kept as text, 0 set to NULL"}},
      {"kiste",
       "CREATE TABLE kiste (ID bigint PRIMARY KEY, Bezeichnung varchar(100) NOT NULL,"
       " AendDatum double precision)",
       {
           {1, "AendDatum", "'NaN'", NullCell()},
           {2, "AendDatum", "1e10", NullCell()},
           {3, "AendDatum", "'-Infinity'", NullCell()},
           {4, "AendDatum", "-700000", NullCell()},
           {5, "AendDatum", "45351.5", TextCell("2024-02-29 12:00:00")},
       },
       {"W: kiste.AendDatum: 4 values not readable as a date: 0 kept as text, 4 set to NULL"}},
      {"gehause",
       "CREATE TABLE gehause (ID bigint PRIMARY KEY, Bezeichnung varchar(100) NOT NULL,"
       " AendDatum timestamptz)",
       {
           // Local time (Europe/Berlin) after 9999, and before year 1.
           {1, "AendDatum", "'9999-12-31 23:30:00+00'", TextCell("9999-12-31 23:30:00+00")},
           {2, "AendDatum", "'0044-03-15 10:00:00+00 BC'", TextCell("0044-03-15 10:00:00+00 BC")},
           {3, "AendDatum", "'2024-07-15 12:00:00+00'", TextCell("2024-07-15 14:00:00")},
       },
       {"W: gehause.AendDatum: 2 values not readable as a date: 2 kept as text, 0 set to NULL"}},
  };
  return context;
}

// MariaDB: 64-bit and unsigned keys, doubles bit for bit, decimals as nearest
// doubles and exact texts, TIMESTAMP in local time, zero dates, BIT(1) and
// TINYINT(1), text outside the BMP and with NUL characters; values bound for
// a date that name none.
inline ServerContext MariadbContext() {
  const std::string kTail = ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
  ServerContext context = {.name = "MariaDB", .server = Server::kMariaDB,
                           .protocol = "MariaDB-10", .open = OpenSource<MysqlTestDatabase>,
                           .dialect = MariadbDialect};
  const std::vector<EdgeValue> edges = {
      // Integers at full width; an unsigned value beyond the signed 64-bit
      // range becomes the nearest double rather than wrapping.
      {4294967297, "ID", "4294967297", IntegerCell(4294967297)},
      {INT64_MAX, "ID", "9223372036854775807", IntegerCell(INT64_MAX)},
      {INT64_MIN, "ID", "-9223372036854775808", IntegerCell(INT64_MIN)},
      {1, "ID_ID", "4294967295", IntegerCell(4294967295)},
      {2, "ID_ID", "2147483648", IntegerCell(2147483648)},
      {3, "Geloescht", "9007199254740993", IntegerCell(9007199254740993)},
      {4, "Foto_ID", "18446744073709551615", RealCell(18446744073709551615.0)},
      {5, "Foto_ID", "9223372036854775808", RealCell(9223372036854775808.0)},
      {6, "Foto_ID", "9223372036854775807", IntegerCell(INT64_MAX)},
      // Booleans; a TINYINT(1) is a small integer all the same and keeps a
      // value other than 0 and 1.
      {10, "Privat", "b'1'", IntegerCell(1)},
      {11, "Privat", "b'0'", IntegerCell(0)},
      {12, "Gesperrt", "TRUE", IntegerCell(1)},
      {13, "Gesperrt", "FALSE", IntegerCell(0)},
      {14, "Gesperrt", "5", IntegerCell(5)},
      // Doubles bit for bit (MariaDB stores neither NaN nor infinities);
      // -0.0 loses its sign in SQLite's REAL columns.
      {20, "EPreis", "0.1e0", RealCell(0.1)},
      {21, "EPreis", "1e-300", RealCell(1e-300)},
      {22, "EPreis", "1.7976931348623157e308", RealCell(1.7976931348623157e308)},
      {23, "EPreis", "2.2250738585072014e-308", RealCell(2.2250738585072014e-308)},
      {24, "EPreis", "0.30000000000000004e0", RealCell(0.30000000000000004)},
      {25, "EPreis", "123456.78901234567e0", RealCell(123456.78901234567)},
      {26, "EPreis", "-1.2345678901234567e-200", RealCell(-1.2345678901234567e-200)},
      {27, "EPreis", "-0e0", RealCell(0.0)},
      {28, "EPreis", "4.9406564584124654e-324", RealCell(4.9406564584124654e-324)},
      // FLOAT keeps its seven digits and more (the text protocol would show
      // six): it arrives as the double of its shortest text.
      {30, "Rabatt", "123456.789", RealCell(123456.79)},
      {31, "Rabatt", "16777217", RealCell(16777216.0)},
      {32, "Rabatt", "3.4028234e38", RealCell(3.4028235e38)},
      {33, "Rabatt", "1.17549435e-38", RealCell(1.1754944e-38)},
      {34, "Rabatt", "0.1", RealCell(0.1)},
      // Decimals: the nearest double in a DOUBLE column, the exact text in
      // a text column.
      {40, "VPreis", "12345678901234567890.12345678901234567890",
       RealCell(12345678901234567890.12345678901234567890)},
      {41, "VPreis", "0.1", RealCell(0.1)},
      {42, "VPreis", "-0.00000000000000000001", RealCell(-0.00000000000000000001)},
      {43, "Info", "12345678901234567890123456789012345.123456789012345678901234567890",
       TextCell("12345678901234567890123456789012345.123456789012345678901234567890")},
      {44, "Info", "-0.000000000000000000000000000001",
       TextCell("-0.000000000000000000000000000001")},
      {45, "Info", "1.5", TextCell("1.500000000000000000000000000000")},
      // Dates from year 1 to 9999; zero dates become NULL.
      {50, "GebDatum", "'0001-01-01'", TextCell("0001-01-01")},
      {51, "GebDatum", "'9999-12-31'", TextCell("9999-12-31")},
      {52, "GebDatum", "'0000-00-00'", NullCell()},
      {53, "GebDatum", "'2024-00-00'", NullCell()},
      {54, "UpdateDatum", "'0000-00-00 00:00:00'", NullCell()},
      {55, "UpdateDatum", "'9999-12-31 23:59:59.999'", TextCell("9999-12-31")},
      // TIMESTAMP (stored in UTC) in local time (Europe/Berlin) to the
      // millisecond; the zero TIMESTAMP becomes NULL.
      {60, "AendDatum", "'2024-07-15 12:34:56.789'", TextCell("2024-07-15 14:34:56.789")},
      {61, "AendDatum", "'2024-01-15 23:59:59.999'", TextCell("2024-01-16 00:59:59.999")},
      {62, "AendDatum", "'2024-03-31 00:59:59.5'", TextCell("2024-03-31 01:59:59.500")},
      {63, "AendDatum", "'2024-03-31 01:00:00.25'", TextCell("2024-03-31 03:00:00.250")},
      {64, "AendDatum", "'2038-01-19 03:14:07.999'", TextCell("2038-01-19 04:14:07.999")},
      {65, "AendDatum", "'1970-01-01 00:00:01'", TextCell("1970-01-01 01:00:01")},
      {66, "AendDatum", "'0000-00-00 00:00:00'", NullCell()},
      // The hour the clocks go back: two instants, one local time.
      {67, "AendDatum", "'2024-10-27 00:30:00'", TextCell("2024-10-27 02:30:00")},
      {68, "AendDatum", "'2024-10-27 01:30:00'", TextCell("2024-10-27 02:30:00")},
      // Text outside the BMP and with NUL characters.
      {80, "Bemerkung", "'a😀b𝄞c\U0010FFFD'", TextCell("a😀b𝄞c\U0010FFFD")},
      {81, "Bemerkung", "'vor\\0nach\\0'", TextCell(std::string("vor\0nach\0", 9))},
  };
  // Zero dates need a lenient mode; TIMESTAMP literals are read as UTC.
  context.edges.setup = {"SET SESSION sql_mode = ''", "SET SESSION time_zone = '+00:00'"};
  context.edges.tables = {
      {"adr",
       "CREATE TABLE adr (ID BIGINT NOT NULL PRIMARY KEY, ID_ID INT UNSIGNED,"
       " Foto_ID BIGINT UNSIGNED, Bezeichnung VARCHAR(100) NOT NULL, Privat BIT(1),"
       " Gesperrt TINYINT(1), Geloescht BIGINT, EPreis DOUBLE, Rabatt FLOAT,"
       " VPreis DECIMAL(40,20), Info DECIMAL(65,30), GebDatum DATE, UpdateDatum DATETIME(3),"
       " Bemerkung LONGTEXT, AendDatum TIMESTAMP(3) NULL DEFAULT NULL" + kTail,
       edges}};
  context.large_text = "REPEAT('Ä😀x€ Zeile\\n', " + std::to_string(kLargeTextCount) + ")";
  context.large_bytes =
      "REPEAT(UNHEX('" + AllBytesHex() + "'), " + std::to_string(kLargeBytesCount) + ")";

  // Negative TIMEs and other text stay text, a date of year 0 too, numbers
  // that are no day number become NULL. Zero dates need a lenient mode.
  context.dates.setup = {"SET SESSION sql_mode = ''"};
  context.dates.tables = {
      {"adr",
       "CREATE TABLE adr (ID BIGINT NOT NULL PRIMARY KEY, Bezeichnung VARCHAR(100) NOT NULL,"
       " GebDatum TIME, UpdateDatum DATE, AendDatum TIME" + kTail,
       {
           // "AendDatum" declared TIME: a time of day lies on 30 December
           // 1899, a longer TIME is the day number of its length.
           {1, "AendDatum", "'-01:00:00'", TextCell("-01:00:00")},
           {2, "AendDatum", "'-838:59:59'", TextCell("-838:59:59")},
           {3, "AendDatum", "'13:45:00'", TextCell("1899-12-30 13:45:00")},
           {4, "AendDatum", "'36:00:00'", TextCell("1899-12-31 12:00:00")},
           // A TIME into a DATE column of the backup.
           {10, "GebDatum", "'-02:30:00'", TextCell("-02:30:00")},
           {11, "GebDatum", "'10:00:00'", TextCell("1899-12-30")},
           // Year 0 lies before the day numbers' calendar; zero dates stay NULL.
           {20, "UpdateDatum", "'0000-03-15'", TextCell("0000-03-15")},
           {21, "UpdateDatum", "'0000-00-00'", NullCell()},
       },
       {"W: adr.GebDatum: 1 value not readable as a date: 1 kept as text, 0 set to NULL",
        "W: adr.UpdateDatum: 1 value not readable as a date: 1 kept as text, 0 set to NULL",
        "W: adr.AendDatum: 2 values not readable as a date: 2 kept as text, 0 set to NULL"}},
      {"tree_typ",
       "CREATE TABLE tree_typ (ID BIGINT NOT NULL PRIMARY KEY, Bezeichnung VARCHAR(100) NOT NULL,"
       " AendDatum VARCHAR(50)" + kTail,
       {
           {1, "AendDatum", "'garbage'", TextCell("garbage")},
           {2, "AendDatum", "'01.02.2020 10:00'", TextCell("01.02.2020 10:00")},
           {3, "AendDatum", "'2020-02-01 10:00:00+01'", TextCell("2020-02-01 10:00:00")},
       },
       {"W: tree_typ.AendDatum: 2 values not readable as a date: 2 kept as text, 0 set to NULL"}},
      {"kiste",
       "CREATE TABLE kiste (ID BIGINT NOT NULL PRIMARY KEY, Bezeichnung VARCHAR(100) NOT NULL,"
       " AendDatum DOUBLE" + kTail,
       {
           // MariaDB stores neither NaN nor infinities.
           {1, "AendDatum", "1e10", NullCell()},
           {2, "AendDatum", "-700000", NullCell()},
           {3, "AendDatum", "45351.5", TextCell("2024-02-29 12:00:00")},
       },
       {"W: kiste.AendDatum: 2 values not readable as a date: 0 kept as text, 2 set to NULL"}},
  };
  return context;
}

// Firebird: BIGINT keys, doubles bit for bit, scaled NUMERICs as nearest
// doubles and exact texts, timestamps to the millisecond, dates from year 1
// to 9999, BOOLEAN, text outside the BMP and with NUL characters (the large
// values are bound); values bound for a date that name none.
inline ServerContext FirebirdContext() {
  ServerContext context = {.name = "Firebird", .server = Server::kFirebird,
                           .protocol = "firebird-3.0;2;x;UTF8",
                           .open = OpenSource<FirebirdTestDatabase>, .dialect = FirebirdDialect};
  const std::vector<EdgeValue> edges = {
      // Integers at full width.
      {4294967297, "ID", "4294967297", IntegerCell(4294967297)},
      {INT64_MAX, "ID", "9223372036854775807", IntegerCell(INT64_MAX)},
      {INT64_MIN, "ID", "-9223372036854775808", IntegerCell(INT64_MIN)},
      {1, "ID_ID", "2147483648", IntegerCell(2147483648)},
      {2, "ID_ID", "-2147483649", IntegerCell(-2147483649)},
      {3, "Geloescht", "9007199254740993", IntegerCell(9007199254740993)},
      // Booleans.
      {10, "Privat", "TRUE", IntegerCell(1)},
      {11, "Privat", "FALSE", IntegerCell(0)},
      // Doubles bit for bit, bound as parameters (Firebird's own reading of
      // a literal rounds; it stores neither NaN nor infinities); -0.0 loses
      // its sign in SQLite's REAL columns.
      {20, "EPreis", "0.1", RealCell(0.1), Given::kDouble},
      {21, "EPreis", "1e-300", RealCell(1e-300), Given::kDouble},
      {22, "EPreis", "1.7976931348623157e308", RealCell(1.7976931348623157e308), Given::kDouble},
      {23, "EPreis", "2.2250738585072014e-308", RealCell(2.2250738585072014e-308),
       Given::kDouble},
      {24, "EPreis", "0.30000000000000004", RealCell(0.30000000000000004), Given::kDouble},
      {25, "EPreis", "123456.78901234567", RealCell(123456.78901234567), Given::kDouble},
      {26, "EPreis", "4.9406564584124654e-324", RealCell(4.9406564584124654e-324),
       Given::kDouble},
      {27, "EPreis", "-0.0", RealCell(0.0), Given::kDouble},
      // Scaled NUMERICs: the nearest double in a DOUBLE column, the exact
      // text in a text column.
      {40, "VPreis", "12345678901234.5678", RealCell(12345678901234.5678)},
      {41, "VPreis", "-0.0001", RealCell(-0.0001)},
      {42, "VPreis", "922337203685477.5807", RealCell(922337203685477.5807)},
      {43, "Info", "123456789.123456789", TextCell("123456789.123456789")},
      {44, "Info", "-0.000000001", TextCell("-0.000000001")},
      {45, "Info", "1.5", TextCell("1.500000000")},
      {46, "Info", "-9223372036.854775808", TextCell("-9223372036.854775808")},
      // Dates from year 1 to 9999, timestamps to the millisecond (Firebird
      // keeps a tenth of a millisecond more, which is cut).
      {50, "GebDatum", "'0001-01-01'", TextCell("0001-01-01")},
      {51, "GebDatum", "'9999-12-31'", TextCell("9999-12-31")},
      {52, "GebDatum", "'2024-02-29'", TextCell("2024-02-29")},
      {60, "AendDatum", "'2024-07-15 12:34:56.789'", TextCell("2024-07-15 12:34:56.789")},
      {61, "AendDatum", "'2024-01-15 23:59:59.9999'", TextCell("2024-01-15 23:59:59.999")},
      {62, "AendDatum", "'9999-12-31 23:59:59.999'", TextCell("9999-12-31 23:59:59.999")},
      {63, "AendDatum", "'0001-01-01 00:00:00.001'", TextCell("0001-01-01 00:00:00.001")},
      {64, "AendDatum", "'2024-07-15 12:00:00'", TextCell("2024-07-15 12:00:00")},
      // Text outside the BMP and with NUL characters.
      {80, "Bemerkung", "'a😀b𝄞c\U0010FFFD'", TextCell("a😀b𝄞c\U0010FFFD")},
      {81, "Bemerkung", std::string("vor\0nach\0", 9), TextCell(std::string("vor\0nach\0", 9)),
       Given::kText},
      {82, "TecData", "'a😀b𝄞c\U0010FFFD'", TextCell("a😀b𝄞c\U0010FFFD")},
      {83, "TecData", std::string("vor\0nach", 8), TextCell(std::string("vor\0nach", 8)),
       Given::kText},
  };
  context.edges.tables = {
      {"adr",
       "CREATE TABLE adr (ID BIGINT NOT NULL PRIMARY KEY, ID_ID BIGINT,"
       " Bezeichnung VARCHAR(100) CHARACTER SET UTF8 NOT NULL, Privat BOOLEAN,"
       " Geloescht BIGINT, EPreis DOUBLE PRECISION, VPreis NUMERIC(18,4), Info NUMERIC(18,9),"
       " GebDatum DATE, TecData VARCHAR(200) CHARACTER SET UTF8,"
       " Bemerkung BLOB SUB_TYPE TEXT CHARACTER SET UTF8, AendDatum TIMESTAMP)",
       edges}};

  // Text stays text, numbers that are no day number become NULL (Firebird's
  // own dates all lie in years 1 to 9999).
  context.dates.tables = {
      {"adr",
       "CREATE TABLE adr (ID BIGINT NOT NULL PRIMARY KEY,"
       " Bezeichnung VARCHAR(100) CHARACTER SET UTF8 NOT NULL, UpdateDatum DOUBLE PRECISION,"
       " AendDatum VARCHAR(50) CHARACTER SET UTF8)",
       {
           {1, "AendDatum", "'garbage'", TextCell("garbage")},
           {2, "AendDatum", "'01.02.2020 10:00'", TextCell("01.02.2020 10:00")},
           {3, "AendDatum", "'2020-02-01 10:00:00+01'", TextCell("2020-02-01 10:00:00")},
           // Doubles into a DATE column of the backup.
           {10, "UpdateDatum", "1e10", NullCell(), Given::kDouble},
           {11, "UpdateDatum", "-700000", NullCell(), Given::kDouble},
           {12, "UpdateDatum", "45351.5", TextCell("2024-02-29"), Given::kDouble},
       },
       {"W: adr.UpdateDatum: 2 values not readable as a date: 0 kept as text, 2 set to NULL",
        "W: adr.AendDatum: 2 values not readable as a date: 2 kept as text, 0 set to NULL"}},
      {"kiste",
       "CREATE TABLE kiste (ID BIGINT NOT NULL PRIMARY KEY,"
       " Bezeichnung VARCHAR(100) CHARACTER SET UTF8 NOT NULL, AendDatum DOUBLE PRECISION)",
       {
           {1, "AendDatum", "1e10", NullCell(), Given::kDouble},
           {2, "AendDatum", "45351.5", TextCell("2024-02-29 12:00:00"), Given::kDouble},
       },
       {"W: kiste.AendDatum: 1 value not readable as a date: 0 kept as text, 1 set to NULL"}},
  };
  return context;
}

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_E2E_FIDELITY_SERVERS_H_
