/*
 * Encodes values for PostgreSQL's binary COPY stream, appending to a string the caller owns. A
 * column's type is mapped to a binary form once; each value is then tested against that form
 * before it is encoded, because the encoder relies on the test and does not repeat it. A stream is
 * one header, then for each row a field count and its fields, then one trailer.
 */
#include "db/postgresql/postgresql_binary_copy.h"

#include <cstring>
#include <limits>

#include "db/date_time.h"
#include "db/postgresql/postgresql_types.h"
#include "util/error.h"

namespace brixa {

namespace {

// PostgreSQL counts dates and timestamps from 2000-01-01.
const int64_t kEpochDays = DaysFromCivil(2000, 1, 1);
// LL keeps the product in 64 bits: 86,400,000,000 does not fit in 32.
constexpr int64_t kMicrosecondsPerDay = 86400LL * 1000000;

// Fills from the last byte backwards, so 258 in 4 bytes becomes 00 00 01 02. Higher bits are
// dropped, which leaves a negative number in two's complement of the chosen width: -2 in 2 bytes
// is FF FE. `bytes` must not exceed 8, the size of the local array.
void AppendBigEndian(uint64_t number, int bytes, std::string* out) {
  char data[8];
  for (int i = bytes - 1; i >= 0; --i) {
    data[i] = static_cast<char>(number & 0xFF);
    number >>= 8;
  }
  out->append(data, static_cast<size_t>(bytes));
}

// One field: its length, then its `bytes` bytes of `number`.
void AppendNumberField(uint64_t number, int bytes, std::string* out) {
  AppendBigEndian(static_cast<uint64_t>(bytes), 4, out);
  AppendBigEndian(number, bytes, out);
}

bool InRange(int64_t number, int64_t low, int64_t high) { return number >= low && number <= high; }

// Microseconds of `value` from 2000-01-01 00:00 of its own clock.
int64_t Microseconds(const DateTime& value) {
  // Negative before 2000, while the time of day still counts forward: 1999-12-31 23:00 is -1 day
  // plus 82,800 seconds, giving -3,600,000,000 microseconds.
  const int64_t days = DaysFromCivil(value.year, value.month, value.day) - kEpochDays;
  const int64_t seconds = (value.hour * 60LL + value.minute) * 60 + value.second;
  return days * kMicrosecondsPerDay + seconds * 1000000 + value.millisecond * 1000LL;
}

}  // namespace

// A type not listed yields kNone, and one such column makes the copy writer use the text format
// for the whole table.
BinaryColumn BinaryColumnFor(Oid type) {
  switch (type) {
    case kPgInt2: return BinaryColumn::kInt2;
    case kPgInt4: return BinaryColumn::kInt4;
    case kPgInt8: return BinaryColumn::kInt8;
    case kPgFloat8: return BinaryColumn::kFloat8;
    case kPgText:
    case kPgVarchar:
    case kPgBpchar:
    case kPgJson: return BinaryColumn::kCharacters;
    case kPgBytea: return BinaryColumn::kBytea;
    case kPgDate: return BinaryColumn::kDate;
    case kPgTimestamp: return BinaryColumn::kTimestamp;
    case kPgTimestamptz: return BinaryColumn::kTimestamptz;
    default: return BinaryColumn::kNone;
  }
}

void AppendBinaryCopyHeader(std::string* out) {
  static constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // and its terminating NUL
  // sizeof counts the terminating NUL, so 11 bytes go out; a strlen-based append would lose the
  // last.
  out->append(kSignature, sizeof kSignature);
  AppendBigEndian(0, 4, out);  // flags
  AppendBigEndian(0, 4, out);  // header extension length
}

// A field count of -1 in 16 bits, standing where the next row's count would be.
void AppendBinaryCopyTrailer(std::string* out) { AppendBigEndian(0xFFFF, 2, out); }

void AppendBinaryRowStart(int fields, std::string* out) {
  AppendBigEndian(static_cast<uint64_t>(fields), 2, out);
}

bool TakesBinary(const Value& value, BinaryColumn column) {
  switch (value.kind) {
    case Value::Kind::kNull:
      // NULL is only a length, so it suits every binary form.
      return column != BinaryColumn::kNone;
    case Value::Kind::kInteger:
      switch (column) {
        // 40000 is turned down here but accepted for kInt4.
        case BinaryColumn::kInt2: return InRange(value.integer, INT16_MIN, INT16_MAX);
        case BinaryColumn::kInt4: return InRange(value.integer, INT32_MIN, INT32_MAX);
        // A double holds the nearest value to an integer, as reading its
        // decimal text gives.
        case BinaryColumn::kInt8:
        case BinaryColumn::kFloat8: return true;
        default: return false;
      }
    case Value::Kind::kFloat:
      return column == BinaryColumn::kFloat8;
    case Value::Kind::kText:
      return column == BinaryColumn::kCharacters;
    case Value::Kind::kBytes:
      return column == BinaryColumn::kBytea;
    case Value::Kind::kDateTime:
      // The text form carries the local time and its offset: a date column
      // keeps its date, a timestamp its local time, a timestamptz the
      // instant.
      return column == BinaryColumn::kDate || column == BinaryColumn::kTimestamp ||
             column == BinaryColumn::kTimestamptz;
    case Value::Kind::kDecimal:
      return false;
  }
  // Reached only by a kind outside the enumerators; it goes to the text form.
  return false;
}

void AppendBinaryField(const Value& value, BinaryColumn column, std::string* out,
                       bool with_bytes) {
  switch (value.kind) {
    case Value::Kind::kNull:
      // The length -1, with no bytes after it.
      AppendBigEndian(0xFFFFFFFF, 4, out);
      return;
    case Value::Kind::kInteger:
      if (column == BinaryColumn::kFloat8) {
        double number = static_cast<double>(value.integer);
        uint64_t bits;
        // Copies the bit pattern rather than the number: 1 is sent as 3F F0 and six zero bytes.
        std::memcpy(&bits, &number, sizeof bits);
        AppendNumberField(bits, 8, out);
        return;
      }
      // Narrowing loses nothing because TakesBinary has already checked the range.
      AppendNumberField(static_cast<uint64_t>(value.integer),
                        column == BinaryColumn::kInt2 ? 2 : column == BinaryColumn::kInt4 ? 4 : 8,
                        out);
      return;
    case Value::Kind::kFloat: {
      uint64_t bits;
      std::memcpy(&bits, &value.real, sizeof bits);
      AppendNumberField(bits, 8, out);
      return;
    }
    case Value::Kind::kText:
      // Checked before anything is appended, so `out` is unchanged when this throws.
      if (value.text.find('\0') != std::string_view::npos) ThrowNulInText();
      [[fallthrough]];
    case Value::Kind::kBytes:
      // The length field is a signed 32-bit number, so a longer value would read as a negative
      // length.
      if (value.text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw DatabaseError("PostgreSQL cannot take a value of " +
                            std::to_string(value.text.size()) + " bytes in one field");
      }
      AppendBigEndian(value.text.size(), 4, out);
      if (with_bytes) out->append(value.text);
      return;
    case Value::Kind::kDateTime: {
      const DateTime& local = value.date_time;
      if (column == BinaryColumn::kDate) {
        const int64_t days = DaysFromCivil(local.year, local.month, local.day) - kEpochDays;
        // 1999-12-31 is day -1, sent as FF FF FF FF.
        AppendNumberField(static_cast<uint64_t>(days), 4, out);
        return;
      }
      int64_t microseconds = Microseconds(local);
      if (column == BinaryColumn::kTimestamptz) {
        // Turns local time into UTC: with an offset of 7200 seconds, 12:00 becomes 10:00.
        microseconds -= LocalUtcOffsetSeconds(local) * 1000000LL;
      }
      AppendNumberField(static_cast<uint64_t>(microseconds), 8, out);
      return;
    }
    case Value::Kind::kDecimal:
      break;
  }
  // A caller that asks TakesBinary first does not get here, since it answers false for decimals.
  throw DatabaseError("a decimal value has no binary COPY form here");
}

}  // namespace brixa
