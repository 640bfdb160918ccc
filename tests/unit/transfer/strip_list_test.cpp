// The -dU list check against the strippable header formats.
#include <gtest/gtest.h>

#include <string>

#include "transfer/strip_list.h"

namespace {

// Runs CheckStripList over lists it must accept and lists it must refuse, then checks the order
// and lengths in the table from StrippableFormats. Stderr is captured around each call, because an
// accepted list has to stay silent while a refused one has to print its exact message. The
// accepted lists mix plain names, wildcards and empty items.
TEST(CheckStripListTest, AcceptedLists) {
  for (const char *list : {"MQH*", "MQDEAD", "MQDEAD,MQHRF2", "MQDEAD,,MQXMIT,", "", "*", "MQ???", "MQHREF"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(CheckStripList(list)) << list;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << list;
  }
}

// Names match exactly, so a trailing blank or lower case makes an item unknown. For "MQDEAD,XYZ"
// the message names just XYZ.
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
  // Stops the test on a wrong size, since formats[8] is indexed below.
  ASSERT_EQ(formats.size(), 9u);
  EXPECT_EQ(FormatName(formats[0].Format), "MQDEAD");
  EXPECT_EQ(formats[0].FixedLength, 172u);
  EXPECT_EQ(FormatName(formats[1].Format), "MQXMIT");
  EXPECT_EQ(formats[1].FixedLength, 428u);
  EXPECT_EQ(FormatName(formats[8].Format), "MQHREF");
  EXPECT_EQ(formats[8].FixedLength, 0u);
}

}  // namespace
