// Parse errors as users read them: the prefix, the location lines of the
// include chain, the message, ExpectToken's two forms, and tokens that hold
// percent signs.
#include <gtest/gtest.h>

#include <string>

#include "format_fixture.h"
#include "userformat/diagnostics.h"
#include "userformat/tokenizer.h"

namespace {

using uftest::FormatTest;

// Checks the exact text of parse errors. Tests write format files, open them through the fixture
// and use ReadToLine to make the first token of a wanted line current, then report an error and
// compare the captured stream. The location comes from the source passed in and its parents,
// outermost file first, so the reading position decides the expected line numbers. Errors()
// empties the capture, so a comparison sees just the messages since the previous one.
class Diagnostics : public FormatTest {
 protected:
  // Reads tokens until the line counter reaches `line`.
  void ReadToLine(FormatSource &source, int line) {
    while (source.Line < line) ASSERT_FALSE(ReadToken(source, false));
  }
};

TEST_F(Diagnostics, AnErrorInOneFileNamesItsLineAndPath) {
  std::string path = Write("dravon.fmt", "struct A\n{\n  intx Count;\n}\n");
  FormatSource source;
  Open(source, path);
  ReadToLine(source, 3);
  ASSERT_EQ(CurrentToken(source), "intx");
  // The %.*s takes the token as one argument, without the separate length that printf would need.
  EXPECT_FALSE(ReportParseError(&source, "'%.*s' is not a valid field type.", CurrentToken(source)));
  EXPECT_EQ(Errors(), "User Format File Parse Error At line 3 of file '" + path +
                          "'\n\n'intx' is not a valid field type.\n");
  CloseFormatSource(source);
}

TEST_F(Diagnostics, AnIncludedFileIsShownBelowTheIncludeStatement) {
  std::string top = Write("orders.fmt", "; defs\n\ninclude common.fmt\nstruct B\n");
  std::string common = Write("common.fmt", "\n\n\n\n\n\n\nbad line\n");
  FormatSource topSource;
  Open(topSource, top);
  ReadToLine(topSource, 3);
  ASSERT_EQ(CurrentToken(topSource), "include");
  FormatSource child;
  // Passing the parent is what puts its location line above the child's in the message.
  Open(child, common, &topSource);
  EXPECT_EQ(topSource.Cursor, nullptr);  // the shared buffer now holds the child's lines
  ReadToLine(child, 8);
  ReportParseError(&child, kMsgUnexpectedToken, CurrentToken(child));
  EXPECT_EQ(Errors(), "User Format File Parse Error At line 3 of file '" + top +
                          "'\nAt line 8 of file '" + common +
                          "'\n\nUnexpected Token 'bad' found.\n");
  CloseFormatSource(child);
  // The including file goes on with its next line.
  EXPECT_FALSE(ReadToken(topSource, false));
  EXPECT_EQ(CurrentToken(topSource), "struct");
  EXPECT_EQ(topSource.Line, 4);
  CloseFormatSource(topSource);
}

TEST_F(Diagnostics, WithNoOpenFileTheMessageStandsUnderThePrefix) {
  FormatSource missing;
  std::string path = Dir_.File("absent.fmt");
  // Path is filled in even though the open fails, so the message below can name the file.
  ASSERT_EQ(OpenFormatSource(missing, path, nullptr, LineBuffer_), FormatOpen::CannotOpen);
  EXPECT_STREQ(missing.Path, path.c_str());
  ReportParseError(&missing, kMsgCannotOpenFile, missing.Path);
  EXPECT_EQ(Errors(), "User Format File Parse Error \nCan not open user format file '" + path + "'.\n");
  // A null source gives the prefix with no location at all.
  ReportParseError(nullptr, kMsgNoFormatStorage);
  EXPECT_EQ(Errors(), "User Format File Parse Error \nCan not allocate format storage.\n");
}

TEST_F(Diagnostics, AMissingIncludeShowsOnlyTheIncludingFile) {
  std::string top = Write("top.fmt", "include nothere.fmt\n");
  FormatSource topSource;
  Open(topSource, top);
  ReadToLine(topSource, 1);
  FormatSource child;
  ASSERT_EQ(OpenFormatSource(child, Dir_.File("nothere.fmt"), &topSource, LineBuffer_),
            FormatOpen::CannotOpen);
  ReportParseError(&child, kMsgCannotOpenFile, child.Path);
  EXPECT_EQ(Errors(), "User Format File Parse Error At line 1 of file '" + top +
                          "'\n\nCan not open user format file '" + Dir_.File("nothere.fmt") + "'.\n");
  CloseFormatSource(topSource);
}

TEST_F(Diagnostics, ExpectTokenAcceptsOnlyTheExactTextAndNamesWhatItWanted) {
  FormatSource source;
  Open(source, Write("e.fmt", "x\n"));
  ReadToLine(source, 1);
  // ExpectToken compares the text passed in. The source serves for the location, and its current
  // token "x" plays no part.
  EXPECT_TRUE(ExpectToken(source, "{", "{"));
  EXPECT_EQ(Errors(), "");
  EXPECT_FALSE(ExpectToken(source, "{", "{{"));
  EXPECT_FALSE(ExpectToken(source, "{", "("));
  // An empty token selects the "missing" wording instead of quoting nothing.
  EXPECT_FALSE(ExpectToken(source, ")", ""));
  std::string at = "User Format File Parse Error At line 1 of file '" + Dir_.File("e.fmt") + "'\n\n";
  EXPECT_EQ(Errors(), at + "'{{' found where '{' expected.\n" + at + "'(' found where '{' expected.\n" +
                          at + "Expected ')' missing.\n");
  CloseFormatSource(source);
}

TEST_F(Diagnostics, PercentSignsInTokensArePrintedAsThey_Are) {
  // A token is only ever text put into the message, never part of a format.
  FormatSource source;
  Open(source, Write("p.fmt", "Q%s%n%%.*s\n"));
  ReadToLine(source, 1);
  // In a printf-style format %n would write through an argument that was never passed, so the
  // token's bytes must come out unchanged.
  ReportParseError(&source, kMsgInvalidQueueName, CurrentToken(source));
  ExpectToken(source, ";", CurrentToken(source));
  std::string at = "User Format File Parse Error At line 1 of file '" + Dir_.File("p.fmt") + "'\n\n";
  EXPECT_EQ(Errors(), at + "'Q%s%n%%.*s' is not a valid queue name.\n" + at +
                          "'Q%s%n%%.*s' found where ';' expected.\n");
  // "%%" in a message is one percent sign; a second %.*s stays as written.
  ReportParseError(nullptr, "100%% of '%.*s' and %.*s %d", "x");
  EXPECT_EQ(Errors(), "User Format File Parse Error \n100% of 'x' and %.*s %d\n");
  CloseFormatSource(source);
}

// The token is 10003 characters long, and its closing "end" would be lost if the message were cut
// at a fixed size.
TEST_F(Diagnostics, ALongMessageGrowsItsBufferAndIsPrintedWhole) {
  std::string text(10000, 't');
  text += "end";
  ReportParseError(nullptr, kMsgUnexpectedToken, text);
  EXPECT_EQ(Errors(), "User Format File Parse Error \nUnexpected Token '" + text + "' found.\n");
}

}  // namespace
