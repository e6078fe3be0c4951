// Values at the edges of PostgreSQL's types through the real program: 64-bit
// keys, doubles bit for bit, numerics as nearest doubles and exact texts,
// timestamptz in local time, dates from year 1 to 9999, infinite dates,
// booleans, text outside the BMP and a text and a bytea of tens of MB; and
// values bound for a date that name none.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/db/postgresql_test_database.h"
#include "tests/e2e/fidelity_backup.h"
#include "tests/support/servers.h"

namespace brixa {
namespace {

using namespace testing;  // NOLINT: the test helpers

constexpr double kInf = std::numeric_limits<double>::infinity();

const char kCreateAdr[] =
    "CREATE TABLE adr (ID bigint PRIMARY KEY, IDGUIDT real, ID_ID bigint, Foto_ID numeric(30,0),"
    " Bezeichnung varchar(100) NOT NULL, Privat boolean, Geloescht bigint,"
    " EPreis double precision, VPreis numeric(40,20), Rabatt numeric, Info numeric,"
    " GebDatum date,"
    " Bemerkung text, AendDatum timestamptz)";

const std::vector<EdgeValue>& Edges() {
  static const std::vector<EdgeValue> edges = {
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
  return edges;
}

TEST(FidelityPostgresqlTest, EdgeValuesArriveUnchanged) {
  BRIXA_REQUIRE_SERVER(Server::kPostgreSQL, info);
  PostgresqlTestDatabase source(info);
  {
    std::unique_ptr<Session> session = source.Connect();
    BuildSourceDatabase(*session, PostgresqlDialect(), false);
    ExecuteAll(*session, {"DROP TABLE adr", kCreateAdr});
    InsertEdgeRows(*session, "adr", Edges());
    ExecuteAll(*session,
               {"INSERT INTO adr (ID, Bezeichnung, Bemerkung) VALUES (" +
                    std::to_string(kLargeRowId) + ", 'gross', repeat('Ä😀x€ Zeile' || chr(10), " +
                    std::to_string(kLargeTextCount) + "))",
                "INSERT INTO foto (ID, BildTyp, Bild) VALUES (" + std::to_string(kLargeRowId) +
                    ", 'bin', decode(repeat('" + AllBytesHex() + "', " +
                    std::to_string(kLargeBytesCount) + "), 'hex'))"});
  }

  TempDir dir;
  const std::string backup = RunFidelityBackup(dir, source.Settings(), "postgresql");
  BackupFile file(backup);
  ExpectEdgeValues(file, "adr", Edges());
  ExpectLargeValues(file);
}

// Values bound for a date that name none are never made one: text and
// intervals stay the server's text, dates outside years 1 to 9999 too,
// numbers that are no day number become NULL; with -v each such column is
// named once after its table's rows.
TEST(FidelityPostgresqlTest, ValuesThatNameNoDateAreNeverMadeOne) {
  BRIXA_REQUIRE_SERVER(Server::kPostgreSQL, info);
  PostgresqlTestDatabase source(info);
  const std::vector<DateEdgeTable> tables = {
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
  std::unique_ptr<Session> session = source.Connect();
  BuildSourceDatabase(*session, PostgresqlDialect(), false);
  // The server's text of a timestamptz follows the session's zone.
  ExpectDateEdges(*session,
                  {"ALTER DATABASE \"" + source.Settings().database + "\" SET TimeZone = 'UTC'"},
                  tables, source.Settings(), "postgresql");
}

}  // namespace
}  // namespace brixa
