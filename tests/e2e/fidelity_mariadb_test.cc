// Values at the edges of MariaDB's types through the real program: 64-bit
// and unsigned keys, doubles bit for bit, decimals as nearest doubles and
// exact texts, TIMESTAMP in local time, zero dates, BIT(1) and TINYINT(1),
// text outside the BMP and with NUL characters, and a LONGTEXT and a
// LONGBLOB of tens of MB; and values bound for a date that name none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/db/mysql_test_util.h"
#include "tests/e2e/fidelity_backup.h"
#include "tests/support/servers.h"

namespace brixa {
namespace {

using namespace testing;  // NOLINT: the test helpers

const char kCreateAdr[] =
    "CREATE TABLE adr (ID BIGINT NOT NULL PRIMARY KEY, ID_ID INT UNSIGNED,"
    " Foto_ID BIGINT UNSIGNED, Bezeichnung VARCHAR(100) NOT NULL, Privat BIT(1),"
    " Gesperrt TINYINT(1), Geloescht BIGINT, EPreis DOUBLE, Rabatt FLOAT, VPreis DECIMAL(40,20),"
    " Info DECIMAL(65,30), GebDatum DATE, UpdateDatum DATETIME(3), Bemerkung LONGTEXT,"
    " AendDatum TIMESTAMP(3) NULL DEFAULT NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

const std::vector<EdgeValue>& Edges() {
  static const std::vector<EdgeValue> edges = {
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
  return edges;
}

TEST(FidelityMariadbTest, EdgeValuesArriveUnchanged) {
  BRIXA_REQUIRE_SERVER(Server::kMariaDB, info);
  MysqlTestDatabase source(info);
  {
    std::unique_ptr<Session> session = source.Connect();
    BuildSourceDatabase(*session, MariadbDialect(), false);
    // Zero dates need a lenient mode; TIMESTAMP literals are read as UTC.
    ExecuteAll(*session, {"SET SESSION sql_mode = ''", "SET SESSION time_zone = '+00:00'",
                          "DROP TABLE adr", kCreateAdr});
    InsertEdgeRows(*session, "adr", Edges());
    ExecuteAll(*session,
               {"INSERT INTO adr (ID, Bezeichnung, Bemerkung) VALUES (" +
                    std::to_string(kLargeRowId) + ", 'gross', REPEAT('Ä😀x€ Zeile\\n', " +
                    std::to_string(kLargeTextCount) + "))",
                "INSERT INTO foto (ID, BildTyp, Bild) VALUES (" + std::to_string(kLargeRowId) +
                    ", 'bin', REPEAT(UNHEX('" + AllBytesHex() + "'), " +
                    std::to_string(kLargeBytesCount) + "))"});
  }

  TempDir dir;
  const std::string backup = RunFidelityBackup(dir, source.Settings(), "MariaDB-10");
  BackupFile file(backup);
  ExpectEdgeValues(file, "adr", Edges());
  ExpectLargeValues(file);
}

// Values bound for a date that name none are never made one: negative
// TIMEs and other text stay text, a date of year 0 too, numbers that are no
// day number become NULL; with -v each such column is named once after its
// table's rows.
TEST(FidelityMariadbTest, ValuesThatNameNoDateAreNeverMadeOne) {
  BRIXA_REQUIRE_SERVER(Server::kMariaDB, info);
  MysqlTestDatabase source(info);
  const std::string kTail = ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
  const std::vector<DateEdgeTable> tables = {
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
  std::unique_ptr<Session> session = source.Connect();
  BuildSourceDatabase(*session, MariadbDialect(), false);
  // Zero dates need a lenient mode.
  ExpectDateEdges(*session, {"SET SESSION sql_mode = ''"}, tables, source.Settings(),
                  "MariaDB-10");
}

}  // namespace
}  // namespace brixa
