// The FreeTDS driver's reader of a long text: UTF-16 slices cut anywhere,
// even inside a pair of surrogates or a code unit, give the text's UTF-8.
#include "db/freetds/freetds_held_back.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brixa {
namespace {

// Gives `pieces` one after the other.
class PieceList final : public ValueReader {
 public:
  explicit PieceList(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  bool ReadPiece(std::string* piece) override {
    // Cleared before the end check, so the final false leaves no text of the previous piece
    // behind.
    piece->clear();
    if (next_ == pieces_.size()) return false;
    *piece = pieces_[next_++];
    return true;
  }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
};

std::string ReadAll(std::vector<std::string> pieces) {
  std::unique_ptr<ValueReader> reader =
      MakeUtf16ToUtf8Reader(std::make_unique<PieceList>(std::move(pieces)));
  std::string all;
  std::string piece;
  while (reader->ReadPiece(&piece)) {
    // A piece reported with true must hold text. When a slice completes no character, such as half
    // a code unit, the reader has to fetch more before it returns.
    EXPECT_FALSE(piece.empty());
    all += piece;
  }
  return all;
}

// UTF-16LE of the code units `units`.
std::string Utf16(const std::vector<uint16_t>& units) {
  std::string bytes;
  for (uint16_t unit : units) {
    // Low byte first: 0x20AC becomes AC 20.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

TEST(FreeTdsTextReader, EveryCutGivesTheWholeText) {
  struct Case {
    const char* name;
    std::vector<uint16_t> units;
    std::string utf8;
  };
  // A surrogate without its partner becomes U+FFFD (EF BF BD), and the letter next to it must
  // survive.
  const Case cases[] = {
      {"ASCII", {'A', 'b', '1'}, "Ab1"},
      {"two and three bytes", {0x00E4, 0x03A9, 0x20AC}, "ä\xCE\xA9€"},
      {"surrogate pairs", {'a', 0xD83D, 0xDE00, 0xD834, 0xDD1E, 'z'}, "a😀\xF0\x9D\x84\x9Ez"},
      {"a pair first and last", {0xD83D, 0xDE00, 0xD83D, 0xDE00}, "😀😀"},
      {"unpaired surrogates", {0xDE00, 'x', 0xD83D}, "\xEF\xBF\xBDx\xEF\xBF\xBD"},
      {"a high surrogate before a letter", {0xD83D, 'x'}, "\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) {
    const std::string bytes = Utf16(c.units);
    EXPECT_EQ(ReadAll({bytes}), c.utf8) << c.name << ", whole";
    // Both parts are never empty. An odd cut splits a code unit; in "a pair first and last", cut 2
    // separates the two halves of the first pair.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      EXPECT_EQ(ReadAll({bytes.substr(0, cut), bytes.substr(cut)}), c.utf8)
          << c.name << ", cut at byte " << cut;
    }
    std::vector<std::string> single_bytes;
    // One string of one byte each, so a surrogate pair is complete only after four reads.
    for (char byte : bytes) single_bytes.emplace_back(1, byte);
    EXPECT_EQ(ReadAll(single_bytes), c.utf8) << c.name << ", byte by byte";
  }
}

// The source ends on the first read, and the converter must then report the end too, not an empty
// piece.
TEST(FreeTdsTextReader, NoPiecesNoText) { EXPECT_EQ(ReadAll({}), ""); }

}  // namespace
}  // namespace brixa
