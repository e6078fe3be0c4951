/*
 * Turns SQL Server's UTF-16 text into UTF-8 piece by piece and finds the UTF-8 lengths of long
 * texts. MeasureLongTexts scans the table for them, then reads them one after another through the
 * caller's reader and records the byte counts by column index and ID. MeasuredTextCursor looks the
 * counts up while the rows are read, so measuring must end before the row query opens. Both form
 * the key with ValueAsText and must go on doing so alike.
 */
#include "db/freetds/freetds_held_back.h"

#include <utility>

#include "db/freetds/freetds_session.h"
#include "db/freetds/freetds_statement.h"
#include "db/owned_value.h"
#include "util/error.h"

namespace brixa {
namespace {

// The ranges pick the shortest encoding: U+20AC lies below 0x10000 and becomes the three bytes E2
// 82 AC. Surrogates are not checked here; Convert joins or replaces them before it calls.
void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// carry_ keeps bytes not yet converted from one call to the next; input_ is only the buffer for
// reading.
class Utf16ToUtf8Reader final : public ValueReader {
 public:
  explicit Utf16ToUtf8Reader(std::unique_ptr<ValueReader> utf16) : utf16_(std::move(utf16)) {}

  bool ReadPiece(std::string* piece) override {
    piece->clear();
    // A piece of a single byte or a lone high surrogate converts to nothing, so reading goes on:
    // true is returned only with a non-empty piece.
    while (piece->empty()) {
      if (!utf16_->ReadPiece(&input_)) {
        // What is left over can be no whole character.
        if (!carry_.empty()) AppendUtf8(kReplacement, piece);
        // Emptied so that the replacement is given once; up to three leftover bytes make one
        // U+FFFD.
        carry_.clear();
        return !piece->empty();
      }
      if (carry_.empty()) {
        carry_.swap(input_);
      } else {
        carry_ += input_;
      }
      Convert(piece);
    }
    return true;
  }

 private:
  // Converts the whole characters of carry_ into `out`, keeping an odd
  // byte or a high surrogate at its end for the next piece.
  void Convert(std::string* out) {
    const auto unit_at = [this](size_t i) {
      // Low byte first. The casts through unsigned char keep a byte such as 0xAC from being
      // sign-extended where char is signed.
      return static_cast<uint32_t>(static_cast<unsigned char>(carry_[i])) |
             static_cast<uint32_t>(static_cast<unsigned char>(carry_[i + 1])) << 8;
    };
    // Two bytes give at most three in UTF-8, and a surrogate pair's four bytes give four, so this
    // room suffices.
    out->reserve(carry_.size() * 3 / 2);
    size_t i = 0;
    while (i + 2 <= carry_.size()) {
      const uint32_t unit = unit_at(i);
      if (IsHighSurrogate(unit)) {
        if (i + 4 > carry_.size()) break;  // its partner comes with the next piece
        const uint32_t low = unit_at(i + 2);
        if (IsLowSurrogate(low)) {
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
          i += 4;
          continue;
        }
        // Only the high surrogate is replaced and skipped; the unit after it is examined afresh in
        // the next round, so an ordinary character there is kept.
        AppendUtf8(kReplacement, out);
      } else {
        AppendUtf8(IsLowSurrogate(unit) ? kReplacement : unit, out);
      }
      i += 2;
    }
    // At most three bytes stay: a high surrogate and an odd byte.
    carry_.erase(0, i);
  }

  std::unique_ptr<ValueReader> utf16_;
  std::string input_;
  std::string carry_;
};

class MeasuredTextCursor final : public Cursor {
 public:
  MeasuredTextCursor(std::unique_ptr<Cursor> rows, int id_column, MeasuredTexts measured,
                     std::vector<bool> texts)
      : rows_(std::move(rows)), id_column_(id_column), measured_(std::move(measured)),
        texts_(std::move(texts)) {}

