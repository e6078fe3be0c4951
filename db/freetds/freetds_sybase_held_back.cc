#include "db/freetds/freetds_sybase_held_back.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "db/freetds/freetds_held_back.h"
#include "db/freetds/freetds_session.h"
#include "db/freetds/freetds_statement.h"
#include "db/freetds/freetds_types.h"
#include "db/held_back.h"
#include "util/error.h"

namespace brixa {
namespace {

// The pieces in which a long text is measured: at most 8 MiB of UTF-8.
constexpr int64_t kMeasurePieceLength = 8 * 1024 * 1024;

// A byte of a single-byte character set is at most three bytes of UTF-8.
constexpr int64_t kUtf8BytesPerServerByte = 3;

// What the server's character set means for READTEXT's slices of bytes.
struct SybaseCharacters {
  bool converts = false;    // @@char_convert: texts reach the client converted
  int64_t max_length = 1;   // @@maxcharlen: the longest character, in bytes

  // Whether slices of bytes put together give a text exactly: each byte is
  // a character, or nothing is converted.
  bool SlicesKeepTexts() const { return !converts || max_length == 1; }
};

SybaseCharacters ReadCharacters(FreeTdsSession& session) {
  FreeTdsStatement query(session, "SELECT @@char_convert, @@maxcharlen", {});
  std::unique_ptr<Cursor> rows = query.Open();
  if (!rows->Fetch()) throw DatabaseError("the server did not tell its character set");
  SybaseCharacters characters;
  characters.converts = ValueAsInteger(rows->Get(0)) != 0;
  characters.max_length = ValueAsInteger(rows->Get(1));
  while (rows->Fetch()) {
  }
  return characters;
}

// The columns of a table with the client type of each (dbcoltype).
struct SybaseColumns {
  std::vector<ColumnInfo> columns;
  std::vector<int> client_types;
};

SybaseColumns ReadColumns(FreeTdsSession& session, const std::string& table) {
  FreeTdsStatement probe(session, session.SelectAllFrom(table) + " WHERE 1 = 0", {});
  std::unique_ptr<Cursor> result = probe.Open();
  const auto& cursor = static_cast<const FreeTdsCursor&>(*result);
  SybaseColumns out;
  out.columns = cursor.Columns();
  for (size_t i = 0; i < out.columns.size(); ++i) {
    out.client_types.push_back(cursor.ClientType(static_cast<int>(i)));
  }
  return out;
}

bool IsText(int client_type) { return client_type == tds_type::kText; }
bool IsImage(int client_type) { return client_type == tds_type::kImage; }

// The row's ID as it goes into a statement: its decimal digits.
std::string IdLiteral(const Value& id) {
  if (id.kind != Value::Kind::kInteger) {
    throw DatabaseError("a value held back is read by its row's ID, which must be an integer, not " +
                        ValueAsText(id));
  }
  return std::to_string(id.integer);
}

std::string HexLiteral(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Reads one text or image value by READTEXT in slices of `slice` bytes,
// inside a transaction of its own that holds the value's row from the
// reading of its text pointer to the last slice.
class TextPointerReader final : public ValueReader {
 public:
  TextPointerReader(FreeTdsSession& session, const std::string& table, const std::string& column,
                    std::string id, int64_t slice)
      : session_(session), table_(session.QuoteTableName(table)),
        column_(FreeTdsQuotedName(column)), id_(std::move(id)), slice_(slice) {}

  ~TextPointerReader() override {
    if (!in_transaction_) return;
    try {
      session_.ExecuteDirect("ROLLBACK TRANSACTION");
    } catch (const std::exception&) {
      // The connection is gone; so is its transaction.
    }
  }

  bool ReadPiece(std::string* piece) override {
    piece->clear();
    if (!started_) Start();
    if (ended_) return false;
    const int64_t size = std::min(slice_, length_ - offset_);
    {
      FreeTdsStatement read(session_,
                            "READTEXT " + table_ + "." + column_ + " " + pointer_ + " " +
                                std::to_string(offset_) + " " + std::to_string(size) +
                                " HOLDLOCK USING BYTES",
                            {});
      std::unique_ptr<Cursor> rows = read.Open();
      if (rows->Fetch()) {
        const Value value = rows->Get(0);
        if (value.has_text()) piece->assign(value.text.data(), value.text.size());
      }
      while (rows->Fetch()) {
      }
    }
    offset_ += size;
    // No slice reaches past the end; an empty one means the value is
    // shorter than its DATALENGTH said, which the writer reports.
    if (piece->empty() || offset_ >= length_) End();
    return !piece->empty();
  }

 private:
  // Opens the transaction and reads the value's text pointer and length;
  // a missing row or a NULL value ends the value at once.
  void Start() {
    started_ = true;
    session_.ExecuteDirect("BEGIN TRANSACTION");
    in_transaction_ = true;
    FreeTdsStatement query(session_,
                           "SELECT TEXTPTR(" + column_ + "), DATALENGTH(" + column_ + ") FROM " +
                               table_ + " HOLDLOCK WHERE " + FreeTdsQuotedName("ID") + " = " + id_,
                           {});
    std::unique_ptr<Cursor> rows = query.Open();
    if (rows->Fetch()) {
      const Value pointer = rows->Get(0);
      const Value length = rows->Get(1);
      if (pointer.has_text() && !pointer.text.empty() && !length.is_null()) {
        pointer_ = HexLiteral(pointer.text);
        length_ = ValueAsInteger(length);
      }
      if (rows->Fetch()) throw DatabaseError("more than one row has the ID " + id_);
    }
    if (length_ <= 0) End();
  }

  void End() {
    ended_ = true;
    if (!in_transaction_) return;
    in_transaction_ = false;
    session_.ExecuteDirect("COMMIT TRANSACTION");
  }

  FreeTdsSession& session_;
  const std::string table_;   // quoted
  const std::string column_;  // quoted
  const std::string id_;      // the ID's literal
  const int64_t slice_;
  std::string pointer_;  // the text pointer's literal
  int64_t length_ = 0;   // DATALENGTH: the server's bytes
  int64_t offset_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool in_transaction_ = false;
};

// The reader of the value of column `index` of `columns` in the row whose
// ID is `id` (IdLiteral), each piece at most `slice_length` bytes.
std::unique_ptr<ValueReader> OpenValue(FreeTdsSession& session, const std::string& table,
                                       const SybaseColumns& columns, size_t index,
                                       const SybaseCharacters& characters, const std::string& id,
                                       int64_t slice_length) {
  const std::string& name = columns.columns[index].name;
  const int client_type = columns.client_types[index];
  const bool text = IsText(client_type);
  if (!text && !IsImage(client_type)) {
    throw DatabaseError(table + "." + name + " is neither text nor image: it is not read in pieces");
  }
  if (text && !characters.SlicesKeepTexts()) {
    throw DatabaseError("the texts of " + table + "." + name +
                        " are not read in pieces: the server converts a multibyte character set");
  }
  int64_t slice = slice_length;
  if (text && characters.converts) slice = std::max<int64_t>(1, slice / kUtf8BytesPerServerByte);
  return std::make_unique<TextPointerReader>(session, table, name, id, slice);
}

}  // namespace

std::unique_ptr<Cursor> ReadSybaseTableHoldingBack(FreeTdsSession& session,
                                                   const std::string& table, size_t limit) {
  const SybaseColumns columns = ReadColumns(session, table);
  const int id_column = FindColumn(columns.columns, "ID");
  if (id_column < 0) return session.ReadTable(table);
  const SybaseCharacters characters = ReadCharacters(session);
  std::vector<std::string> quoted;
  std::vector<bool> may_hold_back;
  std::vector<bool> measure;  // texts whose UTF-8 is not their DATALENGTH
  bool any = false;
  for (size_t i = 0; i < columns.columns.size(); ++i) {
    const int client_type = columns.client_types[i];
    const bool text = IsText(client_type) && characters.SlicesKeepTexts();
    quoted.push_back(FreeTdsQuotedName(columns.columns[i].name));
    may_hold_back.push_back(text || IsImage(client_type));
    measure.push_back(text && characters.converts);
    any = any || may_hold_back.back();
    // TEXTSIZE would cut a long value of this column that is not held
    // back (a text the server converts from a multibyte set, unitext,
    // whatever else arrives as a long type): the table goes whole.
    const FieldType type = columns.columns[i].type;
    if ((type == FieldType::kMemo || type == FieldType::kBlob) && !may_hold_back.back()) {
      return session.ReadTable(table);
    }
  }
  if (!any) return session.ReadTable(table);
  const auto length = [&quoted](size_t i) { return "DATALENGTH(" + quoted[i] + ")"; };
  MeasuredTexts measured = MeasureLongTexts(
      session, table, columns.columns, measure, length, limit,
      [&](size_t column, const Value& id) {
        return OpenValue(session, table, columns, column, characters, IdLiteral(id),
                         kMeasurePieceLength);
      });
  std::vector<int> length_columns;
  const std::string list = HoldingBackSelectList(quoted, may_hold_back, length, limit,
                                                 &length_columns, LongValueInSelect::kCutByServer);
  std::unique_ptr<Statement> select =
      session.Prepare("SELECT " + list + " FROM " + session.QuoteTableName(table), {});
  const int64_t cut = std::min<int64_t>(static_cast<int64_t>(limit) * kUtf8BytesPerServerByte,
                                        std::numeric_limits<int32_t>::max());
  session.LowerTextSizeForNextCommand(cut);
  std::unique_ptr<Cursor> rows = MakeHoldingBackCursor(std::move(select), std::move(length_columns));
  return MakeMeasuredTextCursor(std::move(rows), id_column, std::move(measured),
                                std::move(measure));
}

std::unique_ptr<ValueReader> ReadSybaseHeldBack(FreeTdsSession& session, const std::string& table,
                                                const std::string& column, const Value& id,
                                                int64_t slice_length) {
  const std::string id_literal = IdLiteral(id);
  const SybaseColumns columns = ReadColumns(session, table);
  const int index = FindColumn(columns.columns, column);
  if (index < 0) throw DatabaseError(table + " has no column " + column);
  return OpenValue(session, table, columns, static_cast<size_t>(index), ReadCharacters(session),
                   id_literal, slice_length);
}

}  // namespace brixa
