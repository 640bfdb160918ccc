// NextOption over argument vectors: the letters and values it returns, and
// where it leaves the argument index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/option_scanner.h"

namespace {

struct ScanCase {
  std::vector<std::string> Args;  // without the program path
  std::string Expected;           // "letter=value" per call, "letter" for none, '|' between
  int EndIndex;                   // OptIndex after -1 (argc when all consumed)
};

// Runs NextOption to the end and writes what each call returned.
std::string Scan(const std::vector<std::string> &args, int &endIndex) {
  ResetScanner();
  std::vector<const char *> argv{"pelk"};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;
  std::string result;
  for (int guard = 0; guard < 100; ++guard) {
    int letter = NextOption(argc, argv.data());
    if (letter == -1) break;
    if (!result.empty()) result += '|';
    result += static_cast<char>(letter);
    if (letter == '?') result += std::string("(") + Scanner().OptLetter + ")";
    if (Scanner().OptValue != nullptr) result += std::string("=") + Scanner().OptValue;
  }
  endIndex = Scanner().OptIndex;
  return result;
}

TEST(NextOption, TableOfArgumentVectors) {
  const ScanCase cases[] = {
      {{"-qs"}, "q|s", 2},
      {{"-sq"}, "s|q", 2},
      {{"-oQ1"}, "o=Q1", 2},
      {{"/oQ1"}, "o=Q1", 2},
      {{"-o:Q1"}, "o=Q1", 2},
      {{"-o", ":Q1"}, "o=Q1", 3},
      {{"-o", "Q1"}, "o=Q1", 3},
      {{"-o", "::Q1"}, "o=:Q1", 3},        // only one ':' is skipped
      {{"-o::Q1"}, "o=:Q1", 2},
      {{"-qoQ1", "-s"}, "q|o=Q1|s", 3},    // a value ends the cluster
      {{"-qo", "Q1"}, "q|o=Q1", 3},
      {{"-o"}, "?(o)", 2},                 // value missing at the end
      {{"-q", "-o"}, "q|?(o)", 3},
      {{"-z"}, "?(z)", 2},                 // not in the option string
      {{"-:"}, "?(:)", 2},                 // ':' is refused
      {{"-qzs"}, "q|?(z)|s", 2},           // a refused letter inside a cluster
      {{"-oQ1", "QUEUE2"}, "o=Q1", 2},     // a word ends the options, not consumed
      {{"QUEUE2"}, "", 1},
      {{"-", "-q"}, "", 2},                // a lone '-' ends the options and is consumed
      {{"/"}, "", 2},
      {{"-q", "-", "X"}, "q", 3},
      {{"-?"}, "?(?)", 2},                 // -? alone: no value
      {{"-??"}, "?(?)=?", 2},
      {{"-?", "topic"}, "?(?)=topic", 3},
      {{"-?persist"}, "?(?)=persist", 2},
      {{"-!"}, "!", 2},
      {{"-e?"}, "e|?(?)", 2},              // the driver sees "-e?" before the second call
      {{"-1*"}, "1|*", 2},
      {{"-N", "x", "-Z5", "-$:", "-#c", "-=t5"}, "N=x|Z=5|$=|#=c|==t5", 7},
      {{"-o", "-q"}, "o=-q", 3},           // the next argument is the value whatever it is
      {{"-o", ""}, "o=", 3},
      {{""}, "", 1},                       // an empty word is not an option
  };
  for (const ScanCase &c : cases) {
    int endIndex = 0;
    std::string got = Scan(c.Args, endIndex);
    std::string label;
    for (const std::string &a : c.Args) label += "[" + a + "]";
    EXPECT_EQ(got, c.Expected) << label;
    EXPECT_EQ(endIndex, c.EndIndex) << label;
  }
}

TEST(NextOption, RemembersTheArgumentOfEachLetter) {
  ResetScanner();
  const char *argv[] = {"pelk", "-q", "-s!", nullptr};
  EXPECT_EQ(NextOption(3, argv), 'q');
  EXPECT_EQ(Scanner().LetterArgument, 1);
  EXPECT_EQ(NextOption(3, argv), 's');
  EXPECT_EQ(NextOption(3, argv), '!');
  EXPECT_EQ(Scanner().LetterArgument, 2);
  EXPECT_EQ(NextOption(3, argv), -1);
}

TEST(NextOption, LongValuesAreHandedOverWhole) {
  ResetScanner();
  std::string big(1 << 20, 'Q');
  std::string argument = "-o" + big;
  const char *argv[] = {"pelk", argument.c_str(), nullptr};
  EXPECT_EQ(NextOption(2, argv), 'o');
  EXPECT_EQ(std::string(Scanner().OptValue), big);
  EXPECT_EQ(NextOption(2, argv), -1);
}

}  // namespace
