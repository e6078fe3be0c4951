// The FreeTDS driver's type mapping: every SQL Server type the application
// uses, read through the real DB-Library from the TDS test peer at each TDS
// version, and the decoding of DB-Library's date structures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/freetds/freetds_types.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/tds_peer/tds_peer_process.h"
#include "tests/tds_peer/tds_test_support.h"

namespace brixa {
namespace {

using testing::ConnectToPeer;
using testing::ReadAll;
using testing::TdsPeer;
using testing::TdsPeerOptions;

TdsPeerOptions TypesPeer() {
  TdsPeerOptions options;
  options.fixtures = {"types.json"};
  return options;
}

// A table of the peer read through the driver at one TDS version, its rows
// in the fixture's order.
struct TableRead {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<std::string>> rows;
};

TableRead ReadTable(const TdsPeer& peer, const char* version, const std::string& table) {
  auto session = ConnectToPeer(peer, "FreeTDS_MsSQL>=2005", version);
  auto statement = session->Prepare("SELECT * FROM [" + table + "]", {});
  auto cursor = statement->Open();
  TableRead read;
  read.columns = cursor->Columns();
  read.rows = ReadAll(*cursor);
  return read;
}

// The columns of the peer's all_types table (tests/tds_peer/types.json) and
// what arrives of its three rows: full values, NULLs, edge values.
struct ColumnCase {
  const char* column;
  FieldType type;
  const char* full;
  const char* edge;
};

const ColumnCase kColumns[] = {
    {"i", FieldType::kInteger, "int:2147483647", "int:-1"},
    {"si", FieldType::kSmallint, "int:-32768", "int:0"},
    {"ti", FieldType::kSmallint, "int:255", "int:0"},
    {"bi", FieldType::kLargeint, "int:9007199254740993", "int:-9007199254740993"},
    {"b", FieldType::kBoolean, "int:1", "int:0"},
    {"f", FieldType::kFloat, "float:0.1", "float:-1.5e+300"},
    {"r", FieldType::kFloat, "float:0.5", "float:-0.25"},
    {"dt", FieldType::kDateTime, "date:2024-02-29 23:59:59.997", "date:1753-01-01 00:00:00.003"},
    {"dt2", FieldType::kDateTime, "date:1999-12-31 12:34:56.789", "date:9999-12-31 23:59:59.999"},
    {"d", FieldType::kDate, "date:0001-01-01 00:00:00", "date:9999-12-31 00:00:00"},
    {"vc", FieldType::kString, "text:Grüße, 5 €", "text:"},
    {"nvc", FieldType::kString, "text:Ωμέγα 😀 𝄞", "text:"},
    {"nmax", FieldType::kMemo, "text:max 😀 ok", "text:"},
    {"tx", FieldType::kMemo, "text:Ärger", "text:"},
    {"ntx", FieldType::kMemo, "text:日本語 😀", "text:"},
    {"vb", FieldType::kBlob, "bytes:00ff7f80", "bytes:"},
    {"im", FieldType::kBlob, "bytes:deadbeef00", "bytes:"},
    {"dec", FieldType::kDecimal, "decimal:-12345678901234.5678", "decimal:0.0001"},
};

// Below TDS 7.3 the server sends date and datetime2 as nvarchar text.
const char* LegacyText(const std::string& column, bool edge) {
  if (column == "dt2") return edge ? "text:9999-12-31 23:59:59.9999999" : "text:1999-12-31 12:34:56.7891234";
  if (column == "d") return edge ? "text:9999-12-31" : "text:0001-01-01";
  return nullptr;
}

TEST(FreeTdsTypesTest, EveryApplicationTypeArrivesWholeAtEachTdsVersion) {
  TdsPeer peer(TypesPeer());
  ASSERT_NE(peer.port(), 0) << "the TDS test peer did not start";
  for (const char* version : {"7.0", "7.1", "7.2", "7.3", "7.4"}) {
    SCOPED_TRACE(std::string("TDS ") + version);
    const bool dates_as_text = std::string(version) < "7.3";
    const auto [columns, rows] = ReadTable(peer, version, "all_types");
    ASSERT_EQ(columns.size(), std::size(kColumns));
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < std::size(kColumns); ++i) {
      const ColumnCase& expected = kColumns[i];
      SCOPED_TRACE(expected.column);
      EXPECT_EQ(columns[i].name, expected.column);
      const char* legacy_full = dates_as_text ? LegacyText(expected.column, false) : nullptr;
      const char* legacy_edge = dates_as_text ? LegacyText(expected.column, true) : nullptr;
      EXPECT_EQ(FieldTypeName(columns[i].type),
                std::string(FieldTypeName(legacy_full ? FieldType::kString : expected.type)));
      EXPECT_EQ(rows[0][i], legacy_full ? legacy_full : expected.full);
      EXPECT_EQ(rows[1][i], "null");
      EXPECT_EQ(rows[2][i], legacy_edge ? legacy_edge : expected.edge);
    }
  }
}

// The columns of the peer's fixed_types table (tests/tds_peer/types.json):
// datetimeoffset, smalldatetime, the fixed-length types as SQL Server pads
// them, and decimals whose magnitude takes 4, 8, 12 and 16 bytes; what
// arrives of rows 1, 3 and 4 (row 2 is NULLs) with the machine at UTC+1.
// A datetimeoffset is the local time of its UTC instant, or its UTC text
// when that falls after 9999; below TDS 7.3 it arrives as the nvarchar
// literal SQL Server sends a down-level client.
struct FixedColumnCase {
  const char* column;
  FieldType type;
  const char* rows[3];
  const char* legacy[3] = {};  // below TDS 7.3, where it differs
};

const FixedColumnCase kFixedColumns[] = {
    {"dto", FieldType::kDateTime,
     {"date:2024-03-01 12:04:56.123", "date:2024-07-02 02:00:00", "text:9999-12-31 23:59:59.999+00:00"},
     {"text:2024-03-01 12:34:56.1234567 +01:30", "text:2024-07-01 20:00:00.0000000 -05:00",
      "text:9999-12-31 09:59:59.9999999 -14:00"}},
    {"sdt", FieldType::kDateTime,
     {"date:2079-06-06 23:59:00", "date:1900-01-01 00:00:00", "date:2024-02-29 12:01:00"}},
    {"ch", FieldType::kString, {"text:ab   ", "text:     ", "text:€ xyz"}},
    {"nch", FieldType::kString, {"text:Ωμ  ", "text:    ", "text:a b "}},
    {"bn", FieldType::kBytes, {"bytes:01020000", "bytes:00000000", "bytes:ffffffff"}},
    {"n5", FieldType::kDecimal, {"decimal:-123.45", "decimal:0.01", "decimal:999.99"}},
    {"d19", FieldType::kDecimal,
     {"decimal:123456789012345.6789", "decimal:-0.0001", "decimal:-999999999999999.9999"}},
    {"n28", FieldType::kDecimal, {"decimal:9999999999999999999999999999", "decimal:-1", "decimal:0"}},
    {"d38", FieldType::kDecimal,
     {"decimal:-1234567890123456789012345678.0123456789", "decimal:0.0000000001",
      "decimal:9999999999999999999999999999.9999999999"}},
};

TEST(FreeTdsTypesTest, FixedLengthExactAndOffsetTypesArriveAsSqlServerSendsThem) {
  testing::ScopedTimeZone zone("CET-1");
  TdsPeer peer(TypesPeer());
  ASSERT_NE(peer.port(), 0) << "the TDS test peer did not start";
  for (const char* version : {"7.0", "7.1", "7.2", "7.3", "7.4"}) {
    SCOPED_TRACE(std::string("TDS ") + version);
    const bool legacy = std::string(version) < "7.3";
    const auto [columns, rows] = ReadTable(peer, version, "fixed_types");
    ASSERT_EQ(columns.size(), std::size(kFixedColumns) + 1);
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < std::size(kFixedColumns); ++i) {
      const FixedColumnCase& expected = kFixedColumns[i];
      SCOPED_TRACE(expected.column);
      const bool as_text = legacy && expected.legacy[0] != nullptr;
      EXPECT_EQ(columns[i + 1].name, expected.column);
      EXPECT_EQ(FieldTypeName(columns[i + 1].type),
                std::string(FieldTypeName(as_text ? FieldType::kString : expected.type)));
      EXPECT_EQ(rows[1][i + 1], "null");
      for (size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(rows[row == 0 ? 0 : row + 1][i + 1], as_text ? expected.legacy[row] : expected.rows[row])
            << "row " << (row == 0 ? 1 : row + 2);
      }
    }
  }
}

