// A Sybase (TDS 5.0) session holds long text and image values back and
// reads them by READTEXT, against the TDS test peer playing Adaptive
// Server with a UTF-8, a single-byte and a multibyte character set: the
// lengths are those of the bytes that arrive, every slice put together
// gives the value byte for byte, a value within the limit arrives whole
// with its row, and TEXTSIZE is raised again after the table's SELECT.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/value_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/tds_peer/tds_peer_process.h"
#include "tests/tds_peer/tds_test_support.h"
#include "util/error.h"

namespace brixa {
namespace {

using testing::ConnectToPeer;
using testing::TdsPeer;
using testing::TempDir;

constexpr const char* kSybase = "FreeTDS_Sybase-15";
constexpr size_t kLimit = 12;       // values longer than this are held back
constexpr int64_t kSlice = 5;       // bytes a slice may give
constexpr int64_t kNotHeldBack = -1;

// 40 bytes with zero bytes among them: longer than TEXTSIZE is lowered to.
const std::string kImage("\x00\x01\x02\xff\xfe\x00 image bytes, \x00 forty of them \xff\x80!", 40);

struct Case {
  const char* charset;  // the server's, as the peer plays it
  std::string text;     // row 1: longer than the limit in any form, and
                        // than TEXTSIZE is lowered to (36 bytes)
  bool held_back;       // false: a converting multibyte set, the table whole
  std::string narrow;   // row 4
  int64_t narrow_length;  // row 4's held-back length, or kNotHeldBack
};

// Every piece of `reader`, each at most kSlice bytes and none empty.
std::string ReadPieces(ValueReader& reader) {
  std::string all;
  std::string piece;
  while (reader.ReadPiece(&piece)) {
    EXPECT_FALSE(piece.empty());
    EXPECT_LE(piece.size(), static_cast<size_t>(kSlice));
    all += piece;
  }
  return all;
}

// The peer's table t, written through a SQL Server session: row 1 long
// values, row 2 short ones, row 3 NULLs, row 4 `narrow`.
void MakeTable(const TdsPeer& peer, const Case& c) {
  std::unique_ptr<Session> writer = ConnectToPeer(peer);
  writer->ExecuteDirect(
      "CREATE TABLE t (ID int PRIMARY KEY, tx nvarchar(max), im image, v nvarchar(40))");
  std::unique_ptr<Statement> insert = writer->Prepare(
      "INSERT INTO t (ID, tx, im, v) VALUES (@i, @t, @b, @v)", {"i", "t", "b", "v"});
  const std::vector<std::vector<Value>> rows = {
      {Value::Integer(1), Value::Text(c.text), Value::Bytes(kImage), Value::Text("one")},
      {Value::Integer(2), Value::Text("short"), Value::Bytes("\x01\x02"), Value::Text("two")},
      {Value::Integer(3), Value::Null(), Value::Null(), Value::Text("three")},
      {Value::Integer(4), Value::Text(c.narrow), Value::Null(), Value::Text("four")},
  };
  for (const std::vector<Value>& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) insert->Bind(static_cast<int>(i), row[i]);
    ASSERT_EQ(insert->Execute(), 1);
  }
}

TEST(FreeTdsSybaseHeldBackTest, LongTextsAndImagesAreReadByTextPointer) {
  const Case cases[] = {
      // Nothing converted: DATALENGTH counts the UTF-8 that arrives.
      {"utf8", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 aus K\xC3\xB6ln, 10 k\xCE\xA9, gepr\xC3\xBC" "ft \xE2\x9C\x93",
       true,
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC",
       24},
      // A byte per character, converted: 12 bytes on the server are 24 in
      // UTF-8 and travel with their row, not cut.
      {"cp1252", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, 10 \xE2\x82\xAC \xC2\xB1" "1 %, gepr\xC3\xBC" "ft",
       true,
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC",
       kNotHeldBack},
      // A converting multibyte set: texts stay with their rows, and so does
      // everything else of a table with a text column.
      {"sjis",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE9\x95\xB7\xE3\x81\x84\xE6\x96\x87"
       "\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99",
       false, "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3\xEF\xBD\xB4", kNotHeldBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    TempDir dir;
    testing::TdsPeerOptions options = testing::EmptyPeerOptions();
    options.sybase_charset = c.charset;
    options.log_path = dir.File("peer.log");
    TdsPeer peer(options);
    ASSERT_NE(peer.port(), 0);
    MakeTable(peer, c);
    std::unique_ptr<Session> session = ConnectToPeer(peer, kSybase);

    std::unique_ptr<Cursor> rows = session->ReadTableHoldingBack("t", kLimit);
    const int tx = FindColumn(rows->Columns(), "tx");
    const int im = FindColumn(rows->Columns(), "im");
    ASSERT_EQ(rows->Columns().size(), 4u);
    struct Expected {
      int64_t text_length;
      std::string text;  // when not held back; "null" for NULL
      int64_t image_length;
      std::string image;
    };
    const Expected expected[] = {
        {c.held_back ? static_cast<int64_t>(c.text.size()) : kNotHeldBack, c.text,
         c.held_back ? static_cast<int64_t>(kImage.size()) : kNotHeldBack, kImage},
        {kNotHeldBack, "short", kNotHeldBack, "\x01\x02"},
        {kNotHeldBack, "null", kNotHeldBack, "null"},
        {c.narrow_length, c.narrow, kNotHeldBack, "null"},
    };
    for (const Expected& row : expected) {
      ASSERT_TRUE(rows->Fetch());
      SCOPED_TRACE("row " + ValueAsText(rows->Get(0)));
      EXPECT_EQ(rows->HeldBackLength(tx), row.text_length);
      EXPECT_EQ(rows->HeldBackLength(im), row.image_length);
      const Value text = rows->Get(tx);
      if (row.text_length != kNotHeldBack || row.text == "null") {
        EXPECT_TRUE(text.is_null());
      } else {
        EXPECT_EQ(std::string(text.text), row.text);
      }
      const Value image = rows->Get(im);
      if (row.image_length != kNotHeldBack || row.image == "null") {
        EXPECT_TRUE(image.is_null());
      } else {
        EXPECT_EQ(std::string(image.text), row.image);
      }
    }
    EXPECT_FALSE(rows->Fetch());
    rows.reset();

    // The held-back values, slice by slice.
    EXPECT_TRUE(ReadPieces(*session->ReadHeldBack("t", "im", Value::Integer(1), kSlice)) == kImage);
    if (c.held_back) {
      EXPECT_EQ(ReadPieces(*session->ReadHeldBack("t", "tx", Value::Integer(1), kSlice)), c.text);
    } else {
      EXPECT_THROW(session->ReadHeldBack("t", "tx", Value::Integer(1), kSlice), DatabaseError);
    }
    if (c.narrow_length != kNotHeldBack) {
      EXPECT_EQ(ReadPieces(*session->ReadHeldBack("t", "tx", Value::Integer(4), kSlice)), c.narrow);
    }
    // A row that is gone gives an empty value; an ID must be an integer.
    EXPECT_EQ(ReadPieces(*session->ReadHeldBack("t", "im", Value::Integer(99), kSlice)), "");
    EXPECT_THROW(session->ReadHeldBack("t", "im", Value::Text("1"), kSlice), DatabaseError);

    // TEXTSIZE is at its maximum again: the whole table, long values too.
    std::unique_ptr<Cursor> whole = session->ReadTable("t");
    ASSERT_TRUE(whole->Fetch());
    EXPECT_EQ(std::string(whole->Get(tx).text), c.text);
    EXPECT_TRUE(std::string(whole->Get(im).text) == kImage);
    while (whole->Fetch()) {
    }

    // What the Sybase session sent: no RPC (Adaptive Server has no
    // sp_executesql), TEXTSIZE lowered where values are held back.
    std::string log;
    for (const std::string& line : peer.LogLines()) log += line + "\n";
    log.erase(0, log.find("\"version\": \"05000000\""));
    EXPECT_EQ(log.find("\"kind\": \"error\""), std::string::npos) << log;
    EXPECT_EQ(log.find("\"kind\": \"rpc\""), std::string::npos) << log;
    EXPECT_EQ(log.find("SET TEXTSIZE 36") != std::string::npos, c.held_back);
    EXPECT_NE(log.find("READTEXT [t].[im] 0x"), std::string::npos);
  }
}

}  // namespace
}  // namespace brixa
