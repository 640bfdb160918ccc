// Topic strings against subscription patterns, both wildcard schemes.
#include "core/topics.h"

#include <gtest/gtest.h>

#include <string>

namespace pelkqm {
namespace {

struct MatchCase {
  const char *Pattern;
  const char *Topic;
  Wildcards Scheme;
  bool Matches;
};

constexpr MatchCase kMatchCases[] = {
    // '#' stands for any number of whole levels, none included.
    {"Sports/#", "Sports/Football", Wildcards::Topic, true},
    {"Sports/#", "Sports/Football/Results/2026", Wildcards::Topic, true},
    {"Sports/#", "Sports", Wildcards::Topic, true},
    {"Sports/#", "SportsNews/Football", Wildcards::Topic, false},
    {"#", "anything/at/all", Wildcards::Topic, true},
    {"#/Results", "Sports/Football/Results", Wildcards::Topic, true},
    {"#/Results", "Results", Wildcards::Topic, true},
    {"Sports/#/Results", "Sports/Results", Wildcards::Topic, true},
    {"Sports/#/Results", "Sports/Football/Results/Late", Wildcards::Topic, false},
    {"#/#/#", "a", Wildcards::Topic, true},
    // '+' stands for exactly one level, an empty one too.
    {"Sports/+/Results", "Sports/Football/Results", Wildcards::Topic, true},
    {"Sports/+/Results", "Sports/Results", Wildcards::Topic, false},
    {"Sports/+/Results", "Sports/Football/Cup/Results", Wildcards::Topic, false},
    {"Sports/+", "Sports/", Wildcards::Topic, true},
    {"+", "Sports", Wildcards::Topic, true},
    {"+", "Sports/Football", Wildcards::Topic, false},
    {"+/+", "a/b", Wildcards::Topic, true},
    // Inside a longer level the characters are ordinary, as '*' and '?' are.
    {"Sports/Foot#", "Sports/Football", Wildcards::Topic, false},
    {"Sports/Foot#", "Sports/Foot#", Wildcards::Topic, true},
    {"Sports/+ball", "Sports/Football", Wildcards::Topic, false},
    {"Sports/*", "Sports/Football", Wildcards::Topic, false},
    {"Sports/*", "Sports/*", Wildcards::Topic, true},
    // Without wildcards: the whole string, case and empty levels included.
    {"Sports/Football", "Sports/Football", Wildcards::Topic, true},
    {"Sports/Football", "sports/football", Wildcards::Topic, false},
    {"Sports//Football", "Sports/Football", Wildcards::Topic, false},
    {"", "", Wildcards::Topic, true},
    // Character wildcards: '*' any run of characters across levels, '?' one.
    {"Sports/*", "Sports/Football/Results", Wildcards::Char, true},
    {"Sports*", "Sports", Wildcards::Char, true},
    {"*ball", "Sports/Football", Wildcards::Char, true},
    {"*ball", "Sports/Football/Results", Wildcards::Char, false},
    {"Sports/Foot?all", "Sports/Football", Wildcards::Char, true},
    {"Sports/Foot?all", "Sports/Footall", Wildcards::Char, false},
    {"S*s/*/R*", "Sports/Football/Results", Wildcards::Char, true},
    {"*a*b*c*", "xaxbxcx", Wildcards::Char, true},
    {"*a*b*c*", "xaxcxbx", Wildcards::Char, false},
    // ... and under that scheme '#' and '+' are ordinary characters.
    {"Sports/#", "Sports/Football", Wildcards::Char, false},
    {"Sports/#", "Sports/#", Wildcards::Char, true},
    {"Sports/+", "Sports/+", Wildcards::Char, true},
};

TEST(TopicMatchTest, PatternsAgainstTopics) {
  for (const MatchCase &c : kMatchCases) {
    EXPECT_EQ(TopicMatches(c.Pattern, c.Topic, c.Scheme), c.Matches)
        << "pattern '" << c.Pattern << "' topic '" << c.Topic << "' "
        << (c.Scheme == Wildcards::Char ? "char" : "topic");
  }
}

TEST(TopicMatchTest, ManyWildcardsStayCheap) {
  // A pattern of many '#' levels against a long topic that does not match
  // ends at once; backtracking over every split would not.
  std::string pattern, topic;
  for (int i = 0; i < 200; ++i) pattern += "#/";
  pattern += "never";
  for (int i = 0; i < 2000; ++i) topic += "level/";
  topic += "last";
  EXPECT_FALSE(TopicMatches(pattern, topic, Wildcards::Topic));
  std::string stars(300, '*');
  EXPECT_FALSE(TopicMatches(stars + "x", std::string(5000, 'a'), Wildcards::Char));
}

TEST(TopicMatchTest, WildcardsAreFoundOnlyWhereTheyCount) {
  EXPECT_TRUE(HasWildcard("a/#", Wildcards::Topic));
  EXPECT_TRUE(HasWildcard("+/b", Wildcards::Topic));
  EXPECT_FALSE(HasWildcard("a/b#/c+", Wildcards::Topic));
  EXPECT_FALSE(HasWildcard("a/*", Wildcards::Topic));
  EXPECT_TRUE(HasWildcard("a/*", Wildcards::Char));
  EXPECT_FALSE(HasWildcard("a/#", Wildcards::Char));
}

TEST(TopicMatchTest, ObjectTopicAndStringCombine) {
  EXPECT_EQ(CombineTopic("Sports", "Football"), "Sports/Football");
  EXPECT_EQ(CombineTopic("", "Football"), "Football");
  EXPECT_EQ(CombineTopic("Sports", ""), "Sports");
  EXPECT_EQ(CombineTopic("dev/", "x"), "dev//x");
}

}  // namespace
}  // namespace pelkqm
