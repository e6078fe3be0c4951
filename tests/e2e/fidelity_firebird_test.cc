// Values at the edges of Firebird's types through the real program: BIGINT
// keys, doubles bit for bit, scaled NUMERICs as nearest doubles and exact
// texts, timestamps to the millisecond, dates from year 1 to 9999, BOOLEAN,
// text outside the BMP and with NUL characters, and a text BLOB and a
// binary BLOB of tens of MB; and values bound for a date that name none.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/db/firebird_test_database.h"
#include "tests/e2e/fidelity_backup.h"
#include "tests/support/servers.h"

namespace brixa {
namespace {

using namespace testing;  // NOLINT: the test helpers

const char kCreateAdr[] =
    "CREATE TABLE adr (ID BIGINT NOT NULL PRIMARY KEY, ID_ID BIGINT,"
    " Bezeichnung VARCHAR(100) CHARACTER SET UTF8 NOT NULL, Privat BOOLEAN, Geloescht BIGINT,"
    " EPreis DOUBLE PRECISION, VPreis NUMERIC(18,4), Info NUMERIC(18,9), GebDatum DATE,"
    " TecData VARCHAR(200) CHARACTER SET UTF8,"
    " Bemerkung BLOB SUB_TYPE TEXT CHARACTER SET UTF8, AendDatum TIMESTAMP)";

const std::vector<EdgeValue>& Edges() {
  static const std::vector<EdgeValue> edges = {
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
  return edges;
}

TEST(FidelityFirebirdTest, EdgeValuesArriveUnchanged) {
  BRIXA_REQUIRE_SERVER(Server::kFirebird, info);
  FirebirdTestDatabase source(info);
  {
    std::unique_ptr<Session> session = source.Connect();
    BuildSourceDatabase(*session, FirebirdDialect(), false);
    ExecuteAll(*session, {"DROP TABLE adr", kCreateAdr});
    InsertEdgeRows(*session, "adr", Edges());
    const std::string large_text = Repeated(kLargeTextUnit, kLargeTextCount);
    std::unique_ptr<Statement> text = session->Prepare(
        "INSERT INTO adr (ID, Bezeichnung, Bemerkung) VALUES (" + std::to_string(kLargeRowId) +
            ", 'gross', ?)",
        {"v"});
    text->Bind(0, Value::Text(large_text));
    text->Execute();
    const std::string large_bytes = Repeated(AllBytes(), kLargeBytesCount);
    std::unique_ptr<Statement> bytes = session->Prepare(
        "INSERT INTO foto (ID, BildTyp, Bild) VALUES (" + std::to_string(kLargeRowId) +
            ", 'bin', ?)",
        {"v"});
    bytes->Bind(0, Value::Bytes(large_bytes));
    bytes->Execute();
  }

  TempDir dir;
  const std::string backup =
      RunFidelityBackup(dir, source.Settings(), "firebird-3.0;2;x;UTF8");
  BackupFile file(backup);
  ExpectEdgeValues(file, "adr", Edges());
  ExpectLargeValues(file);
}

// Values bound for a date that name none are never made one: text stays
// text, numbers that are no day number become NULL (Firebird's own dates
// all lie in years 1 to 9999); with -v each such column is named once
// after its table's rows.
TEST(FidelityFirebirdTest, ValuesThatNameNoDateAreNeverMadeOne) {
  BRIXA_REQUIRE_SERVER(Server::kFirebird, info);
  FirebirdTestDatabase source(info);
  const std::vector<DateEdgeTable> tables = {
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
  std::unique_ptr<Session> session = source.Connect();
  BuildSourceDatabase(*session, FirebirdDialect(), false);
  ExpectDateEdges(*session, {}, tables, source.Settings(), "firebird-3.0;2;x;UTF8");
}

}  // namespace
}  // namespace brixa
