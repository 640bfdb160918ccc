// The format-file tokenizer: the tokens of one line, the two reading modes,
// comments, line pieces and line numbers, descriptions after a semicolon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_fixture.h"
#include "userformat/tokenizer.h"

namespace {

using uftest::FormatTest;
using uftest::ReadTokenAt;

// Every token NextRawToken finds in a line, empty ones included.
std::vector<std::string> LineTokens(const std::string &line) {
  std::vector<std::string> tokens;
  const char *cursor = line.c_str();
  const char *token = nullptr;
  int length = -1;
  while (!NextRawToken(cursor, token, length)) {
    tokens.emplace_back(token, static_cast<std::size_t>(length));
    if (tokens.size() > line.size() + 1) break;  // no progress: fail below, not hang
  }
  EXPECT_EQ(length, 0);
  EXPECT_EQ(*cursor, '\0');
  EXPECT_EQ(token, cursor);
  return tokens;
}

struct LineCase {
  const char *Line;                      // one line of a format file
  std::vector<std::string> Tokens;       // what NextRawToken gives, in order
};

TEST(NextRawToken, CutsALineIntoTokens) {
  const LineCase cases[] = {
      {"x<=5", {"x", "<=", "5"}},
      {"x=(5)", {"x", "=", "(", "5", ")"}},
      {"a>.b", {"a", ">", ".b"}},
      {"Count =", {"Count", "="}},
      {"A{", {"A{"}},
      {"{ }", {"{", "}"}},
      {"a<>b!=c>=d==e", {"a", "<>", "b", "!=", "c", ">=", "d", "==", "e"}},
      {"=< >< !! &&||", {"=", "<", ">", "<", "!", "!", "&", "&", "|", "|"}},
      {"f(a,b|c&d):e;x", {"f", "(", "a", ",", "b", "|", "c", "&", "d", ")", ":", "e", ";", "x"}},
      {"char Date[10] ; Order date", {"char", "Date", "[", "10", "]", ";", "Order", "date"}},
      {"[*]", {"[", "*", "]"}},
      {" \t\r a \t b\r\n", {"a", "b"}},
      {"q\"x\"y back\\slash", {"q\"x\"y", "back\\slash"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"a\\\"b\" c", {"a\\\"b", "c"}},         // escaped quote stays, string goes on
      {"\"a\\\\\" c", {"a\\\\", "c"}},           // two backslashes: the quote ends it
      {"\"a\\\\\\\"b\" c", {"a\\\\\\\"b", "c"}}, // three: escaped again
      {"\"unclosed to the end", {"unclosed to the end"}},
      {"\"\" next", {"", "next"}},
      {"x\"q r\"", {"x\"q", "r\""}},  // a quote inside a word is an ordinary character
      {"\"a\"\"b\"", {"a", "b"}},
      {"\xC3\xA9t\xC3\xA9=1", {"\xC3\xA9t\xC3\xA9", "=", "1"}},
      {"", {}},
      {"   ", {}},
      {"<", {"<"}},
      {"!", {"!"}},
  };
  for (const LineCase &c : cases) EXPECT_EQ(LineTokens(c.Line), c.Tokens) << "line: " << c.Line;
}

TEST(NextRawToken, AWordConsumesTheBlankThatEndsItButNotASeparator) {
  std::string line = "ab  cd;e";
  const char *cursor = line.c_str();
  const char *token;
  int length;
  ASSERT_FALSE(NextRawToken(cursor, token, length));
  EXPECT_STREQ(cursor, " cd;e");
  ASSERT_FALSE(NextRawToken(cursor, token, length));
  EXPECT_STREQ(cursor, ";e");
  ASSERT_FALSE(NextRawToken(cursor, token, length));
  EXPECT_STREQ(cursor, "e");
  line = "\"q\"x";
  cursor = line.c_str();
  ASSERT_FALSE(NextRawToken(cursor, token, length));
  EXPECT_STREQ(cursor, "x");  // just past the closing quote
}

class ReadTokenTest : public FormatTest {};

constexpr const char kStatement[] =
    "; a comment line\n"
    "\n"
    "struct A ; the title\n"
    "{\n"
    "  int x ; field comment\n"
    "}\n";

TEST_F(ReadTokenTest, CommentModeDropsEverythingAfterASemicolon) {
  std::vector<ReadTokenAt> expected = {{"struct", 3}, {"A", 3}, {"{", 4}, {"int", 5}, {"x", 5}, {"}", 6}};
  EXPECT_EQ(AllTokens(kStatement, false), expected);
}

TEST_F(ReadTokenTest, TerminatorModeReturnsTheSemicolonLikeAnyToken) {
  std::vector<ReadTokenAt> expected = {
      {";", 1},  {"a", 1},       {"comment", 1}, {"line", 1}, {"struct", 3}, {"A", 3},
      {";", 3},  {"the", 3},     {"title", 3},   {"{", 4},    {"int", 5},    {"x", 5},
      {";", 5},  {"field", 5},   {"comment", 5}, {"}", 6}};
  EXPECT_EQ(AllTokens(kStatement, true), expected);
}

TEST_F(ReadTokenTest, AnEmptyQuotedStringEndsItsLine) {
  std::vector<ReadTokenAt> expected = {{"a", 1}, {"c", 2}};
  EXPECT_EQ(AllTokens("a \"\" b\nc\n", true), expected);
}

TEST_F(ReadTokenTest, ALongLineIsReadInPiecesAndCountedOnce) {
  std::string word(600, 'w');
  std::vector<ReadTokenAt> expected = {{std::string(499, 'w'), 1}, {std::string(101, 'w'), 1}, {"next", 2}};
  EXPECT_EQ(AllTokens(word + "\nnext\n", false), expected);
  // A newline just after a full piece still belongs to the same line.
  expected = {{std::string(499, 'v'), 1}, {"next", 2}};
  EXPECT_EQ(AllTokens(std::string(499, 'v') + "\nnext\n", false), expected);
  expected = {{std::string(498, 'u'), 1}, {"next", 2}};
  EXPECT_EQ(AllTokens(std::string(498, 'u') + "\nnext\n", false), expected);
}

TEST_F(ReadTokenTest, LineNumbersCountEveryPhysicalLine) {
  // A last line without a newline is a line too, CR LF endings count once,
  // and a zero byte hides the rest of its line but not the line count.
  std::vector<ReadTokenAt> expected = {{"a", 1}, {"b", 3}, {"c", 4}};
  EXPECT_EQ(AllTokens("a\r\n\r\nb\r\nc", false), expected);
  expected = {{"ab", 1}, {"ef", 2}};
  EXPECT_EQ(AllTokens(std::string("ab\0cd\nef\n", 9), false), expected);
}

TEST_F(ReadTokenTest, EndOfFileGivesTheEmptyTokenEveryTime) {
  FormatSource source;
  Open(source, Write("eof.fmt", "only\n"));
  EXPECT_FALSE(ReadToken(source, false));
  EXPECT_EQ(CurrentToken(source), "only");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ReadToken(source, i % 2 == 0));
    EXPECT_EQ(source.TokenLength, 0);
    EXPECT_STREQ(source.Token, "");
    EXPECT_EQ(source.Cursor, nullptr);
    EXPECT_EQ(source.Line, 1);
  }
  EXPECT_FALSE(source.ReadFailed);
  CloseFormatSource(source);
  EXPECT_TRUE(ReadToken(source, false));  // a closed source reads as ended
}

