// How the FreeTDS driver holds long values back (Session::
// ReadTableHoldingBack, Session::ReadHeldBack; the shared SQL shape is in
// db/held_back.h; Sybase's own way in freetds_sybase_held_back.h).
//
// SQL Server tells a value's length only as it keeps it (DATALENGTH: UTF-16
// for ntext and nvarchar, the code page's bytes for text and varchar),
// while a text reaches the program in UTF-8. A long text is therefore
// measured before the table's rows are read: read once in slices, its
// UTF-8 bytes counted (DB-Library holds one result per connection, so
// this cannot wait for the row). Its slices travel as the UTF-16 bytes of
// SUBSTRING(CAST(column AS nvarchar(max)), ...) cast to varbinary(max):
// SUBSTRING counts UTF-16 code units and may cut a pair of surrogates in
// two, which the reader joins again before it gives UTF-8. A byte value's
// length is its DATALENGTH, its slices SUBSTRING of varbinary(max).
#ifndef BRIXA_DB_FREETDS_FREETDS_HELD_BACK_H_
#define BRIXA_DB_FREETDS_FREETDS_HELD_BACK_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/value_reader.h"

namespace brixa {

class FreeTdsSession;

// The reader of a text whose pieces `utf16` gives as UTF-16LE bytes, cut
// anywhere: its pieces in UTF-8. An unpaired surrogate becomes U+FFFD.
std::unique_ptr<ValueReader> MakeUtf16ToUtf8Reader(std::unique_ptr<ValueReader> utf16);

// The lengths in UTF-8 of the long texts of a table: per column index, the
// length by the row's ID (as ValueAsText gives it).
using MeasuredTexts = std::vector<std::map<std::string, int64_t>>;

// The reader of the text of column `column` (an index of the table's
// columns) in the row whose ID is `id`, in UTF-8 pieces.
using TextReaderFactory =
    std::function<std::unique_ptr<ValueReader>(size_t column, const Value& id)>;

// The UTF-8 length of each text (columns[i] where texts[i]) of `table` on
// `session` whose `length(i)`, a length in the server's bytes, exceeds
// `limit`, each read once through `read`, found by one scan of the table
// (its ID, per text column CASE WHEN length > limit THEN length END, WHERE
// a text is long). Throws DatabaseError.
MeasuredTexts MeasureLongTexts(FreeTdsSession& session, const std::string& table,
                               const std::vector<ColumnInfo>& columns,
                               const std::vector<bool>& texts,
                               const std::function<std::string(size_t)>& length, size_t limit,
                               const TextReaderFactory& read);

// A cursor over `rows` (a holding-back cursor, db/held_back.h) whose held-
// back lengths of the columns that `measured` has entries for come from
// there, by the row's ID in column `id_column`. Throws DatabaseError when a
// held-back text was not measured (it grew long while the table was read,
// outside a snapshot).
std::unique_ptr<Cursor> MakeMeasuredTextCursor(std::unique_ptr<Cursor> rows, int id_column,
                                               MeasuredTexts measured,
                                               std::vector<bool> texts);

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_HELD_BACK_H_
