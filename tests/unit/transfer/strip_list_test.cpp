// The -dU list check and the name matcher it relies on.
#include <gtest/gtest.h>

#include <string>

#include "display/wildcard.h"
#include "transfer/strip_list.h"

namespace {

TEST(WildcardMatchTest, Cases) {
  struct {
    const char *Pattern;
    const char *Text;
    bool Match;
  } cases[] = {
      {"*", "", true},         {"A?", "AB", true},       {"A?", "ABC", false},  {"A*B", "AB", true},
      {"A*B", "AXYZB", true},  {"A*B", "ABC", false},    {"mqh*", "MQHRF2", false}, {"MQH*", "MQHRF2", true},
      {"", "", true},          {"", "A", false},         {"?", "", false},      {"**", "X", true},
      {"*A*A*", "BAAB", true}, {"*A*A*", "BAB", false},  {"MQDEAD", "MQDEAD", true}, {"MQHRF", "MQHRF2", false},
  };
  for (const auto &c : cases) EXPECT_EQ(WildcardMatch(c.Pattern, c.Text), c.Match) << c.Pattern << " / " << c.Text;
}

TEST(WildcardMatchTest, ManyStarsStayFast) {
  const std::string pattern = std::string(200, '*') + "B";
  const std::string text(100000, 'A');
  EXPECT_FALSE(WildcardMatch(pattern, text));
}

TEST(CheckStripListTest, AcceptedLists) {
  for (const char *list : {"MQH*", "MQDEAD", "MQDEAD,MQHRF2", "MQDEAD,,MQXMIT,", "", "*", "MQ???", "MQHREF"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(CheckStripList(list)) << list;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << list;
  }
}

TEST(CheckStripListTest, UnknownItemIsNamed) {
  struct {
    const char *List;
    const char *Message;
  } cases[] = {
      {"FOO", "Unknown message format 'FOO' specified in -dU parameter.\n"},
      {"MQDEAD,XYZ", "Unknown message format 'XYZ' specified in -dU parameter.\n"},
      {"MQDEAD ", "Unknown message format 'MQDEAD ' specified in -dU parameter.\n"},
      {"mqdead", "Unknown message format 'mqdead' specified in -dU parameter.\n"},
  };
  for (const auto &c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckStripList(c.List));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.Message);
  }
}

TEST(CheckStripListTest, TableOrderAndLengths) {
  const auto formats = StrippableFormats();
  ASSERT_EQ(formats.size(), 9u);
  EXPECT_EQ(FormatName(formats[0].Format), "MQDEAD");
  EXPECT_EQ(formats[0].FixedLength, 172u);
  EXPECT_EQ(FormatName(formats[1].Format), "MQXMIT");
  EXPECT_EQ(formats[1].FixedLength, 428u);
  EXPECT_EQ(FormatName(formats[8].Format), "MQHREF");
  EXPECT_EQ(formats[8].FixedLength, 0u);
}

}  // namespace
