// How the columns of a source table travel into the backup table: which
// source column feeds which backup column (matched by name without regard
// to case), and in which form each value is written, decided once per table
// from the type the database layer reports for the source column.
//
// Two names come before the type: a NULL "IDGUID" gets a new GUID, and
// "AendDatum" always travels as a date and time. A date or time column of
// the backup makes a date of the text and numbers it receives. A value
// bound for a date that names none is never made one: a number (NaN, an
// infinity, a day number outside years 1 to 9999) becomes NULL, any other
// value stays as the source has it; both are counted (DateMisses).
#ifndef BRIXA_ENGINE_COLUMN_TRANSFER_H_
#define BRIXA_ENGINE_COLUMN_TRANSFER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/field_type.h"
#include "db/value.h"

namespace brixa {

// How a source column's values travel.
enum class Transfer {
  kSkip,       // a type that is not transferred
  kText,
  kInteger,
  kFloat,
  kDateTime,
  kDecimal,
  kBytes,
  kIdGuid,     // "IDGUID": a NULL gets a new GUID, a value travels by its type
  kAendDatum,  // "AendDatum": always as a date and time
  kAsStored,   // as the backup file holds it, NULL included (the restore)
};

// The transfer of a column of `type`, its name aside.
Transfer TransferFor(FieldType type);

// One source column that has a backup column of its name; fixed once the
// table's plan is made.
struct ColumnPlan {
  int source = 0;  // index among the source result's columns
  int target = 0;  // index among the backup result's columns
  FieldType source_type = FieldType::kUnknown;
  Transfer transfer = Transfer::kSkip;
};

// The values of one column that were bound for a date and named none.
struct DateMisses {
  int64_t kept_as_text = 0;
  int64_t set_to_null = 0;
};

// The plan of a table, in source column order: one entry per source column
// whose name the backup columns have (ASCII case ignored); source columns
// without one are left out.
std::vector<ColumnPlan> PlanColumns(const std::vector<ColumnInfo>& source,
                                    const std::vector<ColumnInfo>& target);

// Whether a source value of `column` is written at all: NULLs only for
// "IDGUID" (which then gets a GUID) and as stored (as NULL), values unless
// their type is not transferred.
inline bool TransfersNull(const ColumnPlan& column) {
  return column.transfer == Transfer::kIdGuid || column.transfer == Transfer::kAsStored;
}
inline bool TransfersValue(const ColumnPlan& column) {
  if (column.transfer == Transfer::kIdGuid) {
    return TransferFor(column.source_type) != Transfer::kSkip;
  }
  return column.transfer != Transfer::kSkip;
}

// Turns the non-NULL source value `*value` of `column` into the value to
// write, counting in `*misses` a value bound for a date that names none. A
// value that a driver delivers in another form than its type suggests (a
// decimal text for an unsigned 64-bit integer, say) is passed on as it is:
// the backup file's value forms place it without loss. A text made here
// lives in `*scratch`; other results view the value's own memory.
void TransferValue(const ColumnPlan& column, Value* value, std::string* scratch,
                   DateMisses* misses);

}  // namespace brixa

#endif  // BRIXA_ENGINE_COLUMN_TRANSFER_H_
