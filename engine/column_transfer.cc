#include "engine/column_transfer.h"

#include "util/ascii.h"

namespace brixa {

namespace {

// A value bound for a date that is not a date-time yet: the date it names
// (a day number of years 1 to 9999, a date-time text), or else never a
// date: a number becomes NULL, any other value (a text, such as a negative
// TIME, an interval or a date the calendar cannot hold) stays as the
// source has it. Both are counted in `*column`.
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

Value ByTransfer(Transfer transfer, const Value& value, ColumnPlan* column, std::string* scratch) {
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
    case Transfer::kSkip:
      break;
  }
  return Value::Null();
}

}  // namespace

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

std::vector<ColumnPlan> PlanColumns(const std::vector<ColumnInfo>& source,
                                    const std::vector<ColumnInfo>& target) {
  std::vector<ColumnPlan> plan;
  for (size_t i = 0; i < source.size(); ++i) {
    const ColumnInfo& column = source[i];
    const int target_index = FindColumn(target, column.name);
    if (target_index < 0) continue;
    Transfer transfer = TransferFor(column.type);
    if (AsciiEqualIgnoreCase(column.name, "IDGUID")) {
      transfer = Transfer::kIdGuid;
    } else if (AsciiEqualIgnoreCase(column.name, "AendDatum")) {
      transfer = Transfer::kAendDatum;
    } else if (IsDateOrTime(target[static_cast<size_t>(target_index)].type) &&
               (transfer == Transfer::kText || transfer == Transfer::kInteger ||
                transfer == Transfer::kFloat || transfer == Transfer::kDecimal)) {
      // A date or time column of the backup makes a date of what it
      // receives: the copy decides, so that what names no date is seen.
      transfer = Transfer::kDateTime;
    }
    plan.push_back({static_cast<int>(i), target_index, column.type, transfer, 0, 0});
  }
  return plan;
}

Value TransferValue(ColumnPlan* column, const Value& value, std::string* scratch) {
  const Transfer transfer =
      column->transfer == Transfer::kIdGuid ? TransferFor(column->source_type) : column->transfer;
  return ByTransfer(transfer, value, column, scratch);
}

}  // namespace brixa
