#include "engine/column_transfer.h"

#include "util/ascii.h"

namespace brixa {

namespace {

// A value bound for a date that is not a date-time yet: the date it names
// (a day number of years 1 to 9999, a date-time text), or else never a
// date: a number becomes NULL, any other value (a text, such as a negative
// TIME, an interval or a date the calendar cannot hold) stays as the
// source has it. Both are counted in `*misses`.
void ConvertToDate(Value* value, DateMisses* misses) {
  DateTime date_time;
  if (ValueAsDateTime(*value, &date_time)) {
    *value = Value::Date(date_time);
  } else if (value->kind == Value::Kind::kInteger || value->kind == Value::Kind::kFloat ||
             value->kind == Value::Kind::kDecimal) {
    ++misses->set_to_null;
    *value = Value::Null();
  } else {
    ++misses->kept_as_text;
  }
}

// A value that travels in its own form is left as it is, unread beyond its
// kind: this runs for every value of a table copied.
void ConvertForTransfer(Transfer transfer, Value* value, std::string* scratch,
                        DateMisses* misses) {
  switch (transfer) {
    case Transfer::kText:
      if (value->kind == Value::Kind::kText) return;
      *scratch = ValueAsText(*value);
      *value = Value::Text(*scratch);
      return;
    case Transfer::kInteger:
      if (value->kind == Value::Kind::kInteger || value->kind == Value::Kind::kDecimal) return;
      *value = Value::Integer(ValueAsInteger(*value));
      return;
    case Transfer::kFloat:
      if (value->kind == Value::Kind::kFloat || value->kind == Value::Kind::kDecimal) return;
      *value = Value::Float(ValueAsFloat(*value));
      return;
    case Transfer::kDateTime:
    case Transfer::kAendDatum:
      if (value->kind != Value::Kind::kDateTime) ConvertToDate(value, misses);
      return;
    case Transfer::kDecimal:
    case Transfer::kAsStored:
      return;
    case Transfer::kBytes:
      if (value->kind != Value::Kind::kBytes) *value = Value::Bytes(value->text);
      return;
    case Transfer::kIdGuid:
    case Transfer::kSkip:
      break;
  }
  *value = Value::Null();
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
    plan.push_back({static_cast<int>(i), target_index, column.type, transfer});
  }
  return plan;
}

void TransferValue(const ColumnPlan& column, Value* value, std::string* scratch,
                   DateMisses* misses) {
  const Transfer transfer =
      column.transfer == Transfer::kIdGuid ? TransferFor(column.source_type) : column.transfer;
  ConvertForTransfer(transfer, value, scratch, misses);
}

}  // namespace brixa
