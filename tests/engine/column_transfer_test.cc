// The copy's column planning (which source column feeds which backup
// column, and how) and the form in which each value is written.
#include "engine/column_transfer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/support/date_time_at.h"
#include "tests/support/value_text.h"

namespace brixa {
namespace {

using testing::DescribeValue;

// The value TransferValue makes of `value`, its misses counted in `*misses`.
Value Transferred(const ColumnPlan& column, Value value, std::string* scratch,
                  DateMisses* misses) {
  // TransferValue changes the value in place, so this works on the by-value parameter and leaves
  // the caller's row untouched. A text made here lies in `*scratch`, which must therefore outlive
  // the returned value.
  TransferValue(column, &value, scratch, misses);
  return value;
}

// Sets just the name and type that the planning test varies; the other fields keep their defaults.
ColumnInfo Column(const std::string& name, FieldType type) {
  ColumnInfo column;
  column.name = name;
  column.type = type;
  return column;
}

TEST(ColumnTransferTest, PlansColumnsByNameThenByType) {
  // Names differ in case from the target's on purpose: id, idguid and AENDDATUM must still find
  // ID, IDGUID and AendDatum. Extra has no counterpart, so 12 source columns give 11 plans.
  const std::vector<ColumnInfo> source = {
      Column("id", FieldType::kInteger),       Column("Extra", FieldType::kString),
      Column("idguid", FieldType::kGuid),      Column("AENDDATUM", FieldType::kString),
      Column("Bild", FieldType::kBlob),        Column("Preis", FieldType::kCurrency),
      Column("Punkte", FieldType::kOther),     Column("Menge", FieldType::kDecimal),
      Column("Datum", FieldType::kDate),       Column("Name", FieldType::kWideMemo),
      Column("Termin", FieldType::kString),    Column("Zeit", FieldType::kFloat),
  };
  // Ordered differently from the source, so that matching by position would fail: Name is at 9 in
  // the source and at 2 here.
  const std::vector<ColumnInfo> target = {
      Column("ID", FieldType::kInteger),    Column("IDGUID", FieldType::kString),
      Column("Name", FieldType::kString),   Column("AendDatum", FieldType::kDateTime),
      Column("Bild", FieldType::kBlob),     Column("Preis", FieldType::kFloat),
      Column("Punkte", FieldType::kString), Column("Menge", FieldType::kFloat),
      Column("Datum", FieldType::kDate),    Column("Termin", FieldType::kDateTime),
      Column("Zeit", FieldType::kTime),
  };
  // Positions in the two lists above, in source order. Punkte, of type kOther, keeps its place in
  // the plan with kSkip, while Extra has no entry at all. Menge shows the source's type deciding:
  // a decimal bound for a float column is planned as kDecimal.
  const struct {
    int source;
    int target;
    Transfer transfer;
  } expected[] = {
      {0, 0, Transfer::kInteger},  {2, 1, Transfer::kIdGuid}, {3, 3, Transfer::kAendDatum},
      {4, 4, Transfer::kBytes},    {5, 5, Transfer::kFloat},  {6, 6, Transfer::kSkip},
      {7, 7, Transfer::kDecimal},  {8, 8, Transfer::kDateTime}, {9, 2, Transfer::kText},
      // A date or time column of the backup reads text and numbers as dates.
      {10, 9, Transfer::kDateTime}, {11, 10, Transfer::kDateTime},
  };
  const std::vector<ColumnPlan> plan = PlanColumns(source, target);
  // Ends the test on a mismatch, because the loop runs to plan.size() and indexes expected with
  // it.
  ASSERT_EQ(plan.size(), std::size(expected));
  for (size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(source[static_cast<size_t>(expected[i].source)].name);
    EXPECT_EQ(plan[i].source, expected[i].source);
    EXPECT_EQ(plan[i].target, expected[i].target);
    EXPECT_EQ(plan[i].transfer, expected[i].transfer);
    // The plan carries the source's type along because the transfer alone does not settle how a
    // value travels: the tests below get different results for kIdGuid depending on it.
    EXPECT_EQ(plan[i].source_type, source[static_cast<size_t>(plan[i].source)].type);
  }
}

TEST(ColumnTransferTest, OnlyIdGuidTransfersNullsAndItsValueTravelsByItsType) {
  const ColumnPlan guid_text{0, 0, FieldType::kString, Transfer::kIdGuid};
  // Same transfer as guid_text with a source type of kOther: a null is still passed on, but a
  // value is not. The two questions therefore have to be asked separately.
  const ColumnPlan guid_other{0, 0, FieldType::kOther, Transfer::kIdGuid};
  const ColumnPlan other{0, 0, FieldType::kOther, Transfer::kSkip};
  const ColumnPlan text{0, 0, FieldType::kString, Transfer::kText};
  EXPECT_TRUE(TransfersNull(guid_text));
  EXPECT_TRUE(TransfersNull(guid_other));
  EXPECT_FALSE(TransfersNull(text));
  EXPECT_TRUE(TransfersValue(guid_text));
  EXPECT_FALSE(TransfersValue(guid_other));
  EXPECT_FALSE(TransfersValue(other));
  EXPECT_TRUE(TransfersValue(text));
}

TEST(ColumnTransferTest, ValuesTakeTheFormOfTheirTransfer) {
  // As a day number counted from 1899-12-30 this is 45351.5: day 45351 is 29 February 2024 and the
  // half is noon. The rows below that start from a number rely on it.
  const DateTime noon = testing::At(2024, 2, 29, 12);
  const struct {
    const char* label;
    // The source column's type, which can steer the result: the text "5" under kIdGuid becomes an
    // integer because its column is kInteger, while a GUID from a kString column stays text.
    FieldType type;
    Transfer transfer;
    Value value;
    // The kind of the written value, a colon, then its content, so a right number in the wrong
    // form fails too. The decimal 18446744073709551615 exceeds a signed 64-bit integer and must
    // stay a decimal, and 1.10 must keep its last zero, which a float would lose.
    const char* expected;
  } rows[] = {
      {"text stays", FieldType::kString, Transfer::kText, Value::Text("abc"), "text:abc"},
      {"integer as text", FieldType::kString, Transfer::kText, Value::Integer(42), "text:42"},
      {"float as text", FieldType::kMemo, Transfer::kText, Value::Float(0.1), "text:0.1"},
      {"integer stays", FieldType::kInteger, Transfer::kInteger, Value::Integer(-7), "int:-7"},
      {"wide decimal stays", FieldType::kLargeint, Transfer::kInteger,
       Value::Decimal("18446744073709551615"), "decimal:18446744073709551615"},
      {"integer text", FieldType::kInteger, Transfer::kInteger, Value::Text("12"), "int:12"},
      {"float truncates", FieldType::kSmallint, Transfer::kInteger, Value::Float(2.9), "int:2"},
      {"float stays", FieldType::kFloat, Transfer::kFloat, Value::Float(2.5), "float:2.5"},
      {"integer as float", FieldType::kCurrency, Transfer::kFloat, Value::Integer(3), "float:3"},
      {"money decimal stays", FieldType::kCurrency, Transfer::kFloat, Value::Decimal("1.10"),
       "decimal:1.10"},
      {"date stays", FieldType::kDate, Transfer::kDateTime, Value::Date(noon),
       "date:2024-02-29 12:00:00"},
      {"day number as date", FieldType::kDateTime, Transfer::kDateTime, Value::Float(45351.5),
       "date:2024-02-29 12:00:00"},
      {"date text as date", FieldType::kDateTime, Transfer::kDateTime,
       Value::Text("2024-02-29 12:00:00"), "date:2024-02-29 12:00:00"},
      {"AendDatum text", FieldType::kString, Transfer::kAendDatum,
       Value::Text("2024-02-29 12:00:00"), "date:2024-02-29 12:00:00"},
      {"AendDatum number", FieldType::kFloat, Transfer::kAendDatum, Value::Float(45351.5),
       "date:2024-02-29 12:00:00"},
      {"decimal stays", FieldType::kDecimal, Transfer::kDecimal, Value::Decimal("-12.3400"),
       "decimal:-12.3400"},
      {"bytes stay", FieldType::kBlob, Transfer::kBytes, Value::Bytes("\x01\x02"),
       "bytes:0102"},
      {"text as bytes", FieldType::kBytes, Transfer::kBytes, Value::Text("AB"), "bytes:4142"},
      {"IDGUID text", FieldType::kString, Transfer::kIdGuid,
       Value::Text("{0A0B0C0D-0000-4000-8000-000000000000}"),
       "text:{0A0B0C0D-0000-4000-8000-000000000000}"},
      {"IDGUID integer", FieldType::kInteger, Transfer::kIdGuid, Value::Text("5"), "int:5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string scratch;
    const ColumnPlan column{0, 0, row.type, row.transfer};
    DateMisses misses;
    EXPECT_EQ(DescribeValue(Transferred(column, row.value, &scratch, &misses)), row.expected);
    // The counters start new for each row, so the zero sum says that this very value was converted
    // without a miss, including the rows that have nothing to do with dates.
    EXPECT_EQ(misses.kept_as_text + misses.set_to_null, 0);
  }
}

TEST(ColumnTransferTest, AValueThatNamesNoDateIsNeverMadeOne) {
  const struct {
    const char* label;
    Value value;
    // A text that cannot be read as a date is kept as it is, while a number that cannot be one
    // becomes null. 3e6 is out of range because 9999-12-31 is day 2958465. The last row is the
    // counterpart: a decimal that does name a day becomes a date and counts as no miss.
    const char* expected;
    int64_t kept_as_text;
    int64_t set_to_null;
  } rows[] = {
      {"negative TIME text", Value::Text("-01:30:00"), "text:-01:30:00", 1, 0},
      {"interval text", Value::Text("3 days"), "text:3 days", 1, 0},
      {"NaN", Value::Float(std::numeric_limits<double>::quiet_NaN()), "null", 0, 1},
      {"day number after 9999", Value::Float(3e6), "null", 0, 1},
      {"decimal day number", Value::Decimal("45351.5"), "date:2024-02-29 12:00:00", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string scratch;
    // All rows share this one plan, so the differing results come from the values alone: a float
    // is treated as a number even though the column is declared as kString.
    const ColumnPlan column{0, 0, FieldType::kString, Transfer::kAendDatum};
    DateMisses misses;
    EXPECT_EQ(DescribeValue(Transferred(column, row.value, &scratch, &misses)), row.expected);
    EXPECT_EQ(misses.kept_as_text, row.kept_as_text);
    EXPECT_EQ(misses.set_to_null, row.set_to_null);
  }
}

TEST(ColumnTransferTest, AMadeTextLivesInTheScratchBuffer) {
  std::string scratch;
  const ColumnPlan column{0, 0, FieldType::kString, Transfer::kText};
  DateMisses misses;
  // An integer has no text to point to, so its digits have to be made. Value::Text would not test
  // this, as that text already exists.
  const Value written = Transferred(column, Value::Integer(12345), &scratch, &misses);
  EXPECT_EQ(scratch, "12345");
  // Compares addresses, not contents: the value only refers to the buffer. It has to be used
  // before the same scratch serves another value or goes out of scope.
  EXPECT_EQ(written.text.data(), scratch.data());
}

}  // namespace
}  // namespace brixa
