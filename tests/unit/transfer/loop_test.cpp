// The put path and the get loop against the in-memory queue manager: what
// reaches the queues, which calls are made, and the one message buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "fake_mq.h"
#include "transfer/get_loop.h"
#include "transfer/put_path.h"
#include "transfer_fixture.h"
#include "transfer/message.h"

namespace {

// Each test chooses queues and options, fills the input, and calls Run. It then looks at the fake
// queue manager's queues and call log, at State() and at Stderr_. Tests with several cases call
// SetUp again in between, which empties the queues and the log.
class Loop_ : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    fakemq::Reset();
    // Naming a queue in the map is enough to create it empty.
    for (const char *q : {"Q1", "Q2", "Q3"}) fakemq::TheWorld().Queues[q];
    InputConnection().Api = fakemq::Api();
    // No MQCONNX is made, so the handle is set by hand. It is the 1 in the "MQCMIT 1" entries that
    // the tests count.
    InputConnection().Handle = 1;
    // Has to follow the two assignments above, as it passes this connection on for the output
    // side.
    ShareInputConnection();
  }

  void Output(const char *queue) {
    RunOptions &o = Options();
    // Object names are 48 characters padded with blanks, without a terminator, so the field is
    // blanked before the name is copied in.
    std::memset(o.Outputs[o.OutputCount].ObjectName, ' ', 48);
    std::memcpy(o.Outputs[o.OutputCount].ObjectName, queue, std::strlen(queue));
    o.OutputCount += 1;
  }
  void Input(const char *queue, bool browse) {
    Options().InputQueue = queue;
    Options().Browse = browse;
  }
  // Typed lines from a file (no prompt); the run options own the stream.
  void Lines(const std::string &text) {
    std::FILE *input = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), input);
    // The stream was just written, so it has to go back to its start before the run reads it.
    std::rewind(input);
    Options().InputStream = input;
    Options().InputIsFile = true;
  }
  void Fill(const char *queue, const std::vector<std::string> &texts) {
    for (const std::string &t : texts) {
      fakemq::Message m;
      m.Md = MQMD_DEFAULT;
      m.Data = t;
      fakemq::TheWorld().Queues[queue].push_back(m);
    }
  }
  // Opens and runs the transfer; returns what it wrote to standard output.
  std::string Run() {
    // Derived from the options, so it runs after the test has set them and before the queues are
    // opened.
    ComputeOutputOpenOptions();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    if (OpenRunObjects() == Flow::Continue) RunTransfer();
    Stderr_ = testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
  }
  static int Count(const std::string &text, const std::string &what) {
    int n = 0;
    // Steps on by one character after a hit, so overlapping hits would count as well.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  int Count(const std::string &call) const {
    const auto &calls = fakemq::TheWorld().Calls;
    // Compares whole log entries: "MQPUT Q1" does not count an "MQPUT1 Q1".
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
  std::string MsgId(const char *queue, int i) {
    // An identifier is 24 bytes of binary data, so the length is given and zero bytes are kept.
    return std::string(reinterpret_cast<const char *>(fakemq::TheWorld().Queues[queue][i].Md.MsgId), 24);
  }

  std::string Stderr_;
};

TEST_F(Loop_, TypedLinesShareOneMsgIdUnlessZeroed) {
  Output("Q1");
  Lines("one\ntwo\nthree\n");
  Run();
  EXPECT_EQ(fakemq::Texts("Q1"), (std::vector<std::string>{"one", "two", "three"}));
  // Comparing the first with the third shows that the identifier lasts for the whole run.
  EXPECT_EQ(MsgId("Q1", 0), MsgId("Q1", 2));

  SetUp();
  Output("Q1");
  Options().ZeroMsgId = true;
  Lines("one\ntwo\nthree\n");
  Run();
  ASSERT_EQ(fakemq::Texts("Q1").size(), 3u);
  EXPECT_NE(MsgId("Q1", 0), MsgId("Q1", 1));
  EXPECT_NE(MsgId("Q1", 1), MsgId("Q1", 2));
}

