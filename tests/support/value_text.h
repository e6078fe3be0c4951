// Values in one comparable line for test expectations: "null", "int:5",
// "float:0.1" (the shortest text that reads back to the same double),
// "text:...", "bytes:00ff", "date:2024-01-02 03:04:05.123", "decimal:-1.50".
#ifndef BRIXA_TESTS_SUPPORT_VALUE_TEXT_H_
#define BRIXA_TESTS_SUPPORT_VALUE_TEXT_H_

#include <charconv>
#include <string>

#include "db/date_time.h"
#include "db/value.h"

namespace brixa::testing {

inline std::string DescribeValue(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kInteger: return "int:" + std::to_string(value.integer);
    case Value::Kind::kFloat: {
      char text[64];
      auto end = std::to_chars(text, text + sizeof text, value.real).ptr;
      return "float:" + std::string(text, end);
    }
    case Value::Kind::kText: return "text:" + std::string(value.text);
    case Value::Kind::kDecimal: return "decimal:" + std::string(value.text);
    case Value::Kind::kDateTime: return "date:" + FormatDateTimeText(value.date_time);
    case Value::Kind::kBytes: {
      static const char kHex[] = "0123456789abcdef";
      std::string out = "bytes:";
      for (unsigned char c : value.text) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      return out;
    }
  }
  return "?";
}

}  // namespace brixa::testing

#endif  // BRIXA_TESTS_SUPPORT_VALUE_TEXT_H_
