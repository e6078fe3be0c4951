/*
 * Maps a column type to a short English name and tells whether it is one of the three calendar
 * types; both functions depend on their argument alone and keep no state.
 */
#include "db/field_type.h"

namespace brixa {

const char* FieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::kUnknown: return "unknown";
    case FieldType::kString: return "string";
    case FieldType::kWideString: return "wide string";
    case FieldType::kSmallint: return "smallint";
    case FieldType::kInteger: return "integer";
    case FieldType::kLargeint: return "largeint";
    case FieldType::kBoolean: return "boolean";
    case FieldType::kFloat: return "float";
    case FieldType::kCurrency: return "currency";
    case FieldType::kDate: return "date";
    case FieldType::kTime: return "time";
    case FieldType::kDateTime: return "date-time";
    case FieldType::kDecimal: return "decimal";
    case FieldType::kBytes: return "bytes";
    case FieldType::kBlob: return "blob";
    case FieldType::kMemo: return "memo";
    case FieldType::kWideMemo: return "wide memo";
    case FieldType::kGuid: return "guid";
    case FieldType::kOther: return "other";
  }
  // Reached when the value matches no enumerator, for example static_cast<FieldType>(99), so that
  // a caller still gets a printable literal.
  return "unknown";
}

bool IsDateOrTime(FieldType type) {
  return type == FieldType::kDate || type == FieldType::kTime || type == FieldType::kDateTime;
}

}  // namespace brixa