TEST_F(Loop_, DistributionListIndividualQueuesAndPut1) {
  Output("Q1");
  Output("Q2");
  Lines("a\n");
  Run();
  // By default two outputs get one put to a distribution list, not one put each.
  EXPECT_EQ(Count("MQPUT list"), 1);
  EXPECT_EQ(fakemq::Texts("Q2"), (std::vector<std::string>{"a"}));

  SetUp();
  Output("Q1");
  Output("Q2");
  Options().IndividualQueues = true;
  Lines("a\n");
  Run();
  EXPECT_EQ(Count("MQPUT Q1"), 1);
  EXPECT_EQ(Count("MQPUT Q2"), 1);

  SetUp();
  Output("Q1");
  Options().UsePut1 = true;
  Lines("a\nb\n");
  Run();
  // MQPUT1 opens and closes the queue itself, so no separate MQOPEN may appear in the log.
  EXPECT_EQ(Count("MQOPEN Q1"), 0);
  EXPECT_EQ(Count("MQPUT1 Q1"), 2);
}

TEST_F(Loop_, LongLineIsReadWholeAndTheBufferDoubles) {
  Output("Q1");
  std::string line(5000, 'x');
  Lines(line + "\nshort\n");
  Run();
  EXPECT_EQ(fakemq::Texts("Q1"), (std::vector<std::string>{line, "short"}));
  // Doubling passes 4096, which is too small for 5000 characters, and stops at 8192.
  EXPECT_EQ(RunMessage().Buffer.size(), 8192u);
}

TEST_F(Loop_, HelpEndAndHashLinesSentAsTheyAreWithNoHashCommands) {
  Output("Q1");
  Lines("?\n#3\n#end\nlost\n");
  Run();
  // "#3" without a size sends its own two characters three times. "lost" stands behind "#end" and
  // is never read as a message.
  EXPECT_EQ(fakemq::Texts("Q1"), (std::vector<std::string>(3, "#3")));
  EXPECT_NE(Stderr_.find("Formatted message :\n"), std::string::npos);

  SetUp();
  Output("Q1");
  Options().NoHashCommands = true;
  Lines("?\n#3\n#end\n");
  Run();
  EXPECT_EQ(fakemq::Texts("Q1"), (std::vector<std::string>{"?", "#3", "#end"}));
}

TEST_F(Loop_, CommitIntervalOfAGeneratorLine) {
  Output("Q1");
  Lines("#12/10/0/5\n");
  Run();
  // Twelve messages at an interval of 5 leave two uncommitted, which RunTransfer leaves pending.
  EXPECT_EQ(Count("MQCMIT 1"), 2);   // after the fifth and the tenth
  EXPECT_EQ(State().PendingCount, 2);  // the end of the run commits the rest
}

TEST_F(Loop_, BigMessageGrowsTheBufferOnceAndNeverPerMessage) {
  Fill("Q1", {std::string(5000, 'b')});
  // These fit into the buffer the 5000-byte message has already enlarged, so none of them may cost
  // a second get.
  Fill("Q1", std::vector<std::string>(200, std::string(3000, 'c')));
  Input("Q1", false);
  Output("Q2");
  Run();
  EXPECT_EQ(fakemq::Texts("Q2").size(), 201u);
  EXPECT_EQ(fakemq::Texts("Q2")[0], std::string(5000, 'b'));
  // A get grows the buffer to exactly the size of the message, whereas a long typed line doubles
  // it.
  EXPECT_EQ(RunMessage().Buffer.size(), 5000u);
  // One failed get for the big message, one per message, one at the end.
  EXPECT_EQ(Count("MQGET Q1"), 1 + 201 + 1);
  EXPECT_NE(Stderr_.find("No more messages.\n"), std::string::npos);
}

TEST_F(Loop_, BufferStaysTheSameAcrossMessages) {
  Fill("Q1", std::vector<std::string>(500, std::string(1024, 'd')));
  Input("Q1", false);
  Output("Q2");
  ComputeOutputOpenOptions();
  testing::internal::CaptureStderr();
  ASSERT_EQ(OpenRunObjects(), Flow::Continue);
  // Taken between opening and transfer, which is why this test does the steps of Run itself. A
  // reallocation during the 500 messages would normally show as a different address.
  const unsigned char *buffer = RunMessage().Buffer.data();
  RunTransfer();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(RunMessage().Buffer.data(), buffer);
  EXPECT_EQ(fakemq::Texts("Q2").size(), 500u);
}

TEST_F(Loop_, BrowseLimitsShowTheThirdToFifth) {
  Fill("Q1", {"m1", "m2", "m3", "m4", "m5", "m6", "m7"});
  Input("Q1", true);
  Options().LimitStart = 3;
  Options().LimitCount = 5;  // -L3:5: five browsed, the third to fifth shown
  Options().ShowMessages = true;
  EXPECT_EQ(Run(), "m3\nm4\nm5\n");
  EXPECT_EQ(fakemq::Texts("Q1").size(), 7u);  // browsing leaves them
}