// DBDATETIMEALL without an offset.
DateTime All(int32_t days, uint64_t time_100ns, bool has_date, bool has_time) {
  DateTime value;
  EXPECT_TRUE(DecodeTdsDateTimeAll(days, time_100ns, has_date, has_time, false, &value));
  return value;
}

TEST(FreeTdsTypesTest, DecodesDateStructures) {
  struct Case {
    DateTime decoded;
    const char* expected;
  };
  const Case cases[] = {
      // datetime: 1/300 s ticks rounded to the millisecond
      {DecodeTdsDateTime(0, 0), "1900-01-01 00:00:00"},
      {DecodeTdsDateTime(45350, 25919999), "2024-03-01 23:59:59.997"},
      {DecodeTdsDateTime(-53690, 1), "1753-01-01 00:00:00.003"},
      {DecodeTdsDateTime(2, 37), "1900-01-03 00:00:00.123"},
      // smalldatetime: minutes
      {DecodeTdsDateTime4(1, 61), "1900-01-02 01:01:00"},
      // date/time/datetime2: 100 ns units truncated to the millisecond
      {All(-693595, 0, true, false), "0001-01-01 00:00:00"},
      {All(36523, 452967891234ULL, true, true), "1999-12-31 12:34:56.789"},
      {All(0, 863999999999ULL, false, true), "1899-12-30 23:59:59.999"},
      {DecodeSybaseDate(-1), "1899-12-31 00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTimeText(c.decoded), c.expected);
  }
  // A datetimeoffset is UTC and becomes local time, unless that falls
  // after 9999: then the UTC time is reported as not convertible.
  testing::ScopedTimeZone zone("CET-1");
  DateTime local;
  ASSERT_TRUE(DecodeTdsDateTimeAll(45350, 36000000000ULL, true, true, true, &local));
  EXPECT_EQ(FormatDateTimeText(local), "2024-03-01 02:00:00");
  EXPECT_FALSE(DecodeTdsDateTimeAll(2958463, 863000000000ULL, true, true, true, &local));
  EXPECT_EQ(FormatDateTimeText(local), "9999-12-31 23:58:20");
}

// What a datetime or smalldatetime column would round is told apart from
// what it keeps: every millisecond a datetime shows comes back to itself.
TEST(FreeTdsTypesTest, TellsTheDateTimesAColumnKeepsExactly) {
  namespace t = tds_type;
  const struct {
    int client_type;
    int second;
    int millisecond;
    bool kept;
  } cases[] = {
      {t::kDateTime, 0, 0, true},     {t::kDateTime, 0, 3, true},
      {t::kDateTime, 0, 7, true},     {t::kDateTime, 0, 10, true},
      {t::kDateTime, 0, 347, true},   {t::kDateTime, 59, 997, true},
      {t::kDateTime, 0, 345, false},  {t::kDateTime, 0, 15, false},
      {t::kDateTime, 0, 1, false},    {t::kDateTime, 0, 998, false},
      {t::kDateTime, 0, 999, false},  {t::kDateTime4, 0, 0, true},
      {t::kDateTime4, 1, 0, false},   {t::kDateTime4, 0, 3, false},
      {t::kDateTime2, 0, 345, true},  {t::kDateTime2, 0, 1, true},
  };
  for (const auto& c : cases) {
    const DateTime value{2025, 12, 31, 23, 59, c.second, c.millisecond};
    EXPECT_EQ(TdsDateTimeKeeps(c.client_type, value), c.kept)
        << c.client_type << " " << c.second << "." << c.millisecond;
  }
  // Every tick of a second, as a datetime shows it, is kept.
  for (uint32_t tick = 0; tick < 300; ++tick) {
    EXPECT_TRUE(TdsDateTimeKeeps(t::kDateTime, DecodeTdsDateTime(0, tick))) << tick;
  }
}

TEST(FreeTdsTypesTest, MapsWireAndClientTypes) {
  namespace t = tds_type;
  struct Case {
    int client_type, client_size;
    FieldType expected;
  };
  const Case cases[] = {
      {t::kChar, 200, FieldType::kString},
      {t::kChar, 16000, FieldType::kString},
      {t::kChar, 2147483647, FieldType::kMemo},
      {t::kText, 2147483647, FieldType::kMemo},
      {t::kBinary, 16, FieldType::kBytes},
      {t::kBinary, 2147483647, FieldType::kBlob},
      {t::kImage, 2147483647, FieldType::kBlob},
      {t::kUniqueIdentifier, 16, FieldType::kGuid},
      {t::kInt1, 1, FieldType::kSmallint},
      {t::kInt4, 4, FieldType::kInteger},
      {t::kInt8, 8, FieldType::kLargeint},
      {t::kBit, 1, FieldType::kBoolean},
      {t::kMoney, 8, FieldType::kCurrency},
      {t::kDecimal, 17, FieldType::kDecimal},
      {t::kDate, 16, FieldType::kDate},
      {t::kTime, 16, FieldType::kTime},
      {t::kDateTime2, 16, FieldType::kDateTime},
      {0x99, 0, FieldType::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.client_type << " size " << c.client_size);
    EXPECT_EQ(FreeTdsFieldType(c.client_type, c.client_size), c.expected);
  }
}

}  // namespace
}  // namespace brixa
