// An MQ application written the way MQ's C samples are, built against the
// public headers as C89 and as C++98 and linked with libpelkqm.so, puts,
// inquires and gets on a private queue manager.
#include <gtest/gtest.h>

#include "qmgr_e2e.h"

namespace {

class HeaderSample : public qme2e::QmgrE2E, public ::testing::WithParamInterface<const char *> {};

TEST_P(HeaderSample, PutsInquiresAndGets) {
  Setup("QMHDR", "DEFINE QLOCAL(APP.SAMPLE.Q)\n");
  auto r = Run({GetParam(), "QMHDR", "APP.SAMPLE.Q"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
  std::string queue = "APP.SAMPLE.Q";
  queue.resize(48, ' ');
  EXPECT_EQ(r.Stdout,
            "MQCONNX CompCode 0 Reason 0\n"
            "MQOPEN CompCode 0 Reason 0\n"
            "MQPUT CompCode 0 Reason 0\n"
            "MQPUT CompCode 0 Reason 0\n"
            "MQPUT1 CompCode 0 Reason 0\n"
            "MQINQ CompCode 0 Reason 0\n"
            "Queue '" + queue + "' CurrentQDepth 3\n"
            "MQCLOSE CompCode 0 Reason 0\n"
            "MQOPEN CompCode 0 Reason 0\n"
            "MQGET CompCode 0 Reason 0\n"
            "message <first message> Persistence 0\n"
            "MQGET CompCode 0 Reason 0\n"
            "message <second message> Persistence 1\n"
            "MQGET CompCode 0 Reason 0\n"
            "PCF Command 13 ParameterCount 2\n"
            "PCF MQCFIN Parameter 20 Value 1\n"
            "PCF MQCFST Parameter 2016 String 'APP.SAMPLE.Q'\n"
            "MQGET no more messages\n"
            "MQCLOSE CompCode 0 Reason 0\n"
            "MQDISC CompCode 0 Reason 0\n"
            "got 3\n");
}

// A queue that does not exist ends the program with MQOPEN's reason.
TEST_P(HeaderSample, EndsWithTheReasonOfAFailedCall) {
  Setup("QMHDR", "");
  auto r = Run({GetParam(), "QMHDR", "NO.SUCH.Q"});
  EXPECT_EQ(r.ExitStatus, 1);
  EXPECT_EQ(r.Stdout, "MQCONNX CompCode 0 Reason 0\nMQOPEN CompCode 2 Reason 2085\n");
}

INSTANTIATE_TEST_SUITE_P(AsCAndCxx, HeaderSample, ::testing::Values("sample_putget_c", "sample_putget_cxx"),
                         [](const auto &p) { return std::string(p.param).substr(14); });

}  // namespace
