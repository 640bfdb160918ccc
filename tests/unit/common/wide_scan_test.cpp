// The four-at-a-time searches give what the plain character loops give, at
// every length and alignment, also next to characters that differ from the
// wanted ones in one bit or lie just outside the printable range.
#include "common/wide_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

size_t PlainEither(const std::u16string &s, char16_t a, char16_t b) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == a || s[i] == b) return i;
  }
  return s.size();
}

size_t PlainPrintableRun(const std::u16string &s) {
  size_t i = 0;
  while (i < s.size() && s[i] >= 0x20 && s[i] < 0x7F) ++i;
  return i;
}

// Characters around the edges that a lane test could get wrong.
constexpr char16_t kAlphabet[] = {u'a',  u' ',  u'~',  0x7F,   0x1F,   0x20,   u'\n', u'\r', u'\'',  u'?',
                                  0x0B,  0x0C,  0x0E,  0x8A,   0x0A0A, 0x0D00, 0xFF0A, 0x00FF, 0xFFFF, 0x0080,
                                  0x100, 0x120, 0x17F, 0x3F3F, u'<',   u'>',   0x3C00, 0x003C};

TEST(WideScan, MatchesThePlainLoops) {
  std::mt19937 random(18);
  std::uniform_int_distribution<size_t> pick(0, std::size(kAlphabet) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> common(0, 3);
  for (int round = 0; round < 20000; ++round) {
    std::u16string s;
    int n = length(random);
    // Mostly plain letters, so that runs are long enough for the lane tests.
    for (int i = 0; i < n; ++i) s.push_back(common(random) != 0 ? u'x' : kAlphabet[pick(random)]);
    char16_t a = kAlphabet[pick(random)];
    char16_t b = kAlphabet[pick(random)];
    ASSERT_EQ(wide_scan::FindEither(s.data(), s.size(), a, b), PlainEither(s, a, b)) << round;
    ASSERT_EQ(wide_scan::FindLineBreak(s.data(), s.size()), PlainEither(s, u'\n', u'\r')) << round;
    std::string out(s.size(), '\0');
    size_t run = wide_scan::NarrowPrintableAscii(s.data(), s.size(), out.data());
    ASSERT_EQ(run, PlainPrintableRun(s)) << round;
    for (size_t i = 0; i < run; ++i) ASSERT_EQ(out[i], static_cast<char>(s[i])) << round;
  }
}

TEST(WideScan, EdgesOfThePrintableRange) {
  struct Case {
    std::u16string Text;
    size_t Run;
  };
  const Case cases[] = {
      {u"", 0},          {u"abcd", 4},         {u"abc\x7F", 3},     {u"\x1F" u"abc", 0},
      {u"abcdefg~", 8},  {u"abcd\u00E9fgh", 4}, {u"ab cd ef", 8},    {u"abcdefgh\u0120", 8},
  };
  for (const Case &c : cases) {
    std::string out(c.Text.size(), '\0');
    EXPECT_EQ(wide_scan::NarrowPrintableAscii(c.Text.data(), c.Text.size(), out.data()), c.Run);
  }
}

}  // namespace
