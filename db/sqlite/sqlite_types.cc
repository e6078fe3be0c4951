#include "db/sqlite/sqlite_types.h"

#include <sqlite3.h>

#include <string>

namespace brixa {

namespace {

// The base name of a declared type, in upper case, without the bracketed
// size and without "UNSIGNED" and the like after the first word.
std::string BaseName(std::string_view declared_type) {
  std::string name;
  for (char c : declared_type) {
    if (c == '(') break;
    name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  size_t start = name.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : name.substr(start);
}

struct TypeName {
  const char* name;  // exact base name
  FieldType type;
};

// Exact names first; anything else goes by SQLite's own affinity rules below.
constexpr TypeName kTypeNames[] = {
    {"INTEGER", FieldType::kInteger},   {"INT", FieldType::kInteger},
    {"MEDIUMINT", FieldType::kInteger}, {"INT4", FieldType::kInteger},
    {"BIGINT", FieldType::kLargeint},   {"INT8", FieldType::kLargeint},
    {"UNSIGNED BIG INT", FieldType::kLargeint},
    {"SMALLINT", FieldType::kSmallint}, {"TINYINT", FieldType::kSmallint},
    {"INT2", FieldType::kSmallint},     {"WORD", FieldType::kSmallint},
    {"BOOLEAN", FieldType::kBoolean},   {"BOOL", FieldType::kBoolean},
    {"BIT", FieldType::kBoolean},
    {"DOUBLE", FieldType::kFloat},      {"DOUBLE PRECISION", FieldType::kFloat},
    {"REAL", FieldType::kFloat},        {"FLOAT", FieldType::kFloat},
    {"MONEY", FieldType::kCurrency},    {"CURRENCY", FieldType::kCurrency},
    {"NUMERIC", FieldType::kDecimal},   {"DECIMAL", FieldType::kDecimal},
    {"DATE", FieldType::kDate},         {"TIME", FieldType::kTime},
    {"DATETIME", FieldType::kDateTime}, {"TIMESTAMP", FieldType::kDateTime},
    {"TEXT", FieldType::kMemo},         {"CLOB", FieldType::kMemo},
    {"MEMO", FieldType::kMemo},         {"LONGTEXT", FieldType::kMemo},
    {"MEDIUMTEXT", FieldType::kMemo},   {"NTEXT", FieldType::kWideMemo},
    {"VARCHAR", FieldType::kString},    {"CHAR", FieldType::kString},
    {"CHARACTER", FieldType::kString},  {"NVARCHAR", FieldType::kWideString},
    {"NCHAR", FieldType::kWideString},  {"JSON", FieldType::kString},
    {"BLOB", FieldType::kBlob},         {"LONGBLOB", FieldType::kBlob},
    {"MEDIUMBLOB", FieldType::kBlob},   {"BINARY", FieldType::kBytes},
    {"VARBINARY", FieldType::kBytes},   {"GUID", FieldType::kGuid},
};

}  // namespace

FieldType FieldTypeFromDeclaredType(std::string_view declared_type) {
  const std::string name = BaseName(declared_type);
  if (name.empty()) return FieldType::kUnknown;
  for (const TypeName& entry : kTypeNames) {
    if (name == entry.name) return entry.type;
  }
  // SQLite's affinity rules, in its order.
  if (name.find("INT") != std::string::npos) return FieldType::kLargeint;
  if (name.find("CHAR") != std::string::npos || name.find("CLOB") != std::string::npos ||
      name.find("TEXT") != std::string::npos) {
    return FieldType::kMemo;
  }
  if (name.find("BLOB") != std::string::npos) return FieldType::kBlob;
  if (name.find("REAL") != std::string::npos || name.find("FLOA") != std::string::npos ||
      name.find("DOUB") != std::string::npos) {
    return FieldType::kFloat;
  }
  return FieldType::kString;
}

FieldType FieldTypeFromStorageClass(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER: return FieldType::kLargeint;
    case SQLITE_FLOAT: return FieldType::kFloat;
    case SQLITE_BLOB: return FieldType::kBlob;
    case SQLITE_TEXT: return FieldType::kMemo;
    default: return FieldType::kString;
  }
}

bool HoldsDateTimeText(FieldType type) {
  return type == FieldType::kDate || type == FieldType::kTime || type == FieldType::kDateTime;
}

}  // namespace brixa
