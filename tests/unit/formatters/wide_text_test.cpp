// The formatters' text is decoded a block at a time and dropped behind the
// reader; read that way, a large body must give the characters and byte
// offsets that decoding it whole gives, in every kind of character set:
// multi-byte, double-byte, 16-bit, EBCDIC with shift states, and with
// entities replaced.
#include "formatters/wide_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/decode.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A body of about `size` bytes made of the given pieces in random order.
Bytes Body(const std::vector<Bytes> &pieces, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  Bytes body;
  while (body.size() < size) {
    const Bytes &piece = pieces[pick(random)];
    body.insert(body.end(), piece.begin(), piece.end());
  }
  return body;
}

struct Case {
  const char *Name;
  int Ccsid;
  bool Entities;
  std::vector<Bytes> Pieces;
};

TEST(WideText, BlockwiseReadingGivesTheWholeDecoding) {
  const Case cases[] = {
      {"UTF-8", 1208, false,
       {{'a'}, {' '}, {'<'}, {0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80}, {0xFF}, {0xC3}, {'\n'}}},
      {"UTF-8 with entities", 1208, true,
       {{'x'}, {' '}, {'&', 'a', 'm', 'p', ';'}, {'&', 'l', 't', ';'}, {'&'}, {0xC3, 0xA9}, {';'}}},
      {"Shift_JIS", 943, false, {{'a'}, {' '}, {0x82, 0xA0}, {0x81, 0x40}, {0xB1}, {0xA0}, {0x88}}},
      {"UTF-16", 1200, false, {{0x00, 'a'}, {0x00, ' '}, {0x03, 0x95}, {0xD8, 0x3D, 0xDE, 0x00}, {0xDC, 0x00}}},
      {"UTF-16 little-endian", 1202, false, {{'a', 0x00}, {' ', 0x00}, {0x95, 0x03}, {0x3D, 0xD8, 0x00, 0xDE}}},
      {"EBCDIC", 37, false, {{0xC1}, {0x40}, {0x4C}, {0x25}, {0xFF}}},
      {"EBCDIC with shifts", 930, false,
       {{0xC1}, {0x40}, {0x0E, 0x44, 0x5A, 0x45, 0x41, 0x0F}, {0x0E, 0x40, 0x40, 0x44, 0x5A, 0x40, 0x40, 0x0F}, {0x15}}},
      {"ISO 8859-1 with entities", 819, true, {{'a'}, {0xE9}, {' '}, {'&', 'g', 't', ';'}, {'&', 'q'}}},
  };
  for (const Case &c : cases) {
    Bytes body = Body(c.Pieces, 200 * 1000, static_cast<unsigned>(c.Ccsid));
    int n = static_cast<int>(body.size());
    std::vector<char16_t> whole(body.size());
    std::vector<int> offsets(body.size());
    int options = DecodeQuiet | DecodeMarkInvalid | (c.Entities ? DecodeEntities : 0);
    int count = DecodeCharacters(body.data(), n, c.Ccsid, options, whole.data(), offsets.data(), n);
    ASSERT_GT(count, 0) << c.Name;
    formatters::WideText text(c.Ccsid, c.Entities, body.data(), n);
    int i = 0;
    for (; text.Has(i); ++i) {
      ASSERT_LT(i, count) << c.Name;
      ASSERT_EQ(text[i], whole[static_cast<std::size_t>(i)]) << c.Name << " character " << i;
      ASSERT_EQ(text.ByteOffset(i), offsets[static_cast<std::size_t>(i)]) << c.Name << " character " << i;
      // Drop what lies well behind, as the formatters do.
      if (i % 7001 == 0 && i > 3000) text.Release(i - 3000);
    }
    EXPECT_EQ(i, count) << c.Name;
    EXPECT_EQ(text.Count(), count) << c.Name;
  }
}

TEST(WideText, SearchesFindWhatTheCharacterLoopFinds) {
  Bytes body = Body({{'a'}, {'b'}, {'<'}, {'>'}, {0xC3, 0xA9}, {'\''}}, 100 * 1000, 7);
  formatters::WideText text(1208, false, body.data(), static_cast<int>(body.size()));
  formatters::WideText plain(1208, false, body.data(), static_cast<int>(body.size()));
  int count = plain.Count();
  for (int from = 0; from < count; from += 997) {
    int expected = from;
    while (expected < count && plain[expected] != u'<' && plain[expected] != u'\'') ++expected;
    EXPECT_EQ(text.FindEither(from, u'<', u'\''), expected) << from;
    EXPECT_EQ(text.Scan(from, [](char16_t c) { return c == u'<' || c == u'\''; }), expected) << from;
    int limited = expected < from + 3 ? expected : from + 3;
    EXPECT_EQ(text.FindEither(from, u'<', u'\'', from + 3), limited) << from;
  }
}

}  // namespace