  const std::vector<ColumnInfo>& Columns() const override { return rows_->Columns(); }
  bool Fetch() override { return rows_->Fetch(); }
  Value Get(int index) override { return rows_->Get(index); }
  void Interrupt() override { rows_->Interrupt(); }

  // For 6000 ASCII letters in an nvarchar column the server counts 12000 bytes, while the reader
  // gives 6000, so the measured number replaces the server's. Negative results and columns that
  // are not texts pass through unchanged.
  int64_t HeldBackLength(int index) override {
    const int64_t stored = rows_->HeldBackLength(index);
    if (stored < 0 || !texts_[static_cast<size_t>(index)]) return stored;
    const std::string id = ValueAsText(rows_->Get(id_column_));
    const std::map<std::string, int64_t>& lengths = measured_[static_cast<size_t>(index)];
    const auto found = lengths.find(id);
    if (found == lengths.end()) {
      throw DatabaseError("the text of " + Columns()[static_cast<size_t>(index)].name +
                          " in the row with ID " + id + " became long while the table was read");
    }
    return found->second;
  }

 private:
  std::unique_ptr<Cursor> rows_;
  int id_column_;
  MeasuredTexts measured_;
  std::vector<bool> texts_;
};

}  // namespace

std::unique_ptr<ValueReader> MakeUtf16ToUtf8Reader(std::unique_ptr<ValueReader> utf16) {
  return std::make_unique<Utf16ToUtf8Reader>(std::move(utf16));
}

std::unique_ptr<Cursor> MakeMeasuredTextCursor(std::unique_ptr<Cursor> rows, int id_column,
                                               MeasuredTexts measured, std::vector<bool> texts) {
  return std::make_unique<MeasuredTextCursor>(std::move(rows), id_column, std::move(measured),
                                              std::move(texts));
}

MeasuredTexts MeasureLongTexts(FreeTdsSession& session, const std::string& table,
                               const std::vector<ColumnInfo>& columns,
                               const std::vector<bool>& texts,
                               const std::function<std::string(size_t)>& length, size_t limit,
                               const TextReaderFactory& read) {
  MeasuredTexts measured(columns.size());
  std::vector<size_t> text_columns;
  std::string select = "SELECT " + FreeTdsQuotedName("ID");
  std::string where;
  const std::string bound = std::to_string(limit);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!texts[i]) continue;
    text_columns.push_back(i);
    // With a limit of 1000, a length of 5000 comes back as 5000, while 300 or a NULL text gives
    // NULL. The conditions are joined with OR, so one row may hold long and short texts side by
    // side.
    select += ", CASE WHEN " + length(i) + " > " + bound + " THEN " + length(i) + " END";
    where += (where.empty() ? " WHERE " : " OR ") + length(i) + " > " + bound;
  }
  // Without a text column there would be no WHERE, and the scan would fetch the whole table for
  // nothing.
  if (text_columns.empty()) return measured;
  // (ID, column index) of each long text; read once the scan has ended
  // (DB-Library holds one result per connection).
  std::vector<std::pair<OwnedValue, size_t>> long_texts;
  {
    FreeTdsStatement query(session, select + " FROM " + session.QuoteTableName(table) + where, {});
    std::unique_ptr<Cursor> rows = query.Open();
    while (rows->Fetch()) {
      for (size_t k = 0; k < text_columns.size(); ++k) {
        // Column 0 is the ID, so text column k is at k + 1; NULL marks a text that is not long in
        // this row.
        if (rows->Get(static_cast<int>(k + 1)).is_null()) continue;
        // The ID is needed after the cursor has closed, hence an OwnedValue.
        long_texts.emplace_back(OwnedValue(rows->Get(0)), text_columns[k]);
      }
    }
  }
  std::string piece;
  for (const auto& [id, column] : long_texts) {
    std::unique_ptr<ValueReader> text = read(column, id.value());
    int64_t bytes = 0;
    while (text->ReadPiece(&piece)) bytes += static_cast<int64_t>(piece.size());
    measured[column][ValueAsText(id.value())] = bytes;
  }
  return measured;
}

}  // namespace brixa
