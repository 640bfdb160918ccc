#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/convert_bytes.h"
#include "convert/decode.h"
#include "convert_test_util.h"

namespace {

// Decodes all of bytes (as many characters as there are bytes at most).
std::u16string Decode(const std::string &bytes, int32_t ccsid, int options = 0,
                      std::vector<int32_t> *offsets = nullptr) {
  std::u16string out(bytes.size() + 1, u'\0');
  std::vector<int32_t> offs(bytes.size() + 1, -1);
  const int32_t n = DecodeCharacters(reinterpret_cast<const uint8_t *>(bytes.data()),
                                     static_cast<int32_t>(bytes.size()), ccsid, options, out.data(),
                                     offs.data(), static_cast<int32_t>(out.size()));
  out.resize(static_cast<size_t>(n));
  offs.resize(static_cast<size_t>(n));
  if (offsets) *offsets = offs;
  return out;
}

// Characters from UTF-16 to a CCSID, through the platform converter.
std::string Encode(std::u16string_view text, int32_t ccsid, int *rc) {
  std::string source = converttest::Utf16Be(text);
  std::string target(source.size() * 2 + 8, '\0');
  int32_t length = static_cast<int32_t>(target.size());
  *rc = ConvertBytes(source.data(), static_cast<int32_t>(source.size()), target.data(), &length,
                     1200, ccsid, nullptr);
  target.resize(*rc == 0 ? static_cast<size_t>(length) : 0);
  return target;
}

// Known bytes of known characters, one row per CCSID.
struct KnownText {
  int32_t Ccsid;
  std::string Bytes;
  std::u16string Text;
};

const KnownText KnownTexts[] = {
    {37, "\xC1\x81\xF9\x40\x51\xBA\xBB\x5A", u"Aa9 \u00E9[]!"},
    {500, "\xC1\x81\xF9\x40\x51\x4A\x5A\x4F", u"Aa9 \u00E9[]!"},
    {1047, "\xC1\x81\xF9\x40\x51\xAD\xBD\x5A", u"Aa9 \u00E9[]!"},
    {273, "\xC1\x81\xF9\x40\x4A\xA1\x5A\x63", u"Aa9 \u00C4\u00DF\u00DC["},
    {850, "\x41\x61\x39\x20\x82\x8E\xE1", u"Aa9 \u00E9\u00C4\u00DF"},
    {819, "\x41\x61\x39\x20\xE9\xC4\xDF", u"Aa9 \u00E9\u00C4\u00DF"},
    {1252, "\x41\x39\x80\xE9\x9C", u"A9\u20AC\u00E9\u0153"},
    {1208, "\x41\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5", u"A\u00E9\u20AC\u65E5"},
    {1200, std::string("\x00\x41\x00\xE9\x20\xAC\x65\xE5", 8), u"A\u00E9\u20AC\u65E5"},
    {1202, std::string("\x41\x00\xE9\x00\xAC\x20", 6), u"A\u00E9\u20AC"},
    {13488, std::string("\x00\x41\x20\xAC", 4), u"A\u20AC"},
    {939, "\xC1\x81\xF9\x40\x0E\x45\x62\x45\x66\x0F\xC2", u"Aa9 \u65E5\u672C" u"B"},
    {930, "\xC1\x62\xF9\x40\x0E\x45\x62\x45\x66\x0F\xC2", u"Aa9 \u65E5\u672C" u"B"},
};

TEST(KnownTexts, DecodeAndEncodeBothWays) {
  for (const KnownText &k : KnownTexts) {
    SCOPED_TRACE("CCSID " + std::to_string(k.Ccsid));
    EXPECT_EQ(Decode(k.Bytes, k.Ccsid), k.Text);
    int rc = -1;
    EXPECT_EQ(Encode(k.Text, k.Ccsid, &rc), k.Bytes);
    EXPECT_EQ(rc, 0);
  }
}

TEST(DecodeCharacters, OffsetsPointAtEachCharactersFirstByte) {
  std::vector<int32_t> offsets;
  EXPECT_EQ(Decode("\x41\xC3\xA9\xE2\x82\xAC\x42", 1208, 0, &offsets), u"A\u00E9\u20AC" u"B");
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 3, 6}));
  // Shift bytes give no character; the double-byte characters start after them.
  EXPECT_EQ(Decode("\xC1\x0E\x45\x62\x45\x66\x0F\xC2", 939, 0, &offsets), u"A\u65E5\u672C" u"B");
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 2, 4, 7}));
}

