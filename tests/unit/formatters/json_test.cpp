// The JSON formatter: chunks, one-line containers and indentation.
#include <gtest/gtest.h>

#include "formatter_fixture.h"
#include "formatters/json.h"

namespace {

using formattertest::Formatter;
using formattertest::Lines;
using formattertest::Lay;
using formattertest::Settings;

std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

// "indent|text" for each chunk.
std::vector<std::string> Chunks(const std::string &body) {
  std::vector<std::string> out;
  for (const formatters::JsonLine &line : formatters::JsonChunks(std::u16string(body.begin(), body.end()))) {
    out.push_back(std::to_string(line.Indent) + "|" + Narrow(line.Text));
  }
  return out;
}

TEST(JsonChunks, Cutting) {
  struct Case {
    const char *What;
    std::string Body;
    std::vector<std::string> Expected;
  };
  const std::string sixty(57, 'x');  // {"...."} closes 60 characters after its "{"
  const Case cases[] = {
      {"members, arrays and a short object", R"({"a":1,"b":[1,2],"c":{"d":"x"}})",
       {"0|{", R"(2|"a":1,)", R"(2|"b":[)", "4|1,", "4|2", "2|],", R"(2|"c":{"d":"x"})", "0|}"}},
      {"empty containers keep their comma", "[{},[] ,1]", {"0|[", "2|{},", "2|[] ,", "2|1", "0|]"}},
      {"a closer takes a comma after blanks", "[[1]  ,2]", {"0|[", "2|[1]  ,", "2|2", "0|]"}},
      {"a one-line object of 60 characters", "{\"" + sixty + "\"}", {"0|{\"" + sixty + "\"}"}},
      {"one more character splits it", "{\"" + sixty + "x\"}", {"0|{", "2|\"" + sixty + "x\"", "0|}"}},
      {"a ] inside an object is passed over", R"({"a":]})", {R"(0|{"a":]})"}},
      {"strings hide structure and their brackets", R"(["a,[b", 1])", {"0|[", R"(2|"a,[b",)", "2| 1", "0|]"}},
      {"an escaped quote stays in its string", R"(["a\",b", {"k\\":"]"}])",
       {"0|[", R"(2|"a\",b",)", R"(2| {"k\\":"]"})", "0|]"}},
      {"no structural character", "plain text", {"0|plain text"}},
      {"more closers than openers", "}}]", {"0|}", "0|}", "0|]"}},
      {"empty", "", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(Chunks(c.Body), c.Expected) << c.What;
}

TEST(FormatJson, LinesAndOffsets) {
  // Line feeds in the message start new lines, and its own indentation stays.
  EXPECT_EQ(Lay(Formatter::Json, "{\n  \"a\": [1]\n}"), (Lines{"{", "  ", "    \"a\": [1]", "  ", "  ", "}"}));
  Settings settings;
  settings.FlagsA |= kAOffsets;
  settings.BaseOffset = 200;  // the offsets still count from the JSON data
  EXPECT_EQ(Lay(Formatter::Json, R"({"a":1,"b":2})", settings),
            (Lines{"+       0 {", "+       1   \"a\":1,", "+       7   \"b\":2", "+      12 }"}));
}

// Deep nesting keeps its lines but stops indenting at the limit; coming
// back out, the indentation follows the true depth again.
TEST(FormatJson, DeepNestingStopsIndentingAtTheLimit) {
  std::string deep = std::string(20000, '[') + "1" + std::string(20000, ']');
  Lines lines = Lay(Formatter::Json, deep);
  ASSERT_EQ(lines.size(), 39999u);
  EXPECT_EQ(lines[19998], std::string(static_cast<size_t>(formatters::IndentLimit(120)), ' ') + "[");
  EXPECT_EQ(lines[19999], std::string(static_cast<size_t>(formatters::IndentLimit(120)), ' ') + "[1]");
  EXPECT_EQ(lines[39997], "  ]");
  EXPECT_EQ(lines[39998], "]");
  // However deep, a line is at most the limit plus its piece: the output
  // stays a small multiple of the input.
  size_t total = 0;
  for (const std::string &line : lines) total += line.size() + 1;
  EXPECT_LE(total, deep.size() * static_cast<size_t>(formatters::IndentLimit(120) + 3));
  // An unclosed string swallows every bracket after it into one chunk.
  Settings wide;
  wide.Width = 5000;
  EXPECT_EQ(Lay(Formatter::Json, "[\"" + std::string(1000, '{'), wide),
            (Lines{"[", "** JSON Not well-formed ** Byte 1: string not closed", "  \"" + std::string(1000, '{')}));
}

}  // namespace
