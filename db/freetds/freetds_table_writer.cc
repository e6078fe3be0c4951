/*
 * Collects rows of a RowBatch as owned copies and writes them in one INSERT of many rows once a
 * row, byte or kind limit is met. Insert checks a row's date-times first, then either holds the
 * row or, where it does not fit the shared column list and parameter types, sends the rows held
 * and writes it by itself. Held rows are only in memory until Send, so a caller must end with
 * Finish. When the server refuses a batch, Send asks Refusal for the row to blame. state_ carries
 * the row numbers and the failure that later calls throw again.
 */
#include "db/freetds/freetds_table_writer.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "db/freetds/freetds_session.h"
#include "db/freetds/freetds_statement.h"
#include "db/freetds/freetds_types.h"
#include "db/row_batch.h"
#include "util/ascii.h"

namespace brixa {

namespace {

// What a value costs in a request beside its bytes: its name, its type in
// the definitions and on the wire.
constexpr size_t kValueOverhead = 16;

// The kind in which a value travels: a decimal goes as a text.
Value::Kind SentKind(Value::Kind kind) {
  return kind == Value::Kind::kDecimal ? Value::Kind::kText : kind;
}

// An INSERT being written: its text and the values of its parameters. An
// empty text or byte value stands in the text as a literal (N'' or 0x):
// DB-Library would send it as NULL.
class InsertText {
 public:
  explicit InsertText(std::string head) : sql_(std::move(head)) {}

  void StartRow() {
    sql_ += rows_++ == 0 ? "(" : ", (";
    first_in_row_ = true;
  }
  void EndRow() { sql_ += ")"; }
  // The next value of the row; a NULL declared as a value of `null_as`
  // (kNull: as nvarchar). `value` views memory that outlives Run.
  void Add(const Value& value, Value::Kind null_as) {
    if (!first_in_row_) sql_ += ", ";
    first_in_row_ = false;
    if (value.kind == Value::Kind::kText && value.text.empty()) {
      sql_ += "N''";
      return;
    }
    if (value.kind == Value::Kind::kBytes && value.text.empty()) {
      sql_ += "0x";
      return;
    }
    // Names are numbered by parameters bound, not by place in the row: the values 7, an empty text
    // and 9 become "(@p0, N'', @p1)". names_ and values_ grow together, so index i in Run means
    // the same parameter in both.
    names_.push_back("p" + std::to_string(names_.size()));
    sql_ += "@" + names_.back();
    values_.push_back({value, null_as});
  }
  // Sends the statement. Throws DatabaseError.
  void Run(FreeTdsSession& session) const {
    FreeTdsStatement statement(session, sql_, names_);
    for (size_t i = 0; i < values_.size(); ++i) {
      const auto& [value, null_as] = values_[i];
      // A NULL bound plainly goes as nvarchar, which outranks varbinary in SQL Server: in a column
      // of bytes it would make the whole VALUES column a text.
      if (value.is_null() && null_as != Value::Kind::kNull) {
        statement.BindNullAs(static_cast<int>(i), null_as);
      } else {
        statement.Bind(static_cast<int>(i), value);
      }
    }
    statement.Execute();
  }

