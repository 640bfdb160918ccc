// The help views: full help and brief usage against expected files, one
// option's rows, the search, paging and the topic prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "run/help_views.h"
#include "run/option_support.h"
#include "run/run_control.h"
#include "run_fixture.h"

namespace {

// The text expected in front of any view that writes the banner. The notice is taken from the
// program's own constant, so a change to it needs no edit here, whereas a new version or build
// date does.
const std::string kBanner =
    "IBM MQ Queue Utility\n"
    "  Version V9.4.0 Build date:Apr  8 2025\n" +
    std::string(kBannerNotice) + "\n";

// Compares with an expected file of tests/data/help; PELK_UPDATE_GOLDEN=1
// writes the file instead (read it line by line before committing it).
void ExpectMatchesFile(const std::string &got, const std::string &name) {
  // The name is relative to the help directory of the test data.
  std::string path = std::string(PELK_TEST_DATA_DIR) + "/help/" + name;
  // Setting the variable to any value, even 0, switches to writing. Nothing is compared then, so
  // the calling test passes whatever the text is.
  if (std::getenv("PELK_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  // Binary mode on both sides keeps line ends exactly as they were written.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing expected file " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(got, expected.str()) << "differs from " << path;
}

using HelpViews = RunFixture;

// A page holds the screen height less three lines, here 24 - 3 = 21. The tests at height 10 rely
// on the same rule and pause after 7 lines.
TEST_F(HelpViews, FullHelpPagesEveryTwentyOneLinesAtHeight24) {
  Options().ScreenHeight = 24;
  ShowFullHelp();
  ExpectMatchesFile(Err(), "full_help_24.txt");
}

TEST_F(HelpViews, BriefUsageWithoutPageBreakAtHeight100) {
  Options().ScreenHeight = 100;
  ShowUsage(0);
  std::string got = Err();
  // Checked apart from the file so that it still holds in a run that rewrites the expected files.
  EXPECT_EQ(got.find("More <Press Enter>"), std::string::npos);
  ExpectMatchesFile(got, "brief_usage.txt");
}

TEST_F(HelpViews, EmptySearchWritesEveryRowOnceAsTheFullHelp) {
  // The height is far above the number of help rows, so no page pause gets into either text.
  Options().ScreenHeight = 1000;
  ShowFullHelp();
  std::string full = Err();
  Restart();
  Options().ScreenHeight = 1000;
  // The search writes no banner itself, so it is added by hand to make the two texts comparable.
  WriteBanner();
  SearchHelp("");
  EXPECT_EQ(Err(), full);
}

TEST_F(HelpViews, OneOptionsRows) {
  ShowUsage('o');
  EXPECT_EQ(Err(), kBanner + " (c)   {-o Output Queue} Multiple use uses distribution list\n");
}

TEST_F(HelpViews, SearchFindsTheWholeBlockOfAMatchingRow) {
  Options().ScreenHeight = 100;
  SearchHelp("persist");  // matches the third -a row: the whole block comes out
  std::string got = Err();
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // block begins with its first row although a later one matched.
  EXPECT_EQ(got.rfind("       [-a[aAcCdDfFij:nopP:qrRstu:xXy:z2] Message attributes]\n", 0), 0u);
  EXPECT_NE(got.find("          u:<UserId>   Alternate userid\n"), std::string::npos);
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 14);
}

TEST_F(HelpViews, SearchWritesNoRowTwiceAndLonelyMatchesAlone) {
  Options().ScreenHeight = 100;
  // The capitals show that case is ignored. Two rows of the -T block match, yet the block comes
  // out once; the example at the end belongs to no block and is written alone.
  SearchHelp("PUBLISH");
  EXPECT_EQ(Err(),
            "       [-T[o:TopicObject] Publish to Topic Object\n"
            "       [  [s:TopicString] Publish to Topic String\n"
            "       [  [r][p][n][w]\n"
            "          r=Retain       p=Supress ReplyTo\n"
            "          n=Not own Subs w=Warn if no match\n"
            "Publish on a topic              : pelk -Ts:TopicStr \n");
}

TEST_F(HelpViews, SearchWritesEarlierRowsOfTheBlockFirst) {
  Options().ScreenHeight = 100;
  // With the match close to the end of the block, a search that wrote only from the matching row
  // onward would lose nearly all of it.
  SearchHelp("Wildcard Topic");  // the last-but-one -S row
  std::string got = Err();
  EXPECT_EQ(got.rfind("       [-S[o:TopicObject] Subscribe to Topic Object\n", 0), 0u);
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 12);
}

TEST_F(HelpViews, PromptAfterAFailedSearchEndsOnEmptyInput) {
  // The topic passed in is searched before anything is read, so this one empty line answers the
  // first prompt and ends it.
  SetInput("\n");
  HelpPrompt("zzz");
  EXPECT_EQ(Err(), kBanner + "Options relating to 'zzz' not found\nHelp - Enter topic:\n");
}

TEST_F(HelpViews, PromptSearchesEachTopicUntilTheEndOfInput) {
  // "machine" occurs in the rows of both -U and -v, so both blocks are written in table order. No
  // third line exists, and the last prompt ends on the end of the input.
  SetInput("repeat\nmachine\n");
  HelpPrompt(nullptr);
  EXPECT_EQ(Err(), kBanner +
                       "Help - Enter topic:\n"
                       "       [-* Repeat execution]\n"
                       "Help - Enter topic:\n"
                       "       [-U Connection Password]\n"
                       "          Other users of this machine can see a password given on\n"
                       "          the command line: give -u alone to be prompted for it\n"
                       "       [-v[m|p|P|q|Q|E|u|1|2|3|4|5] Verbose Level\n"
                       "          m=machine info\n"
                       "          p=Pause           P=Cmd line parms\n"
                       "          q=Quiet mode      Q=Very quiet mode\n"
                       "          E=write structure titles & timing to stderr\n"
                       "          u=User Format File details\n"
                       "          >=1 Message info  >=2 API info]\n"
                       "Help - Enter topic:\n");
}

TEST_F(HelpViews, QuestionMarkAtAPageBreakSwitchesToThePrompt) {
  Options().ScreenHeight = 10;  // the banner and 3 rows fill a page
  // The '?' answers the pause and the next line is the topic. The rest of the full help is not
  // resumed afterwards.
  SetInput("?\nEXAMPLES\n");
  ShowFullHelp();
  EXPECT_EQ(Err(), kBanner +
                       "Usage: Pelk <Optional flags as below>\n"
                       "       [-a[aAcCdDfFij:nopP:qrRstu:xXy:z2] Message attributes]\n"
                       "          p=Persistent  n=Non-Persistent q=Persistence as Q\n"
                       "More <Press Enter>...\n"
                       "Help - Enter topic:\n"
                       "Examples \n"
                       "Help - Enter topic:\n");
}

TEST_F(HelpViews, PromptPagesWhenThePageIsFull) {
  Options().ScreenHeight = 10;
  Console().BannerWritten = true;
  // Seven lines already fill a page at height 10, so the pause comes before the prompt line. The
  // first empty line answers the pause and the second ends the prompt.
  Console().HelpLineCount = 7;
  SetInput("\n\n");
  HelpPrompt(nullptr);
  EXPECT_EQ(Err(), "More <Press Enter>...\nHelp - Enter topic:\n");
  // A '?' at that pause leaves the prompt line out.
  Restart();
  Options().ScreenHeight = 10;
  Console().BannerWritten = true;
  Console().HelpLineCount = 7;
  // The '?' is taken by the pause, and the empty line behind it is read as the topic and ends the
  // prompt.
  SetInput("?\n\n");
  HelpPrompt(nullptr);
  EXPECT_EQ(Err(), "More <Press Enter>...\n");
}

TEST_F(HelpViews, AnyHelpLineTurnsTheRepeatOptionOff) {
  // Repeat has to be on beforehand, otherwise the check below would prove nothing.
  Options().Repeat = true;
  ShowUsage('m');
  EXPECT_FALSE(Options().Repeat);
}

TEST_F(HelpViews, PageLineWritesALeadingPlusAsABlank) {
  // Marking the banner as written keeps it out of the output and out of the line count.
  Console().BannerWritten = true;
  EXPECT_FALSE(PageLine("+rest\n"));
  EXPECT_EQ(Err(), " rest\n");
  EXPECT_EQ(Console().HelpLineCount, 1);
}

TEST_F(HelpViews, ViewsStartFromAUsableScreenSize) {
  // Zero is what start-up leaves when there is no console. Paging needs a real height, so the view
  // replaces both values before it writes.
  Options().ScreenHeight = 0;
  Options().ScreenWidth = 0;
  ShowUsage('q');
  EXPECT_EQ(Options().ScreenHeight, 60);
  EXPECT_EQ(Options().ScreenWidth, 120);
}

}  // namespace
