// The EDIFACT formatter: segments, the UNA advice and unterminated data.
#include <gtest/gtest.h>

#include "formatter_fixture.h"

namespace {

using formattertest::Formatter;
using formattertest::Lines;
using formattertest::Lay;
using formattertest::Settings;

// The terminator is the ninth character of a long enough body whose third character is A, and the
// apostrophe otherwise. In ABA123456RST2X6 the ninth character is 6, so the cuts fall after each
// 6.
TEST(FormatEdifact, Segments) {
  struct Case {
    const char *What;
    std::string Body;
    Lines Expected;
  };
  // A message takes a line of its own, ahead of a segment with a bad tag but after one left
  // unterminated. In the bad tag case, UNB+X' fills bytes 0 to 5 and the line feed is byte 6, so
  // the tag is reported at byte 7.
  const Case cases[] = {
      {"default terminator", "UNB+UNOA:1+S+R'UNH+1+ORDERS'UNT+2+1'", {"UNB+UNOA:1+S+R'", "UNH+1+ORDERS'", "UNT+2+1'"}},
      {"UNA on its own line", "UNA:+.? 'UNB+UNOA'UNZ+1'", {"UNA:+.? '", "UNB+UNOA'", "UNZ+1'"}},
      {"UNA naming another terminator", "UNA:+.? !UNB+UNOA!UNZ+1'x!", {"UNA:+.? !", "UNB+UNOA!", "UNZ+1'x!"}},
      {"a released terminator does not cut", "UNB+O?'BRIEN'UNZ+1'", {"UNB+O?'BRIEN'", "UNZ+1'"}},
      {"last segment not terminated", "UNB+UNOA'UNZ+1", {"UNB+UNOA'", "UNZ+1", "** EDIFACT Segment not terminated **"}},
      {"a line break after the last terminator ends the data", "UNB+UNOA'UNZ+1'\r\n", {"UNB+UNOA'", "UNZ+1'"}},
      {"line breaks between segments are passed over", "UNB+X'\nUNH+1'\r\n\r\nUNZ+1'", {"UNB+X'", "UNH+1'", "UNZ+1'"}},
      {"a line break right after the UNA", "UNA:+.? '\r\nUNB+X'", {"UNA:+.? '", "UNB+X'"}},
      {"a segment tag that is no tag", "UNB+X'\nun+1'UNZ'",
       {"UNB+X'", "** EDIFACT Not well-formed ** Byte 7: the segment tag is not three letters or digits", "un+1'UNZ'"}},
      {"a third character A is taken as UNA", "ABA123456RST2X6",  {"ABA123456", "RST2X6"}},
      {"too short to hold a UNA", "ABA'", {"ABA'"}},
      {"only a UNA", "UNA:+.? '", {"UNA:+.? '"}},
      {"empty", "", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(Lay(Formatter::Edifact, c.Body), c.Expected) << c.What;
}

TEST(FormatEdifact, LongSegmentsWrapAndOffsetsCountFromTheBuffer) {
  Settings settings;
  // The offset column takes 10 of the 22 columns and two more stay free.
  settings.Width = 22;  // pieces of 10 with offsets
  settings.FlagsA |= kAOffsets;
  settings.BaseOffset = 10;
  // Wrapping does not disturb the count: the first segment has 15 characters, so the next one
  // starts at 10 + 15 = 25.
  EXPECT_EQ(Lay(Formatter::Edifact, "UNB+0123456789'UNZ'", settings),
            (Lines{"+      10 UNB+012345", "+      20 6789'", "+      25 UNZ'"}));
}

TEST(FormatEdifact, UnaDelimitersComeFromTheMessageCcsid) {
  // EBCDIC 500: "UNA:+.? !" then a segment ended by "!" (0x4F in this code page).
  const std::string una = "\xe4\xd5\xc1\x7a\x4e\x4b\x6f\x40\x4f\xe4\xd5\xc2\x4f";
  Settings settings;
  // The terminator is found in decoded text, so 0x4F has to become "!" before the cut can happen.
  settings.Ccsid = 500;
  EXPECT_EQ(Lay(Formatter::Edifact, una, settings), (Lines{"UNA:+.? !", "UNB!"}));
}

}  // namespace