TEST_F(Loop_, FilterSkipsWithoutCopying) {
  Fill("Q1", {"ok 1", "ERROR 2", "ok 3", "an ERROR 4"});
  Input("Q1", true);
  Output("Q2");
  Options().FilterGiven = true;
  Options().FilterText = "ERROR";
  Run();
  // The filter text may stand anywhere in the message, so "an ERROR 4" passes too.
  EXPECT_EQ(fakemq::Texts("Q2"), (std::vector<std::string>{"ERROR 2", "an ERROR 4"}));
  EXPECT_EQ(fakemq::Texts("Q1").size(), 4u);
}

TEST_F(Loop_, MoveUnderSyncpointCommitsAtTheIntervalAndWhenEmpty) {
  Fill("Q1", std::vector<std::string>(7, "x"));
  Input("Q1", false);
  Output("Q2");
  Options().CommitInterval = 5;
  Run();
  // After five, then the two left when the queue ran empty; the next empty
  // get ends the run.
  EXPECT_EQ(Count("MQCMIT 1"), 2);
  EXPECT_EQ(fakemq::Texts("Q2").size(), 7u);
  EXPECT_EQ(fakemq::Texts("Q1").size(), 0u);
  EXPECT_EQ(State().PendingCount, 0);
}

TEST_F(Loop_, EchoRepliesWithTheRequestMsgIdAsCorrelId) {
  fakemq::Message m;
  m.Md = MQMD_DEFAULT;
  std::memcpy(m.Md.MsgId, "REQ1", 4);
  // Queue names in a descriptor are blank-padded like object names. No output queue is set in this
  // test: the reply's destination comes from this field.
  std::memset(m.Md.ReplyToQ, ' ', 48);
  std::memcpy(m.Md.ReplyToQ, "Q3", 2);
  m.Data = "ping";
  fakemq::TheWorld().Queues["Q1"].push_back(m);
  Input("Q1", false);
  Options().Echo = true;
  Options().Quiet = true;
  Run();
  ASSERT_EQ(fakemq::Texts("Q3"), (std::vector<std::string>{"ping"}));
  const MQMD &reply = fakemq::TheWorld().Queues["Q3"][0].Md;
  EXPECT_EQ(reply.MsgType, MQMT_REPLY);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(reply.CorrelId), 4), "REQ1");
}

TEST_F(Loop_, TruncatedGetShowsTheFirstBytes) {
  Fill("Q1", {std::string(300, 't')});
  Input("Q1", true);
  Options().MaxMsgLength = 100;
  Options().AcceptTruncated = true;
  Options().ShowMessages = true;
  EXPECT_EQ(Run(), std::string(100, 't') + "\n");
  // 2079 is MQRC_TRUNCATED_MSG_ACCEPTED. The get counts as done although only 100 of the 300 bytes
  // arrived.
  EXPECT_NE(Stderr_.find("returned 2079"), std::string::npos);
}

TEST_F(Loop_, TooLargeForTheMaximumEndsTheRun) {
  Fill("Q1", {std::string(300, 't')});
  Input("Q1", true);
  // The same message and limit as in the test above, but without accepting truncation: the buffer
  // may not grow from 100 to 300 bytes, so the run stops.
  Options().MaxMsgLength = 100;
  Run();
  EXPECT_NE(Stderr_.find("Message (300 bytes) larger than Max size (100 bytes)\n"), std::string::npos);
  EXPECT_EQ(State().Reason, MQRC_STORAGE_NOT_AVAILABLE);
}

TEST_F(Loop_, PlainDisplayOfTestMessagesAndControlBytes) {
  // The literal is split because "\x01b" would be read as one hex escape. The length 5 covers a,
  // 0x01, b, tab and c.
  Fill("Q1", {"#cA", std::string("a\x01" "b\tc", 5)});
  Input("Q1", true);
  Options().ShowMessages = true;
  // The message starting with "#c" is shown with its length and checksum, 35 + 198 + 195 = 428. In
  // the other, 0x01 is shown as a dot while the tab stays.
  EXPECT_EQ(Run(), "(3 bytes) [Chk.428] #cA\na.b\tc\n");
}