TEST(DecodeCharacters, MaximumCountLimitsTheOutput) {
  char16_t out[3] = {u'x', u'x', u'x'};
  const std::string data = "ABCDEF";
  EXPECT_EQ(DecodeCharacters(reinterpret_cast<const uint8_t *>(data.data()), 6, 1208, 0, out,
                             nullptr, 2),
            2);
  EXPECT_EQ(out[1], u'B');
  EXPECT_EQ(out[2], u'x');
}

TEST(DecodeCharacters, MaximumCountCountsEntitiesAsOneCharacter) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += "&quot;";
  std::u16string out(300, u'x');
  EXPECT_EQ(DecodeCharacters(reinterpret_cast<const uint8_t *>(data.data()),
                             static_cast<int32_t>(data.size()), 1208, DecodeEntities, out.data(),
                             nullptr, 300),
            300);
  EXPECT_EQ(out, std::u16string(300, u'"'));
}

TEST(DecodeCharacters, CharacterBeyondSixteenBitsBecomesReplacement) {
  std::vector<int32_t> offsets;
  EXPECT_EQ(Decode("\x41\xF0\x9F\x98\x80\x42", 1208, 0, &offsets), u"A\uFFFD" u"B");
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 5}));
}

// An invalid sequence ends the text; quietly, each invalid byte is a space.
TEST(DecodeCharacters, InvalidSequences) {
  struct Case {
    int32_t Ccsid;
    std::string Bytes;
    std::u16string Stops; // without options
    std::u16string Quiet; // with DecodeQuiet
  };
  const Case cases[] = {
      {1208, "A\xFF" "B", u"A", u"A B"},
      {1208, "A\xC3", u"A", u"A "},             // cut short at the end
      {1208, "A\xC3" "B", u"A", u"A B"},        // lead byte without its trail
      {1208, "\xED\xA0\x80Z", u"", u"   Z"},    // an encoded surrogate
      {1200, std::string("\x00\x41\x00", 3), u"A", u"A "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("CCSID " + std::to_string(c.Ccsid));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Decode(c.Bytes, c.Ccsid), c.Stops);
    EXPECT_EQ(Decode(c.Bytes, c.Ccsid, DecodeQuiet), c.Quiet);
    testing::internal::GetCapturedStdout();
  }
}

TEST(DecodeCharacters, Entities) {
  struct Case {
    std::string Bytes;
    std::u16string Text;
  };
  const Case cases[] = {
      {"A&amp;B", u"A&B"},      {"&lt;x&gt;", u"<x>"},   {"a&nbsp;b", u"a b"},
      {"&quot;&apos;", u"\"'"}, {"&abc;", u"&abc;"},     {"&amp", u"&amp"},
      {"&&amp;", u"&&"},        {"&AMP;", u"&AMP;"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Decode(c.Bytes, 1208, DecodeEntities), c.Text) << c.Bytes;
    EXPECT_EQ(Decode(c.Bytes, 1208), std::u16string(c.Bytes.begin(), c.Bytes.end())) << c.Bytes;
  }
  // The entity's characters are compared as characters of the data's CCSID.
  std::vector<int32_t> offsets;
  EXPECT_EQ(Decode("\xC1\x50\x81\x94\x97\x5E\xC2", 37, DecodeEntities, &offsets), u"A&B");
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 6}));
  EXPECT_EQ(Decode(std::string("\x00&\x00g\x00t\x00;", 8), 1200, DecodeEntities), u">");
}

// Decodes one character at the start of bytes.
struct OneCharacter {
  char16_t Character = u'?';
  bool Success = false;
  ptrdiff_t Advance = -1;
};

OneCharacter DecodeOne(const std::string &bytes, int32_t ccsid, int options = 0) {
  OneCharacter r;
  const auto *begin = reinterpret_cast<const uint8_t *>(bytes.data());
  r.Advance = DecodeCharacter(begin, begin + bytes.size(), ccsid, options, &r.Character,
                              &r.Success) -
              begin;
  return r;
}

