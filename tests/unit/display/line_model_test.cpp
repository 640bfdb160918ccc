// The line model: the writer's character handling, data lines and the hex
// layout arithmetic.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/display_context.h"
#include "display/display_message.h"
#include "display/line_model.h"
#include "display_fixture.h"

namespace {

// Captures what the writer puts on the display stream.
class StreamCapture {
 public:
  StreamCapture() : Stream_(open_memstream(&Buffer_, &Size_)) { SetDisplayStream(Stream_); }
  ~StreamCapture() {
    SetDisplayStream(nullptr);
    if (Stream_ != nullptr) std::fclose(Stream_);
    std::free(Buffer_);
  }
  std::string Text() {
    std::fflush(Stream_);
    return std::string(Buffer_, Size_);
  }

 private:
  char *Buffer_ = nullptr;
  size_t Size_ = 0;
  std::FILE *Stream_;
};

std::string Written(const std::u16string &text, const DisplayContext *context, bool raw = false) {
  StreamCapture capture;
  DisplayContext rawContext;
  rawContext.RawOutput = true;
  std::u16string copy = text;
  LineWriter(nullptr, raw ? &rawContext : context, copy.data(), static_cast<int>(copy.size()));
  EXPECT_EQ(copy, text) << "the writer restores what it replaces";
  return capture.Text();
}

TEST(LineWriter, TabsControlsAndLineFeeds) {
  DisplayContext context;
  DisplayContext ignoreBreaks;
  ignoreBreaks.FlagsB = kBIgnoreCrLf;
  EXPECT_EQ(Written(u"a\tb\x01" u"c", &context), "a b.c\n");
  EXPECT_EQ(Written(u"a\tb\x01" u"c", &context, true), "a\tb\x01" "c\n");
  EXPECT_EQ(Written(u"abc\ndef", &context), "abcdef\n");
  EXPECT_EQ(Written(u"abc\ndef", &ignoreBreaks), "abc.def\n");
  EXPECT_EQ(Written(u"abc\ndef", nullptr), "abc.def\n");
  EXPECT_EQ(Written(u"a\rb", &context), "a.b\n");
}

std::vector<std::string> DataLines(const std::u16string &text, std::uint32_t flagsA = 0, std::uint32_t flagsB = 0,
                                   int width = 120) {
  DisplayContext context;
  context.FlagsA = flagsA;
  context.FlagsB = flagsB;
  context.Width = width;
  displaytest::Capture capture;
  std::vector<int> offsets;
  for (size_t i = 0; i < text.size(); ++i) offsets.push_back(static_cast<int>(i));
  WriteDataLines(context, displaytest::CaptureWriter, &capture, 0, 0, 20, text.data(), offsets.data(),
                 static_cast<int>(text.size()));
  return capture.Lines;
}

TEST(WriteDataLines, BreaksWidthsAndOffsets) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(DataLines(u"abc\r\ndef"), (Lines{"abc", "def"}));
  EXPECT_EQ(DataLines(u"abc\rdef\nghi"), (Lines{"abc", "def", "ghi"}));
  EXPECT_EQ(DataLines(u"abc\r\ndef", 0, kBIgnoreCrLf), (Lines{"abc\r\ndef"}));
  EXPECT_EQ(DataLines(u"abc\n"), (Lines{"abc", ""}));
  EXPECT_EQ(DataLines(u""), Lines{});
  EXPECT_EQ(DataLines(u"abc\n", kAOffsets), (Lines{"+       0 abc", "+       4 "}));
  EXPECT_EQ(DataLines(u"abc", kAOffsets, kBHexOffsets), (Lines{"+00000000 abc"}));
  // Width 30 without offsets: pieces of 28 characters; below the minimum, 20.
  std::u16string long40(40, u'x');
  EXPECT_EQ(DataLines(long40, 0, 0, 30), (Lines{std::string(28, 'x'), std::string(12, 'x')}));
  EXPECT_EQ(DataLines(long40, 0, 0, 5), (Lines{std::string(20, 'x'), std::string(20, 'x')}));
  // A break right after a piece that fills the width ends that line: no empty line.
  std::u16string full28(28, u'x');
  EXPECT_EQ(DataLines(full28 + u"\r\nabc", 0, 0, 30), (Lines{std::string(28, 'x'), "abc"}));
  EXPECT_EQ(DataLines(full28 + u"\n", 0, 0, 30), (Lines{std::string(28, 'x'), ""}));
}

TEST(HexLayout, WidthArithmetic) {
  struct Case { int Width; std::uint32_t FlagsA; int Gap, BytesPerLine, Spare, WidthAfter; };
  const Case cases[] = {
      {80, kAOffsets | kAGroupedHex, 2, 20, 3, 80},  // 70 available, 13 per group, 5 groups
      {80, kANoCharColumn, 0, 40, 0, 80},            // 80 / 8 = 10 groups
      {0, 0, 2, 24, 6, 80},                          // 0 is 80: 78 / 12 = 6 groups
      {5, 0, 2, 4, 6, 20},                           // below 20 is 20: 18 / 12 = 1 group
      {10, kAOffsets | kANoCharColumn, 0, 4, 0, 20}, // 10 columns left: still one group
  };
  for (const Case &c : cases) {
    DisplayContext context;
    context.Width = c.Width;
    context.FlagsA = c.FlagsA;
    ComputeHexLayout(context);
    EXPECT_EQ(context.Hex.Gap, c.Gap) << c.Width;
    EXPECT_EQ(context.Hex.BytesPerLine, c.BytesPerLine) << c.Width;
    EXPECT_EQ(context.Hex.Spare, c.Spare) << c.Width;
    EXPECT_EQ(context.Width, c.WidthAfter);
  }
}

TEST(FormatHexLine, GroupsPaddingAndCharacterColumn) {
  const unsigned char bytes[] = {'A', 'B', 'C', 'D', 'E', 0x0A, 0x00};
  LineBuilder line;
  FormatHexLine(bytes, bytes + 7, 7, 8, line, 2, 850, kHexGrouped);
  std::string text;
  for (int i = 0; i < line.Length(); ++i) text.push_back(static_cast<char>(line.Data()[i]));
  // 17 hex columns (8 bytes, one group blank), the gap, 8 character columns;
  // the line feed and the zero byte show as blanks.
  EXPECT_EQ(text, "41424344 450A00  " "  " "ABCDE   ");
  // A two-byte UTF-8 character stands in the column of its first byte.
  const unsigned char utf8[] = {'x', 0xC3, 0xBC, 'y'};
  LineBuilder wide;
  FormatHexLine(utf8, utf8 + 4, 4, 4, wide, 2, 1208, 0);
  EXPECT_EQ(std::u16string(wide.Data(), wide.Length()), u"78C3BC79  x\u00FC y");
}

}  // namespace
