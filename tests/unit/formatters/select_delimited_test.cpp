// Formatter selection, plain text, CSV and FIX.
#include <gtest/gtest.h>

#include "formatter_fixture.h"
#include "formatters/formatter_choice.h"
#include "run/run_options.h"

namespace {

using formattertest::Formatter;
using formattertest::Lines;
using formattertest::Lay;
using formattertest::Settings;

// A separator ends its field, so a trailing one adds no empty line: "a,,b," gives three lines, the
// second being a lone comma. On failure the data itself names the case.
TEST(FormatDelimited, CutsAfterEachSeparator) {
  struct Case {
    Formatter Which;
    std::string Data;
    Lines Expected;
  };
  const Case cases[] = {
      {Formatter::Csv, "a,b,c", {"a,", "b,", "c"}},
      // The field that holds the line feed gives two lines; commas stay with their fields.
      {Formatter::Csv, "a,b\nc,d", {"a,", "b", "c,", "d"}},
      // No quoting: a comma inside quotes still cuts.
      {Formatter::Csv, "\"x,y\",z", {"\"x,", "y\",", "z"}},
      {Formatter::Csv, "a,,b,", {"a,", ",", "b,"}},
      {Formatter::Fix, "8=FIX.4.2\x01" "35=D\x01", {"8=FIX.4.2", "35=D"}},
      {Formatter::Fix, "8=FIX.4.2\x01" "35=D", {"8=FIX.4.2", "35=D"}},
      {Formatter::Csv, "", {}},
      {Formatter::Fix, "", {}},
      {Formatter::Plain, "", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(Lay(c.Which, c.Data), c.Expected) << c.Data;
}

TEST(FormatDelimited, OffsetsCountFromTheDisplayedBuffer) {
  Settings settings;
  settings.FlagsA |= kAOffsets;
  settings.BaseOffset = 100;
  // "ab," fills bytes 0 to 2, so the second field starts at 100 + 3 = 103.
  EXPECT_EQ(Lay(Formatter::Csv, "ab,cd", settings), (Lines{"+     100 ab,", "+     103 cd"}));
}

TEST(FormatDelimited, StopsAtTheFirstCharacterThatDoesNotConvert) {
  Settings utf8;
  utf8.Ccsid = 1208;
  // 0xFF never occurs in UTF-8. The text collected before it is still printed as a last field, and
  // the ",c" behind it is lost.
  EXPECT_EQ(Lay(Formatter::Csv, "a,b\xff,c", utf8), (Lines{"a,", "b"}));
  // The plain text goes on past it, the byte marked as unprintable.
  EXPECT_EQ(Lay(Formatter::Plain, "a,b\xff,c", utf8), (Lines{"a,b\x1A,c"}));
}

TEST(FormatPlainText, BreaksLinesAndWrapsAtTheWidth) {
  Settings narrow;
  narrow.Width = 12;  // pieces of 10 characters
  // CR and LF together make one break, with no empty line between the two parts.
  EXPECT_EQ(Lay(Formatter::Plain, "abc\r\ndef"), (Lines{"abc", "def"}));
  EXPECT_EQ(Lay(Formatter::Plain, "0123456789abcdef", narrow), (Lines{"0123456789", "abcdef"}));
  Settings entities;
  // Entity replacement is off in the default settings, so the same body is run without the flag
  // and then with it.
  entities.FlagsB |= kBEntities;
  EXPECT_EQ(Lay(Formatter::Plain, "a&amp;b"), (Lines{"a&amp;b"}));
  EXPECT_EQ(Lay(Formatter::Plain, "a&amp;b", entities), (Lines{"a&b"}));
}

TEST(FormatContent, TheFrameChoiceWinsOverTheDisplayChoice) {
  struct Case {
    // A Frame of 0 means that no rule has chosen, and the display's choice then applies.
    std::uint8_t Chosen, Frame;
    Lines Expected;
  };
  // The comma makes CSV show itself by a cut, and the leading "<" makes JSON and EDIFACT report
  // byte 0 before printing the data unchanged.
  const std::string data = "<a>x,y</a>";
  const Case cases[] = {
      {kFormatterAuto, 0, {"<a>x,y</a>"}},
      {kFormatterText, 0, {"<a>x,y</a>"}},
      {kFormatterUserStruct, 0, {"<a>x,y</a>"}},  // a named structure reaching here is text
      {kFormatterCsv, 0, {"<a>x,", "y</a>"}},
      {kFormatterXml, 0, {"<a>x,y</a>"}},
      {kFormatterCsv, kFormatterXml, {"<a>x,y</a>"}},
      {kFormatterXml, kFormatterCsv, {"<a>x,", "y</a>"}},
      {kFormatterJson, 0, {"** JSON Not well-formed ** Byte 0: a value is expected", "<a>x,y</a>"}},
      {kFormatterEdifact, 0,
       {"** EDIFACT Not well-formed ** Byte 0: the segment tag is not three letters or digits", "<a>x,y</a>"}},
  };
  for (const Case &c : cases) {
    Settings settings;
    settings.ChosenFormatter = c.Chosen;
    settings.FrameFormatter = c.Frame;
    // The casts print the choices as numbers; a std::uint8_t would go to the stream as a
    // character.
    EXPECT_EQ(Lay(Formatter::Content, data, settings), c.Expected)
        << "chosen " << int(c.Chosen) << " frame " << int(c.Frame);
  }
  // The table's body is a single leaf, which looks the same as text and as XML. Nested elements
  // are needed to show that the XML layout really ran, because only it indents and splits them.
  Settings xml;
  xml.ChosenFormatter = kFormatterXml;
  EXPECT_EQ(Lay(Formatter::Content, "<a><b>1</b></a>", xml), (Lines{"<a>", "  <b>1</b>", "</a>"}));
}

}  // namespace