 private:
  std::string sql_;
  std::vector<std::string> names_;
  std::vector<std::pair<Value, Value::Kind>> values_;
  size_t rows_ = 0;
  bool first_in_row_ = true;
};

}  // namespace

// The division keeps a batch within kMaxValues: 30 columns give 2000 / 30 = 66 rows, while 5
// columns give 400, capped at 100 by kMaxRows. The outer max leaves one row for more than 2000
// columns; the inner one avoids a division by zero.
FreeTdsTableWriter::FreeTdsTableWriter(FreeTdsSession& session, const std::string& table,
                                       const std::vector<std::string>& columns,
                                       std::vector<int> client_types,
                                       const std::string& identity_column)
    : TableWriter(columns.size()),
      session_(session),
      state_(session, table, columns),
      quoted_table_(session.QuoteTableName(table)),
      columns_(columns),
      client_types_(std::move(client_types)),
      batch_rows_(std::max<size_t>(
          1, std::min(kMaxRows, kMaxValues / std::max<size_t>(1, columns.size())))),
      held_kinds_(columns.size(), Value::Kind::kNull) {
  for (size_t slot = 0; slot < columns_.size(); ++slot) {
    column_list_ += (slot == 0 ? "" : ", ") + FreeTdsQuotedName(CheckedServerName(columns_[slot]));
    // identity_slot_ stays -1 when no slot matches, and SetIdentityInsert then does nothing.
    if (!identity_column.empty() && AsciiEqualIgnoreCase(columns_[slot], identity_column)) {
      identity_slot_ = static_cast<int>(slot);
    }
  }
}

FreeTdsTableWriter::~FreeTdsTableWriter() {
  try {
    SetIdentityInsert(false);
  } catch (const std::exception&) {
    // A lost connection: the setting ends with the session.
  }
}

void FreeTdsTableWriter::SetIdentityInsert(bool on) {
  if (identity_slot_ < 0 || on == identity_insert_) return;
  session_.ExecuteDirect("SET IDENTITY_INSERT " + quoted_table_ + (on ? " ON" : " OFF"));
  // Changed only once the server has taken the statement: if ExecuteDirect throws, the flag still
  // holds the old setting and a later call tries again.
  identity_insert_ = on;
}

bool FreeTdsTableWriter::Alone(const RowBatch& batch, size_t row) const {
  if (!EverySlotPresent(batch, row)) return true;
  const TdsVersion version = session_.version();
  for (size_t slot = 0; slot < slots(); ++slot) {
    const RowBatch::Slot& value = batch.At(row, slots(), slot);
    if (value.held_back) return true;
    switch (SentKind(value.kind)) {
      case Value::Kind::kText:
        // At most 4000 bytes of UTF-8 are at most 4000 UTF-16 code units.
        if (value.text.length > 4000 &&
            FreeTdsRpcTextType(std::string(batch.TextOf(value)), version) !=
                tds_type::kNVarChar) {
          return true;
        }
        break;
      case Value::Kind::kBytes:
        if (value.text.length > FreeTdsMaxBinary(version)) return true;
        break;
      default: break;
    }
  }
  return false;
}

Value::Kind FreeTdsTableWriter::SlotKind(size_t slot, Value::Kind kind) const {
  if (kind == Value::Kind::kDateTime && slot < client_types_.size() &&
      client_types_[slot] == tds_type::kDateTimeOffset) {
    return Value::Kind::kText;
  }
  return SentKind(kind);
}

// The result may view `*text`, so the caller keeps that string until the value is copied (Hold) or
// sent (InsertAlone).
Value FreeTdsTableWriter::Sent(size_t slot, const Value& value, std::string* text) const {
  if (value.kind != Value::Kind::kDateTime || SlotKind(slot, value.kind) != Value::Kind::kText) {
    return value;
  }
  *text = FreeTdsDateTimeOffsetText(value.date_time);
  return Value::Text(*text);
}

bool FreeTdsTableWriter::KindsDiffer(const RowBatch& batch, size_t row) const {
  for (size_t slot = 0; slot < slots(); ++slot) {
    const Value::Kind kind = SlotKind(slot, batch.At(row, slots(), slot).kind);
    const Value::Kind held = held_kinds_[slot];
    // A NULL on either side fits: a column that has held only NULLs takes any kind. After an
    // integer and a NULL, a text differs and starts the next batch.
    if (kind != Value::Kind::kNull && held != Value::Kind::kNull && kind != held) return true;
  }
  return false;
}

void FreeTdsTableWriter::CheckDateTimes(const RowBatch& batch, size_t row) const {
  for (size_t slot = 0; slot < slots() && slot < client_types_.size(); ++slot) {
    const RowBatch::Slot& value = batch.At(row, slots(), slot);
    if (!value.present || value.kind != Value::Kind::kDateTime) continue;
    const Value date_time = batch.ValueOf(value);
    if (TdsDateTimeKeeps(client_types_[slot], date_time.date_time)) continue;
    // TdsDateTimeKeeps accepts all types but datetime and smalldatetime, so the second wording
    // means smalldatetime: 12:00:30 is refused there.
    throw DatabaseError("column \"" + columns_[slot] + "\" keeps " +
                        (client_types_[slot] == tds_type::kDateTime ? "a second in 1/300 steps"
                                                                    : "whole minutes") +
                        ", not the value \"" + ValueAsText(date_time) + "\"");
  }
}

void FreeTdsTableWriter::Insert(const RowBatch& batch, size_t row) {
  state_.ThrowIfFailed();
  const int64_t ordinal = state_.NextRow();
  state_.Failing(ordinal, [&] { CheckDateTimes(batch, row); });
  if (Alone(batch, row)) {
    if (held_rows_ > 0) Send();
    // The -1 blames no row for a failure of the setting itself. A row without the identity value
    // needs it OFF, since SQL Server demands an explicit value while it is ON.
    state_.Failing(-1, [&] {
      SetIdentityInsert(identity_slot_ >= 0 &&
                        batch.At(row, slots(), static_cast<size_t>(identity_slot_)).present);
    });
    state_.Failing(ordinal, [&] { InsertAlone(batch, row); });
    return;
  }
  size_t bytes = 0;
  for (size_t slot = 0; slot < slots(); ++slot) {
    const RowBatch::Slot& value = batch.At(row, slots(), slot);
    bytes += kValueOverhead + (value.kind == Value::Kind::kText ||
                                       value.kind == Value::Kind::kBytes ||
                                       value.kind == Value::Kind::kDecimal
                                   ? value.text.length
                                   : 0);
  }
  // Tested before the row is held, so a batch passes kSendBytes only when a single row does so by
  // itself.
  if (held_rows_ > 0 && (held_bytes_ + bytes > kSendBytes || KindsDiffer(batch, row))) Send();
  if (held_rows_ == 0) state_.set_first_held(ordinal);
  Hold(batch, row);
  held_bytes_ += bytes;
  if (held_rows_ >= batch_rows_) Send();
}

void FreeTdsTableWriter::Hold(const RowBatch& batch, size_t row) {
  for (size_t slot = 0; slot < slots(); ++slot) {
    std::string text;
    const Value value = Sent(slot, batch.ValueOf(batch.At(row, slots(), slot)), &text);
    held_.emplace_back(value);
    // The first value that is not NULL sets the column's kind. It is read after Sent, so a
    // date-time for a datetimeoffset column is already a text here, which agrees with what
    // SlotKind tells KindsDiffer.
    if (held_kinds_[slot] == Value::Kind::kNull) held_kinds_[slot] = SentKind(value.kind);
  }
  ++held_rows_;
}

void FreeTdsTableWriter::Update(const RowBatch& batch, size_t row, const Value& key) {
  // The update may concern a row still held, which must be in the table before the statement runs.
  Finish();
  state_.Statements().Update(batch, row, key);
}

void FreeTdsTableWriter::Finish() {
  state_.ThrowIfFailed();
  if (held_rows_ > 0) Send();
  state_.Failing(-1, [&] { SetIdentityInsert(false); });
}

void FreeTdsTableWriter::Execute(size_t first, size_t count) {
  InsertText insert("INSERT INTO " + quoted_table_ + " (" + column_list_ + ") VALUES ");
  for (size_t row = first; row < first + count; ++row) {
    insert.StartRow();
    for (size_t slot = 0; slot < slots(); ++slot) {
      // held_ is one flat run of values: with 3 slots, slot 1 of row 2 is held_[2 * 3 + 1].
      insert.Add(held_[row * slots() + slot].value(), held_kinds_[slot]);
    }
    insert.EndRow();
  }
  insert.Run(session_);
}

void FreeTdsTableWriter::InsertAlone(const RowBatch& batch, size_t row) {
  std::string columns;
  for (size_t slot = 0; slot < slots(); ++slot) {
    if (!batch.At(row, slots(), slot).present) continue;
    columns += (columns.empty() ? "" : ", ") + FreeTdsQuotedName(columns_[slot]);
  }
  if (columns.empty()) {
    InsertText("INSERT INTO " + quoted_table_ + " DEFAULT VALUES").Run(session_);
    return;
  }
  InsertText insert("INSERT INTO " + quoted_table_ + " (" + columns + ") VALUES ");
  insert.StartRow();
  std::vector<std::string> texts(slots());  // what Sent makes, until Run
  for (size_t slot = 0; slot < slots(); ++slot) {
    const RowBatch::Slot& value = batch.At(row, slots(), slot);
    if (value.present) insert.Add(Sent(slot, batch.ValueOf(value), &texts[slot]), Value::Kind::kNull);
  }
  insert.EndRow();
  insert.Run(session_);
}

// Needs at least one row held, or the statement would end after VALUES; the callers test for that.
void FreeTdsTableWriter::Send() {
  // Every row held gives every slot.
  state_.Failing(-1, [&] { SetIdentityInsert(identity_slot_ >= 0); });
  try {
    Execute(0, held_rows_);
  } catch (const DatabaseError& error) {
    int64_t refused = -1;
    const DatabaseError found = Refusal(error, &refused);
    throw state_.Fail(found, refused);
  }
  held_.clear();
  std::fill(held_kinds_.begin(), held_kinds_.end(), Value::Kind::kNull);
  held_rows_ = 0;
  held_bytes_ = 0;
}

DatabaseError FreeTdsTableWriter::Refusal(const DatabaseError& error, int64_t* refused) {
  if (session_.api().dbdead(session_.process())) return error;
  try {
    // A conversion error ends the server's transaction with the batch; the
    // rows run again are then undone by a transaction of their own.
    const bool own = session_.QueryInteger("SELECT @@TRANCOUNT").value_or(0) == 0;
    if (own) session_.ExecuteDirect("BEGIN TRANSACTION");
    std::optional<DatabaseError> found;
    for (size_t row = 0; row < held_rows_ && !found; ++row) {
      try {
        Execute(row, 1);
      } catch (const DatabaseError& row_error) {
        *refused = state_.first_held() + static_cast<int64_t>(row);
        found.emplace(row_error);
      }
    }
    // Asked again because the refused row may have ended this transaction too. A ROLLBACK without
    // one is an error, and the catch below would then return the batch's error in place of the
    // row's.
    if (own && session_.QueryInteger("SELECT @@TRANCOUNT").value_or(0) > 0) {
      session_.ExecuteDirect("ROLLBACK TRANSACTION");
    }
    // Each row may pass by itself; then the batch's error is returned and `*refused` keeps the -1
    // set by Send.
    return found ? *found : error;
  } catch (const DatabaseError&) {
    return error;  // the search failed on the way: the batch's error stands
  }
}

}  // namespace brixa