TEST(DecodeCharacter, OneCharacterAtATime) {
  struct Case {
    std::string Bytes;
    int32_t Ccsid;
    int Options;
    char16_t Character;
    bool Success;
    ptrdiff_t Advance;
  };
  const Case cases[] = {
      {"A", 1208, 0, u'A', true, 1},
      {"\xC3\xA9x", 1208, 0, u'\u00E9', true, 2},         // multi-byte characters need no option
      {"\xE2\x82\xAC", 1208, 0, u'\u20AC', true, 3},
      {"\xF0\x9F\x98\x80", 1208, 0, u'\uFFFD', true, 4},   // beyond 16 bits
      {"\xFF" "A", 1208, 0, u'?', false, 0},               // invalid: stop, no advance
      {"\xFF" "A", 1208, DecodeQuiet, u' ', false, 1},     // quiet: a space for one byte
      {"\xC3", 1208, DecodeQuiet, u' ', false, 1},         // cut short at the end
      {"", 1208, 0, u' ', true, 0},                        // nothing left
      {"\xC1", 37, 0, u'A', true, 1},
      {std::string("\x00\x41", 2), 1200, 0, u'A', true, 2},
      {"\x0E\x45\x62\x0F", 939, 0, u'\u65E5', true, 3},    // shift-out and one DBCS character
      {"A&amp;B", 1208, DecodeEntities, u'A', true, 1},
      {"&amp;B", 1208, DecodeEntities, u'&', true, 5},
      {"&nbsp;", 1208, DecodeEntities, u' ', true, 6},
      {"&abc;", 1208, DecodeEntities, u'&', true, 1},
      {"&am", 1208, DecodeEntities, u'&', true, 1},
      {"&amp;", 1208, 0, u'&', true, 1},
      {"\x50\x87\xA3\x5E", 37, DecodeEntities, u'>', true, 4},
  };
  testing::internal::CaptureStdout();
  for (const Case &c : cases) {
    const OneCharacter r = DecodeOne(c.Bytes, c.Ccsid, c.Options);
    SCOPED_TRACE("bytes of CCSID " + std::to_string(c.Ccsid) + " options " +
                 std::to_string(c.Options) + " length " + std::to_string(c.Bytes.size()));
    EXPECT_EQ(r.Success, c.Success);
    EXPECT_EQ(r.Advance, c.Advance);
    if (c.Success || c.Advance > 0) {
      EXPECT_EQ(r.Character, c.Character);
    }
  }
  testing::internal::GetCapturedStdout();
}

TEST(WidenSequence, OneCharacterFromExactlyTheBytes) {
  char16_t c = u'?';
  bool ok = false;
  EXPECT_EQ(WidenSequence(reinterpret_cast<const uint8_t *>("\xC3\xA9"), 2, 1208, 0, &c, &ok), 1);
  EXPECT_TRUE(ok);
  EXPECT_EQ(c, u'\u00E9');
  // A shift-out alone is valid but gives no character.
  EXPECT_EQ(WidenSequence(reinterpret_cast<const uint8_t *>("\x0E"), 1, 939, 0, &c, &ok), 0);
  EXPECT_TRUE(ok);
  // Exactly the bytes: the first byte of a longer character is not one.
  EXPECT_EQ(WidenSequence(reinterpret_cast<const uint8_t *>("\xC3"), 1, 1208, DecodeQuiet, &c,
                          &ok),
            0);
  EXPECT_FALSE(ok);
  // Beyond 16 bits: success without a character.
  EXPECT_EQ(WidenSequence(reinterpret_cast<const uint8_t *>("\xF0\x9F\x98\x80"), 4, 1208,
                          DecodeQuiet, &c, &ok),
            0);
  EXPECT_TRUE(ok);
}

// The failure message comes once for a run of failures of one CCSID, again
// after another CCSID failed, and never when quiet.
TEST(DecodeFailures, MessageOncePerCcsidInARow) {
  const auto *bad = reinterpret_cast<const uint8_t *>("\xFF");
  char16_t c;
  bool ok;
  testing::internal::CaptureStdout();
  Decode("\xFF", 1208); // whatever ran before, 1208 is now the last one reported
  testing::internal::GetCapturedStdout();

  testing::internal::CaptureStdout();
  WidenSequence(bad, 1, 4369, DecodeQuiet, &c, &ok); // quiet: nothing, and not remembered
  WidenSequence(bad, 1, 4369, 0, &c, &ok);           // unknown CCSID
  WidenSequence(bad, 1, 4369, 0, &c, &ok);
  Decode("A\xFF", 1208, DecodeQuiet);
  Decode("A\xFF", 1208);
  Decode("A\xFF", 1208);
  DecodeCharacter(bad, bad + 1, 1208, 0, &c, &ok);
  WidenSequence(bad, 1, 1202, 0, &c, &ok); // half a UTF-16 character
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Can not convert codepage 4369 to wide chars RC(87)\n"
            "Can not convert codepage 1208 to wide chars RC(1113)\n"
            "Can not convert codepage 1202 to wide chars RC(1113)\n");
}

} // namespace