TEST_F(Loop_, NoSubscriberWarningIsWrittenAndKeptAsTheLastOutcome) {
  // A topic with no subscriber answers every put with a warning.
  Options().PubTopicGiven = true;
  Options().PubTopicString = "dev/none";
  Options().WarnNoMatch = true;
  MqApi api = fakemq::Api();
  // The handle 7 is never looked up in the fake world, because MQPUT is replaced as well.
  api.MQOPEN = [](MQHCONN, PMQVOID, MQLONG, PMQHOBJ hobj, PMQLONG cc, PMQLONG rc) {
    *hobj = 7;
    *cc = MQCC_OK;
    *rc = MQRC_NONE;
  };
  api.MQPUT = [](MQHCONN, MQHOBJ, PMQVOID, PMQVOID pmo, MQLONG, PMQVOID, PMQLONG cc, PMQLONG rc) {
    // The warning depends on the option, so the test also fails if WarnNoMatch does not reach the
    // put options.
    bool warn = (static_cast<MQPMO *>(pmo)->Options & MQPMO_WARN_IF_NO_SUBS_MATCHED) != 0;
    *cc = warn ? MQCC_WARNING : MQCC_OK;
    *rc = warn ? MQRC_NO_SUBS_MATCHED : MQRC_NONE;
  };
  InputConnection().Api = api;
  // Shared again because SetUp passed on the connection with the original calls.
  ShareInputConnection();
  Lines("a\nb\n");
  Run();
  EXPECT_EQ(Count(Stderr_, "Warning: No subscriptions matched.\n"), 2) << Stderr_;
  EXPECT_EQ(State().CompCode, MQCC_WARNING);  // -Vc then exits with 4
  EXPECT_EQ(State().Reason, MQRC_NO_SUBS_MATCHED);
}

TEST_F(Loop_, BrowsedCopiesWithPut1AreCommitted) {
  Fill("Q1", {"a", "b", "c"});
  Input("Q1", true);
  Output("Q2");
  Options().UsePut1 = true;
  Options().CommitInterval = 2;
  Run();
  // The copies are put under syncpoint: the first two are committed at the
  // interval, the third when the queue runs empty; none is left to the
  // backout at the end of the run.
  EXPECT_EQ(Count("MQCMIT 1"), 2);
  EXPECT_EQ(State().PendingCount, 0);
}

TEST_F(Loop_, ReplyQueueMakesRequestsUnlessADatagramIsAsked) {
  Output("Q1");
  Options().ReplyGiven = true;
  std::memcpy(Options().ReplyToQ, "REPLYQ", 7);
  Lines("a\n");
  Run();
  const MQMD &request = fakemq::TheWorld().Queues["Q1"][0].Md;
  EXPECT_EQ(request.MsgType, MQMT_REQUEST);
  EXPECT_EQ(std::string(request.ReplyToQ, 6), "REPLYQ");
  // The name is set with its terminator, and the descriptor must carry a blank in that place
  // instead.
  EXPECT_EQ(request.ReplyToQ[6], ' ');

  SetUp();
  Output("Q1");
  Options().ReplyGiven = true;
  std::memcpy(Options().ReplyToQ, "REPLYQ", 7);
  // Marks the type as chosen by the user; without it a reply queue turns the message into a
  // request.
  Options().MsgTypeSet = true;  // -ad
  Options().MsgType = MQMT_DATAGRAM;
  Lines("a\n");
  Run();
  EXPECT_EQ(fakemq::TheWorld().Queues["Q1"][0].Md.MsgType, MQMT_DATAGRAM);
}

TEST_F(Loop_, OpenUnitOfWorkBoundsTheWait) {
  Fill("Q1", {"a", "b"});
  Input("Q1", false);
  Output("Q2");
  Options().CommitInterval = 100;
  Options().MaxTxnMs = 500;  // -p100/500
  Options().WaitMs = 5000;
  Run();
  const std::vector<MQLONG> &waits = fakemq::TheWorld().Waits;
  ASSERT_EQ(waits.size(), 4u);  // a, b, empty with work pending, empty
  EXPECT_EQ(waits[0], 5000);     // nothing pending yet
  EXPECT_LE(waits[1], 500);      // the unit of work has at most 500 ms left
  // Allows for up to 100 ms having passed since the unit of work began. The upper bound alone
  // would also accept a wait of 0.
  EXPECT_GT(waits[1], 400);
  EXPECT_LE(waits[2], 500);
  EXPECT_EQ(waits[3], 5000);     // committed: the full wait again
  // The interval of 100 is never reached; the one commit comes when the queue is found empty with
  // two messages pending.
  EXPECT_EQ(Count("MQCMIT 1"), 1);
}

}  // namespace
