#include "engine/table_copy.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "db/field_type.h"
#include "db/query.h"
#include "schema/guid.h"

namespace brixa {

namespace {

// How a source column's values travel, decided once per table.
enum class Transfer {
  kSkip,      // no backup column of that name, or a type that is not transferred
  kText,
  kInteger,
  kFloat,
  kDateTime,
  kDecimal,
  kBytes,
  kIdGuid,    // "IDGUID": a NULL gets a new GUID
  kAendDatum, // "AendDatum": always as a date and time
};

Transfer TransferFor(FieldType type) {
  switch (type) {
    case FieldType::kString:
    case FieldType::kWideString:
    case FieldType::kMemo:
    case FieldType::kWideMemo:
    case FieldType::kGuid:  // kept as its text form rather than dropped
      return Transfer::kText;
    case FieldType::kSmallint:
    case FieldType::kInteger:
    case FieldType::kLargeint:
    case FieldType::kBoolean:
      return Transfer::kInteger;
    case FieldType::kFloat:
    case FieldType::kCurrency:
      return Transfer::kFloat;
    case FieldType::kDate:
    case FieldType::kTime:
    case FieldType::kDateTime:
      return Transfer::kDateTime;
    case FieldType::kDecimal:
      return Transfer::kDecimal;
    case FieldType::kBytes:
    case FieldType::kBlob:
      return Transfer::kBytes;
    case FieldType::kOther:
    case FieldType::kUnknown:
      return Transfer::kSkip;
  }
  return Transfer::kSkip;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t n = a.size();
  for (size_t i = 0; i < n; ++i) {
    if (b[i] == '\0') return false;
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return b[n] == '\0';
}

bool IsDateOrTime(FieldType type) {
  return type == FieldType::kDate || type == FieldType::kTime || type == FieldType::kDateTime;
}

struct ColumnPlan {
  int source = 0;
  int target = 0;
  Transfer transfer = Transfer::kSkip;
  // Values bound for a date that named none (see NotYetDate).
  int64_t kept_as_text = 0;
  int64_t set_to_null = 0;
};

std::vector<ColumnPlan> PlanColumns(const TQuery& source, const TQuery& backup) {
  std::vector<ColumnPlan> plan;
  for (int i = 0; i < source.FieldCount(); ++i) {
    const ColumnInfo& column = source.Column(i);
    int target = backup.FindField(column.name);
    if (target < 0) continue;
    Transfer transfer = TransferFor(column.type);
    if (EqualsIgnoringCase(column.name, "IDGUID")) {
      // The name rule applies to NULLs; a value travels by its type.
      transfer = Transfer::kIdGuid;
    } else if (EqualsIgnoringCase(column.name, "AendDatum")) {
      transfer = Transfer::kAendDatum;
    } else if (IsDateOrTime(backup.Column(target).type) &&
               (transfer == Transfer::kText || transfer == Transfer::kInteger ||
                transfer == Transfer::kFloat || transfer == Transfer::kDecimal)) {
      // A date or time column of the backup makes a date of what it
      // receives: the copy decides, so that what names no date is seen.
      transfer = Transfer::kDateTime;
    }
    plan.push_back({i, target, transfer});
  }
  return plan;
}

// A value bound for a date that is not a date-time yet: the date it names
// (a day number of years 1 to 9999, a date-time text), or else never a
// date: a number (NaN, an infinity, a day number outside those years)
// becomes NULL, any other value (a text, such as a negative TIME, an
// interval or a date the calendar cannot hold) stays as the source has it.
// Both are counted in `*column`.
Value NotYetDate(const Value& value, ColumnPlan* column) {
  DateTime date_time;
  if (ValueAsDateTime(value, &date_time)) return Value::Date(date_time);
  if (value.kind == Value::Kind::kInteger || value.kind == Value::Kind::kFloat ||
      value.kind == Value::Kind::kDecimal) {
    ++column->set_to_null;
    return Value::Null();
  }
  ++column->kept_as_text;
  return value;
}

// The value to write for a non-NULL source value, by the column's transfer.
// A value that a driver delivers in another form than its type suggests
// (a decimal text for an unsigned 64-bit integer, say) is passed on as it
// is: the backup file's value forms place it without loss.
Value Converted(Transfer transfer, const Value& value, const ColumnInfo& source_column,
                ColumnPlan* column, std::string* scratch) {
  switch (transfer) {
    case Transfer::kText:
      if (value.kind == Value::Kind::kText) return value;
      *scratch = ValueAsText(value);
      return Value::Text(*scratch);
    case Transfer::kInteger:
      if (value.kind == Value::Kind::kInteger || value.kind == Value::Kind::kDecimal) return value;
      return Value::Integer(ValueAsInteger(value));
    case Transfer::kFloat:
      if (value.kind == Value::Kind::kFloat || value.kind == Value::Kind::kDecimal) return value;
      return Value::Float(ValueAsFloat(value));
    case Transfer::kDateTime:
    case Transfer::kAendDatum:
      if (value.kind == Value::Kind::kDateTime) return value;
      return NotYetDate(value, column);
    case Transfer::kDecimal:
      return value;
    case Transfer::kBytes:
      if (value.kind == Value::Kind::kBytes) return value;
      return Value::Bytes(value.text);
    case Transfer::kIdGuid:
      return Converted(TransferFor(source_column.type), value, source_column, column, scratch);
    case Transfer::kSkip:
      break;
  }
  return Value::Null();
}

}  // namespace

std::string SourceSelect(DatabaseKind kind, const std::string& table) {
  std::string name = table;
  switch (kind) {
    case dkMySQL:
      return "SELECT * FROM " + name;
    case dkFirebird:
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      return "SELECT * FROM \"" + name + "\"";
    case dkPostgreSQL:
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return "SELECT * FROM \"" + name + "\"";
    case dkMsSQL:
    case dkFreeTdsMsSQL:
    case dkSybase:
    case dkSybaseMsSQL:
      return "SELECT * FROM [" + name + "]";
    case dkSQLite:
      break;
  }
  return "SELECT * FROM " + name;
}

std::string UnreadDatesWarning(const std::string& table, const UnreadDates& unread) {
  const int64_t count = unread.kept_as_text + unread.set_to_null;
  return "W: " + table + "." + unread.column + ": " + std::to_string(count) +
         (count == 1 ? " value" : " values") + " not readable as a date: " +
         std::to_string(unread.kept_as_text) + " kept as text, " +
         std::to_string(unread.set_to_null) + " set to NULL";
}

CopiedTable CopyTable(TQuery& source, TQuery& backup, DatabaseKind kind, const std::string& table,
                      const CopyProgress& progress) {
  source.Close();
  source.SetSQL(SourceSelect(kind, table));
  backup.Close();
  if (EqualsIgnoringCase(table, "param")) {
    backup.SetSQL("DELETE FROM `" + table + "`");
    backup.ExecSQL();
  }
  backup.SetSQL("SELECT * FROM `" + table + "`");
  source.Open();
  backup.Open();

  std::vector<ColumnPlan> plan = PlanColumns(source, backup);
  // The values go to the backup without being copied: each is the source's
  // current row (valid until its Next, after the Post) or a text of its own
  // column here (valid until the next row).
  std::vector<std::string> scratch(plan.size());
  int64_t rows = 0;
  if (progress) progress(table, 0, false);
  while (!source.Eof()) {
    backup.Append();
    for (size_t i = 0; i < plan.size(); ++i) {
      ColumnPlan& column = plan[i];
      if (column.transfer == Transfer::kSkip) continue;
      const Value value = source.GetValue(column.source);
      if (value.is_null()) {
        if (column.transfer == Transfer::kIdGuid) {
          scratch[i] = NewGuidText();
          backup.SetValueInPlace(column.target, Value::Text(scratch[i]));
        }
        continue;
      }
      if (column.transfer == Transfer::kIdGuid &&
          TransferFor(source.Column(column.source).type) == Transfer::kSkip) {
        continue;
      }
      backup.SetValueInPlace(column.target, Converted(column.transfer, value,
                                                      source.Column(column.source), &column,
                                                      &scratch[i]));
    }
    backup.Post();
    ++rows;
    if (progress && rows % 4096 == 0) progress(table, rows, false);
    source.Next();
  }
  if (progress) progress(table, rows, true);
  CopiedTable copied;
  copied.rows = rows;
  for (const ColumnPlan& column : plan) {
    if (column.kept_as_text == 0 && column.set_to_null == 0) continue;
    copied.unread_dates.push_back(
        {backup.Column(column.target).name, column.kept_as_text, column.set_to_null});
  }
  return copied;
}

}  // namespace brixa