TEST_F(ReadTokenTest, TheRestOfTheLineIsTheTrimmedDescription) {
  FormatSource source;
  Open(source, Write("desc.fmt", "int Count ; \t Count of items \t\r\nchar Name;\nx\n"));
  while (!ReadToken(source, true) && CurrentToken(source) != ";") {
  }
  EXPECT_EQ(RestOfLine(source), "Count of items");
  EXPECT_EQ(source.Cursor, nullptr);  // the line is finished
  while (!ReadToken(source, true) && CurrentToken(source) != ";") {
  }
  EXPECT_EQ(RestOfLine(source), "");
  EXPECT_EQ(RestOfLine(source), "");  // no line loaded
  EXPECT_FALSE(ReadToken(source, true));
  EXPECT_EQ(CurrentToken(source), "x");
  CloseFormatSource(source);
}

TEST_F(ReadTokenTest, TheStatementLoopReadsLinesAndTakesTheirFirstToken) {
  // The file loop reads a line, takes its first token straight from it, and
  // a statement parser goes on from there with ReadToken.
  FormatSource source;
  Open(source, Write("loop.fmt", "  ; skipped\nstruct Order ; Order record\n"));
  ASSERT_TRUE(ReadFormatLine(source));
  const char *token;
  int length;
  ASSERT_FALSE(NextRawToken(source.Cursor, token, length));
  EXPECT_EQ(std::string(token, length), ";");
  ASSERT_TRUE(ReadFormatLine(source));
  ASSERT_FALSE(NextRawToken(source.Cursor, token, length));
  EXPECT_EQ(std::string(token, length), "struct");
  ASSERT_FALSE(NextRawToken(source.Cursor, token, length));
  EXPECT_EQ(std::string(token, length), "Order");
  EXPECT_FALSE(ReadToken(source, true));
  EXPECT_EQ(CurrentToken(source), ";");
  EXPECT_EQ(RestOfLine(source), "Order record");
  EXPECT_FALSE(ReadFormatLine(source));
  EXPECT_EQ(source.Line, 2);
  CloseFormatSource(source);
}

}  // namespace
