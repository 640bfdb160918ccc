// Numbers in words and the timing line.
#include <gtest/gtest.h>

#include <string>

#include "transfer/number_words.h"
#include "transfer/timing.h"

namespace {

// Compares whole strings, spacing and rounding included, for numbers spelt by NumberWords and for
// timing lines built from an iteration count and a time in microseconds.
struct WordsCase {
  long Number;
  const char *Words;
};

// The word "and" comes before a last part below one hundred when something larger precedes it:
// 1005 gives "One Thousand and Five", while 21 and 2500 have none.
TEST(NumberWords, SpellsNumbersWithTheAndRule) {
  const WordsCase cases[] = {
      {0, "Zero"},
      {7, "Seven"},
      {19, "Nineteen"},
      {21, "Twenty One"},
      {40, "Forty"},
      {100, "One Hundred"},
      {101, "One Hundred and One"},
      {1005, "One Thousand and Five"},
      {2500, "Two Thousand Five Hundred"},
      {12345, "Twelve Thousand Three Hundred and Forty Five"},
      {1000000, "One Million"},
      {1000001, "One Million and One"},
      {1100000, "One Million One Hundred Thousand"},
      {-3, "Minus Three"},
  };
  for (const WordsCase &c : cases) {
    std::string text;
    NumberWords(text, 0, c.Number);
    EXPECT_EQ(text, c.Words) << c.Number;
  }
}

TEST(NumberWords, BlankOnlyAfterTextBeforeThePlaceholder) {
  std::string text = "Msg:";
  NumberWords(text, text.size(), 21);
  EXPECT_EQ(text, "Msg:Twenty One");
}

struct TimingCase {
  long Counter;
  double ElapsedUs;
  const char *Line;
};

// For 3 iterations in 4500us the average is 1500us, shown as 1.50ms, and the rate is 3 / 0.0045s =
// 666.7. Exactly 1000us stays in microseconds. A zero count gives zero average and rate, and a
// zero time gives a fixed large rate, as there is nothing to divide by.
TEST(Timing, LineUnitsAverageAndRate) {
  const TimingCase cases[] = {
      {3, 4500, "3 Iterations in 4.50ms, Average = 1.50ms or 666.7 per second\n"},
      {0, 250, "0 Iterations in 250.00us, Average = 0.00us or 0.0 per second\n"},
      {10, 0, "10 Iterations in 0.00us, Average = 0.00us or 99999999.0 per second\n"},
      {2, 3000000, "2 Iterations in 3.00s, Average = 1.50s or 0.7 per second\n"},
      {1000, 1000, "1000 Iterations in 1000.00us, Average = 1.00us or 1000000.0 per second\n"},
  };
  for (const TimingCase &c : cases) EXPECT_EQ(FormatTimingLine(c.Counter, c.ElapsedUs), c.Line);
}

}  // namespace
