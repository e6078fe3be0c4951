#include "db/sqlite/sqlite_types.h"
#include "tests/support/date_time_at.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brixa {
namespace {

using testing::At;

const char* KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kInteger: return "integer";
    case Value::Kind::kFloat: return "float";
    case Value::Kind::kText: return "text";
    case Value::Kind::kBytes: return "bytes";
    case Value::Kind::kDateTime: return "date-time";
    case Value::Kind::kDecimal: return "decimal";
  }
  return "?";
}

TEST(SqliteValueFormTest, ValuesTakeTheFormOfTheTargetColumn) {
  const double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* label;
    Value value;
    const char* declared_type;
    Value::Kind kind;
    const char* text;  // ValueAsText of the result
  } rows[] = {
      {"date-time into DATETIME", Value::Date(At(2024, 2, 29, 13, 5, 7)), "DATETIME",
       Value::Kind::kText, "2024-02-29 13:05:07"},
      {"ms kept", Value::Date(At(2024, 2, 29, 13, 5, 7, 40)), "datetime", Value::Kind::kText,
       "2024-02-29 13:05:07.040"},
      {"day number into TIMESTAMP", Value::Float(36526.75), "TIMESTAMP", Value::Kind::kText,
       "2000-01-01 18:00:00"},
      {"day number into DATE", Value::Float(36526.75), "DATE", Value::Kind::kText, "2000-01-01"},
      {"day number into TIME", Value::Float(36526.75), "TIME", Value::Kind::kText, "18:00:00"},
      {"integer day into DATE", Value::Integer(2), "DATE", Value::Kind::kText, "1900-01-01"},
      {"text date-time into DATETIME", Value::Text("2024-02-29T01:02:03"), "DATETIME",
       Value::Kind::kText, "2024-02-29 01:02:03"},
      {"other text into DATETIME", Value::Text("soon"), "DATETIME", Value::Kind::kText, "soon"},
      // A number that is no day number of years 1 to 9999 is never a date.
      {"day number after 9999 into DATETIME", Value::Float(1e10), "DATETIME",
       Value::Kind::kFloat, "1e+10"},
      {"infinity into DATE", Value::Float(kInf), "DATE", Value::Kind::kFloat, "inf"},
      {"day number before year 1 into DATE", Value::Integer(-700000), "DATE",
       Value::Kind::kInteger, "-700000"},
      {"date-time into DOUBLE", Value::Date(At(1900, 1, 1, 6)), "DOUBLE", Value::Kind::kFloat,
       "2.25"},
      {"decimal into DOUBLE", Value::Decimal("0.1"), "DOUBLE", Value::Kind::kFloat, "0.1"},
      {"integer into REAL", Value::Integer(7), "REAL", Value::Kind::kFloat, "7"},
      {"infinity into DOUBLE", Value::Float(-kInf), "DOUBLE", Value::Kind::kFloat, "-inf"},
      {"NaN into DOUBLE", Value::Float(std::nan("")), "DOUBLE", Value::Kind::kNull, ""},
      {"NaN into TEXT", Value::Float(std::nan("")), "TEXT", Value::Kind::kNull, ""},
      {"whole decimal into INTEGER", Value::Decimal("42.000"), "INTEGER", Value::Kind::kInteger,
       "42"},
      {"decimal with fraction into INTEGER", Value::Decimal("42.5"), "INTEGER",
       Value::Kind::kFloat, "42.5"},
      {"whole float into INTEGER", Value::Float(3.0), "INTEGER", Value::Kind::kInteger, "3"},
      {"float with fraction into INT", Value::Float(3.25), "INT", Value::Kind::kFloat, "3.25"},
      {"big integer into INTEGER", Value::Integer(std::numeric_limits<int64_t>::min()), "INTEGER",
       Value::Kind::kInteger, "-9223372036854775808"},
      {"decimal into VARCHAR", Value::Decimal("-12.3400"), "VARCHAR(20)", Value::Kind::kText,
       "-12.3400"},
      {"integer into TEXT", Value::Integer(12), "TEXT", Value::Kind::kText, "12"},
      {"float into JSON", Value::Float(0.5), "JSON", Value::Kind::kText, "0.5"},
      {"date-time into TEXT", Value::Date(At(2024, 1, 2)), "TEXT", Value::Kind::kText,
       "2024-01-02 00:00:00"},
      {"bytes into BLOB", Value::Bytes(std::string_view("\0\1", 2)), "BLOB", Value::Kind::kBytes,
       std::string_view("\0\1", 2).data()},
      {"text into BLOB", Value::Text("abc"), "BLOB", Value::Kind::kBytes, "abc"},
      {"decimal into NUMERIC", Value::Decimal("1.50"), "NUMERIC(10,2)", Value::Kind::kDecimal,
       "1.50"},
      {"date-time into untyped", Value::Date(At(2024, 1, 2)), "", Value::Kind::kText,
       "2024-01-02 00:00:00"},
      {"NULL stays", Value::Null(), "INTEGER", Value::Kind::kNull, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string storage;
    const Value result = SqliteValueForm(row.value, row.declared_type, &storage);
    EXPECT_STREQ(KindName(result.kind), KindName(row.kind));
    if (row.kind != Value::Kind::kBytes) {
      EXPECT_EQ(ValueAsText(result), row.text);
    }
  }
  std::string storage;
  const Value bytes = SqliteValueForm(Value::Bytes(std::string_view("\0\1", 2)), "BLOB", &storage);
  EXPECT_EQ(bytes.text, std::string_view("\0\1", 2));
}

}  // namespace
}  // namespace brixa
