// One column value as it travels between the drivers and the query objects.
// Text, byte and decimal values are views into memory that the producer of
// the value owns (a cursor's current row, a query's row buffer); they stay
// valid until that producer moves on.
#ifndef BRIXA_DB_VALUE_H_
#define BRIXA_DB_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "db/date_time.h"

namespace brixa {

struct Value {
  enum class Kind {
    kNull,
    kInteger,   // `integer`
    kFloat,     // `real`
    kText,      // `text`, UTF-8
    kBytes,     // `text` holds the bytes
    kDateTime,  // `date_time`, local time
    kDecimal,   // `text` holds the exact decimal text, such as "-12.3400"
  };

  Kind kind = Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string_view text;
  DateTime date_time;

  static Value Null() { return Value(); }
  static Value Integer(int64_t v) { Value r; r.kind = Kind::kInteger; r.integer = v; return r; }
  static Value Float(double v) { Value r; r.kind = Kind::kFloat; r.real = v; return r; }
  static Value Text(std::string_view v) { Value r; r.kind = Kind::kText; r.text = v; return r; }
  static Value Bytes(std::string_view v) { Value r; r.kind = Kind::kBytes; r.text = v; return r; }
  static Value Decimal(std::string_view v) { Value r; r.kind = Kind::kDecimal; r.text = v; return r; }
  static Value Date(const DateTime& v) { Value r; r.kind = Kind::kDateTime; r.date_time = v; return r; }

  bool is_null() const { return kind == Kind::kNull; }
  // True when the value lives in `text`: a text, bytes or a decimal.
  bool has_text() const {
    return kind == Kind::kText || kind == Kind::kBytes || kind == Kind::kDecimal;
  }
};

// Conversions used by the typed accessors of the query objects. Each accepts
// any kind; a NULL gives 0, 0.0 or "" respectively.
//  - AsInteger: floats are truncated, texts parsed (0 when not a number),
//    date-times give their day number truncated.
//  - AsFloat: date-times give their day number, texts are parsed.
//  - AsText: integers in decimal, floats in the shortest form that reads
//    back to the same double, date-times as FormatDateTimeText.
int64_t ValueAsInteger(const Value& value);
double ValueAsFloat(const Value& value);
std::string ValueAsText(const Value& value);

// The date and time that `value` names: a date-time as it is; an integer,
// float or decimal as a day number of years 1 to 9999; a text (or bytes)
// that ParseDateTimeText reads, blanks around it ignored. Returns false for
// every other value (NULL, NaN, infinities, day numbers outside those
// years, other texts): no value is read as a date it does not name.
bool ValueAsDateTime(const Value& value, DateTime* date_time);

}  // namespace brixa

#endif  // BRIXA_DB_VALUE_H_
