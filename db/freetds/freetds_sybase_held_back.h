// How a Sybase (Adaptive Server, TDS 5.0) session holds long values back
// (Session::ReadTableHoldingBack, Session::ReadHeldBack) in Adaptive
// Server's own dialect. Only text and image columns are held back: the
// types whose values can be read in pieces.
//
// Adaptive Server has neither SQL Server's (max) types nor a SUBSTRING of
// text and image values, and types a CASE expression as a UNION column,
// which takes no text or image. So a table's SELECT names its text and
// image columns as they are, adds per column "CASE WHEN DATALENGTH(c) >
// limit THEN DATALENGTH(c) END" (an int), and runs with TEXTSIZE lowered
// to three times the limit: the server cuts the long values there, and
// the cursor gives NULL and the length for them. Three times, because the
// limit counts the server's bytes, while a text reaches the client
// converted to UTF-8, three bytes at most for each byte of a single-byte
// character set; no value within the limit is ever cut.
//
// A held-back value is then read by READTEXT from its text pointer
// (TEXTPTR, with its DATALENGTH, by the row's ID), in slices of bytes
// that never reach past the value's end, all in one transaction under
// HOLDLOCK, so that no one changes the value between its slices.
// READTEXT counts bytes; a slice of bytes is a slice of whole characters
// where the server's character set has one byte per character
// (@@maxcharlen = 1), and is passed on unconverted, as stored, where the
// server converts nothing (@@char_convert = 0: the server keeps UTF-8
// like the client). On a server with a multibyte character set that
// converts, a slice of bytes could cut a character, which the server
// would send as "?", and a slice of characters has no documented end:
// there texts are not held back. Since the lowered TEXTSIZE would cut any
// long value that is not held back, a table with such a text (or with any
// other long type, such as unitext) is read by its plain SELECT, its
// values whole with their rows, as before.
//
// Where the server converts, a text's length in UTF-8 is not its
// DATALENGTH: each long text is measured first by reading it once
// (MeasureLongTexts, freetds_held_back.h).
//
// The row's ID and the text pointer go into the statements as literals
// (decimal digits, 0x and hex digits), which cannot change what a
// statement does: Adaptive Server has no sp_executesql to take them as
// parameters.
#ifndef BRIXA_DB_FREETDS_FREETDS_SYBASE_HELD_BACK_H_
#define BRIXA_DB_FREETDS_FREETDS_SYBASE_HELD_BACK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "db/backend.h"
#include "db/value_reader.h"

namespace brixa {

class FreeTdsSession;

// Session::ReadTableHoldingBack on `session`, a TDS 5.0 session. A table
// without an ID column, or without a column to hold back, is read by its
// plain SELECT. Throws DatabaseError.
std::unique_ptr<Cursor> ReadSybaseTableHoldingBack(FreeTdsSession& session,
                                                   const std::string& table, size_t limit);

// Session::ReadHeldBack on `session`, a TDS 5.0 session: `column` must be
// a text or image column, `id` an integer. Slices of `slice_length` bytes,
// a third of that where the server converts a text (each piece then
// `slice_length` bytes of UTF-8 at most). Throws DatabaseError.
std::unique_ptr<ValueReader> ReadSybaseHeldBack(FreeTdsSession& session, const std::string& table,
                                                const std::string& column, const Value& id,
                                                int64_t slice_length);

}  // namespace brixa

#endif  // BRIXA_DB_FREETDS_FREETDS_SYBASE_HELD_BACK_H_
