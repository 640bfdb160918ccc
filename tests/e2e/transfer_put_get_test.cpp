// Putting, browsing, copying, moving and echoing messages for real.
#include <chrono>
#include <regex>
#include <thread>

#include "transfer_fixture.h"

namespace {

using pelktest::ReadFile;
using pelktest::WriteFile;

// The put goes through a typed prompt, and the two browses after it prove that browsing removes
// nothing: the second one must still find all three messages in the order they were put.
TEST_F(TransferE2E, TypedLinesArePutAndBrowsedBack) {
  auto put = Pelk({"-oDEV.QUEUE.1"}, "one\ntwo\nthree\n");
  EXPECT_EQ(put.ExitStatus, 0) << put.Stderr;
  EXPECT_NE(put.Stderr.find("Connecting ...connected to 'QM1'.\n"), std::string::npos) << put.Stderr;
  EXPECT_EQ(Count(put.Stderr, ">"), 4);  // one prompt per line and one at the end
  auto browse = Pelk({"-iDEV.QUEUE.1"});
  EXPECT_EQ(browse.Stdout, "one\ntwo\nthree\n");
  EXPECT_NE(browse.Stderr.find("No more messages.\n"), std::string::npos);
  EXPECT_EQ(browse.ExitStatus, 0);  // an empty queue at the end is success
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "one\ntwo\nthree\n");  // browsing left them
}

// The prompt belongs to typed input only, so with -f no '>' may appear anywhere on the error
// stream. The 5000-character line must become one message: if it were split, the browse would
// print an extra line break inside the run of L.
TEST_F(TransferE2E, FileLinesHaveNoPromptAndALongLineStaysWhole) {
  std::string line(5000, 'L');
  WriteFile(File("lines.txt"), line + "\nafter\n");
  auto put = Pelk({"-oDEV.QUEUE.1", "-f" + File("lines.txt")});
  EXPECT_EQ(put.ExitStatus, 0) << put.Stderr;
  EXPECT_EQ(put.Stderr.find('>'), std::string::npos);
  EXPECT_EQ(Browse("DEV.QUEUE.1"), line + "\nafter\n");
}

// Each case counts the calls that one message to its queues costs. Two -o queues share one open
// and one put, -ai makes that an open and a put for each queue, and -1 replaces both with a single
// MQPUT1 that needs no open.
TEST_F(TransferE2E, DistributionListOrSeparatePutsOrPut1) {
  struct Case {
    std::vector<std::string> Args;
    int Opens, Puts, Put1s;
  } cases[] = {
      {{"-oDEV.QUEUE.1", "-oDEV.QUEUE.2"}, 1, 1, 0},
      {{"-ai", "-oDEV.QUEUE.1", "-oDEV.QUEUE.2"}, 2, 2, 0},
      {{"-1", "-oDEV.QUEUE.1"}, 0, 0, 1},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.Args;
    args.push_back("-v2");
    auto r = Pelk(args, "msg\n");
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    // The text stops before the queue number so that it matches an open of either queue.
    EXPECT_EQ(Count(r.Stderr, "MQOPEN on object 'DEV.QUEUE."), c.Opens) << r.Stderr;
    // This does not count MQPUT1 reports, because there the digit stands where this text has a
    // space.
    EXPECT_EQ(Count(r.Stderr, "MQPUT on object"), c.Puts) << r.Stderr;
    EXPECT_EQ(Count(r.Stderr, "MQPUT1 on object 'DEV.QUEUE.1'"), c.Put1s) << r.Stderr;
  }
  // The queues keep their messages from case to case. All three cases put to the first queue and
  // only the first two to the second, hence three messages here and two below.
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "msg\nmsg\nmsg\n");
  EXPECT_EQ(Browse("DEV.QUEUE.2"), "msg\nmsg\n");
}

// The small -i browses its source and the capital -I removes from it. The copy has to run first,
// since the move leaves nothing to copy, and each run has its own target queue so that the results
// stay apart.
TEST_F(TransferE2E, MoveEmptiesTheSourceAndCopyLeavesIt) {
  PutLines("DEV.QUEUE.1", "a\nb\n");
  auto copy = Pelk({"-iDEV.QUEUE.1", "-oDEV.QUEUE.2", "-vQ"});
  EXPECT_EQ(copy.ExitStatus, 0) << copy.Stderr;
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "a\nb\n");
  EXPECT_EQ(Browse("DEV.QUEUE.2"), "a\nb\n");
  auto move = Pelk({"-IDEV.QUEUE.1", "-oDEV.QUEUE.3", "-vQ"});
  EXPECT_EQ(move.ExitStatus, 0) << move.Stderr;
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "");
  EXPECT_EQ(Browse("DEV.QUEUE.3"), "a\nb\n");
}

TEST_F(TransferE2E, LimitsFilterAndTruncation) {
  // Seven messages, two of them with the filter word in positions 2 and 4, and a last one of 300
  // bytes for the size limits below. -L3:5 therefore yields m3 to m5, and -L2 the first two.
  PutLines("DEV.QUEUE.1", "m1\nm2 ERROR\nm3\nm4 ERROR\nm5\nm6\n" + std::string(300, 'T') + "\n");
  EXPECT_EQ(Browse("DEV.QUEUE.1", {"-L3:5"}), "m3\nm4 ERROR\nm5\n");
  EXPECT_EQ(Browse("DEV.QUEUE.1", {"-L2"}), "m1\nm2 ERROR\n");
  EXPECT_EQ(Browse("DEV.QUEUE.1", {"-hERROR"}), "m2 ERROR\nm4 ERROR\n");
  auto copy = Pelk({"-iDEV.QUEUE.1", "-hERROR", "-oDEV.QUEUE.2", "-vQ"});
  EXPECT_EQ(copy.ExitStatus, 0);
  EXPECT_EQ(Browse("DEV.QUEUE.2"), "m2 ERROR\nm4 ERROR\n");
  // With the t, an oversized message is accepted cut to 100 bytes and reported as 2079. Without
  // it, as in the next run, the message is refused.
  auto truncated = Pelk({"-iDEV.QUEUE.1", "-=t100", "-L7"});
  // The rest of the output after "m6\n", which is three characters long, is the seventh message:
  // 100 of its 300 letters and the line break.
  EXPECT_EQ(truncated.Stdout.substr(truncated.Stdout.rfind("m6\n") + 3), std::string(100, 'T') + "\n");
  EXPECT_NE(truncated.Stderr.find("returned 2079"), std::string::npos) << truncated.Stderr;
  auto refused = Pelk({"-iDEV.QUEUE.1", "-=100", "-vQ"});
  EXPECT_NE(refused.Stderr.find("Message (300 bytes) larger than Max size (100 bytes)\n"), std::string::npos)
      << refused.Stderr;
  // A process exit status keeps only the low eight bits of the reason code: 2071 is 8 * 256 + 23,
  // so the program ends with 23.
  EXPECT_EQ(refused.ExitStatus, 2071 & 0xFF);
}

// The typed "#1/5000" asks for one generated message of 5000 bytes. The first get fails with 2080
// because the buffer is too small, the buffer grows once to exactly 5000 bytes, and the second get
// succeeds. The failed attempt must not affect the exit status.
TEST_F(TransferE2E, BigMessageIsGotAfterOneTruncatedGet) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-vQ"}, "#1/5000\n");
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  auto got = Pelk({"-IDEV.QUEUE.1", "-v3"});
  EXPECT_EQ(Count(got.Stderr, "returned 2080"), 1) << got.Stderr;
  EXPECT_NE(got.Stderr.find("MQGET 5000 bytes\n"), std::string::npos);
  EXPECT_EQ(got.Stdout, "(5000 bytes) #1/5000\n");
  EXPECT_EQ(got.ExitStatus, 0);
  EXPECT_EQ(Count(got.Stderr, "Allocating "), 1);
  EXPECT_NE(got.Stderr.find("Allocating 5000 bytes\n"), std::string::npos);
}

// A browse that fails with 2080 has to be repeated for the same message. The exact output shows
// that the big message is neither skipped nor shown twice, and that browsing then goes on to the
// one after it.
TEST_F(TransferE2E, BrowseOfABigMessageBetweenSmallOnes) {
  PutLines("DEV.QUEUE.1", "small\n" + std::string(3000, 'B') + "\nafter\n");
  auto r = Pelk({"-iDEV.QUEUE.1", "-v2"});
  EXPECT_EQ(r.Stdout, "small\n" + std::string(3000, 'B') + "\nafter\n");
  EXPECT_EQ(Count(r.Stderr, "returned 2080"), 1);
}

TEST_F(TransferE2E, SleepBeforeEachGetIsTraced) {
  PutLines("DEV.QUEUE.1", "a\nb\n");
  auto r = Pelk({"-IDEV.QUEUE.1", "-W50", "-v2"});
  EXPECT_EQ(r.Stdout, "a\nb\n");
  // Three sleeps for two messages: the get that finds the queue empty is preceded by one as well.
  EXPECT_EQ(Count(r.Stderr, "sleep(50 milliseconds) - done\n"), 3) << r.Stderr;
}

TEST_F(TransferE2E, EventHandlerRegistration) {
  // The embedded queue manager offers no multicast events: the first
  // registration fails, the retry without MQCBDO_MC_EVENT_CALL succeeds.
  auto r = Pelk({"-xv", "-iDEV.QUEUE.1", "-vQ"});
  EXPECT_EQ(r.Stdout, "Event Handler Registered\n");
  EXPECT_EQ(r.ExitStatus, 0);
}

// "#300/1024" makes 300 messages of 1024 bytes, which fit the starting buffer, unlike the 3000 and
// 5000 bytes in the tests above. Neither putting nor moving them may report an allocation, so one
// buffer has to serve the whole run.
TEST_F(TransferE2E, TheMessageBufferIsNotReallocatedPerMessage) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-v2"}, "#300/1024\n");
  ASSERT_EQ(put.ExitStatus, 0);
  EXPECT_EQ(Count(put.Stderr, "MQPUT on object"), 300);
  // Only the start of the trace is shown on failure, as it holds a report for each of the 300
  // puts.
  EXPECT_EQ(Count(put.Stderr, "Allocating "), 0) << put.Stderr.substr(0, 2000);
  auto got = Pelk({"-IDEV.QUEUE.1", "-oDEV.QUEUE.2", "-v2"});
  EXPECT_EQ(Count(got.Stderr, "MQPUT on object"), 300);
  EXPECT_EQ(Count(got.Stderr, "Allocating "), 0);
  EXPECT_EQ(Count(got.Stderr, "Freeing "), 0);
}

TEST_F(TransferE2E, CommitIntervalsWhilePuttingAndGetting) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "line " + std::to_string(i) + "\n";
  auto put = Pelk({"-oDEV.QUEUE.1", "-p5", "-v2"}, twelve);
  EXPECT_EQ(put.ExitStatus, 0) << put.Stderr;
  EXPECT_EQ(Count(put.Stderr, "MQCMIT on qmgr 'QM1'"), 3);  // 5, 10, and the rest at the end
  EXPECT_EQ(Count(Browse("DEV.QUEUE.1"), "\n"), 12);

  // -p10 on 12 messages: a commit at ten, the empty queue commits the two
  // left and getting goes on; the next empty queue ends the run.
  auto get = Pelk({"-IDEV.QUEUE.1", "-oDEV.QUEUE.2", "-p10", "-v2"});
  EXPECT_EQ(get.ExitStatus, 0) << get.Stderr;
  EXPECT_EQ(Count(get.Stderr, "MQCMIT on qmgr 'QM1'"), 2);
  std::size_t lastCommit = get.Stderr.rfind("MQCMIT on qmgr");
  std::size_t empty = get.Stderr.find("No more messages.");
  // The search for the message takes its first occurrence, so this also shows that the first empty
  // queue, which only triggered a commit, did not announce the end.
  EXPECT_LT(lastCommit, empty);
  EXPECT_EQ(Count(get.Stderr, "returned 2033"), 2);
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "");
  EXPECT_EQ(Count(Browse("DEV.QUEUE.2"), "\n"), 12);
}

TEST_F(TransferE2E, WaitEndsAfterTheIntervalWithoutAMessage) {
  auto start = std::chrono::steady_clock::now();
  auto r = Pelk({"-IDEV.QUEUE.1", "-w2", "-t"});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  // Slightly under the two seconds of -w2, to leave room for timer rounding.
  EXPECT_GE(seconds, 1.9);
  EXPECT_NE(r.Stderr.find("No more messages.\n"), std::string::npos);
  // The final wait is not counted in the timing line.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Stdout, m, std::regex("0 Iterations in ([0-9.]+)(us|ms|s),")));
  // A figure in whole seconds would mean that the two-second wait had been counted.
  EXPECT_NE(m[2], "s") << r.Stdout;
}

TEST_F(TransferE2E, RequestsCarryTheReplyQueueAndEchoAnswersThem) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-rDEV.QUEUE.3", "-gpm:REQ1", "-vQ"}, "ping\n");
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  auto echo = Pelk({"-IDEV.QUEUE.1", "-e", "-q", "-vQ"});
  EXPECT_EQ(echo.ExitStatus, 0) << echo.Stderr;
  // The reply went to the request's ReplyToQ with CorrelId = the request's MsgId.
  EXPECT_EQ(Browse("DEV.QUEUE.3", {"-gc:REQ1"}), "ping\n");
  // A different CorrelId selects nothing, so the match above comes from the selection and not from
  // browsing the whole queue.
  EXPECT_EQ(Browse("DEV.QUEUE.3", {"-gc:OTHER"}), "");
}

// Two programs run at once: a responder that echoes from the request queue, and a requester that
// puts and then waits on the reply queue. The requester must pass over the decoy and take the
// message that carries its own CorrelId, CID1.
TEST_F(TransferE2E, ReplyWaitGetsTheReplyWithThePutsCorrelId) {
  // A message already on the reply queue with another CorrelId is not the reply.
  auto decoy = Pelk({"-oDEV.QUEUE.3", "-gpc:OTHER", "-vQ"}, "decoy\n");
  ASSERT_EQ(decoy.ExitStatus, 0) << decoy.Stderr;
  pelktest::ProgramResult responder;
  // Pelk returns only when its program has ended, so the responder needs a thread of its own. Its
  // -w3 keeps it waiting in case it starts before the request arrives. The thread writes to
  // responder, which may be read only after the join.
  std::thread echo([&] { responder = Pelk({"-IDEV.QUEUE.1", "-e", "-q", "-w3", "-vQ"}); });
  auto request = Pelk({"-oDEV.QUEUE.1", "-r+DEV.QUEUE.3", "-npassc", "-gpc:CID1", "-w10", "-v2"}, "ping\n");
  echo.join();
  EXPECT_EQ(request.ExitStatus, 0) << request.Stderr;
  EXPECT_NE(request.Stderr.find("MQGET on object 'QM1/DEV.QUEUE.3' returned 0 OK.\n"), std::string::npos)
      << request.Stderr;
  EXPECT_EQ(responder.ExitStatus, 0) << responder.Stderr;
  // The reply was removed by the requester's get, and the decoy was left alone.
  EXPECT_EQ(Browse("DEV.QUEUE.3"), "decoy\n");
}

TEST_F(TransferE2E, TimingLinesAndVeryQuiet) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-t", "-vQ"}, "#5\n");
  EXPECT_EQ(put.ExitStatus, 0);
  // The pattern must match the whole output, so a second timing line or any other text would fail
  // the test.
  EXPECT_TRUE(std::regex_match(put.Stdout, std::regex("5 Iterations in [0-9.]+(us|ms|s), Average = [0-9.]+(us|ms|s) "
                                                      "or [0-9.]+ per second\n")))
      << put.Stdout;
}

TEST_F(TransferE2E, GetTimingEveryPerfLimitMessagesAndAtTheEnd) {
  PutLines("DEV.QUEUE.1", "1\n2\n3\n4\n5\n");
  // The limit of 2 comes from the environment. Five messages then give a line after the second and
  // the fourth, and a last line for the one left over.
  auto r = Pelk({"-IDEV.QUEUE.1", "-oDEV.QUEUE.2", "-t", "-vQ"}, "", {{"PELK_PERF_LIMIT", "2"}});
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_TRUE(std::regex_match(r.Stdout, std::regex("(2 Iterations in [^\n]*\n){2}1 Iterations in [^\n]*\n"))) << r.Stdout;
}

TEST_F(TransferE2E, TimingAtTheMessageLimitCountsTheWholeRun) {
  // The run ends at the limit with messages left, so no get waited: the
  // five seconds of -w are not taken off (which would make the line read
  // "0.00us ... 99999999.0 per second").
  PutLines("DEV.QUEUE.1", "1\n2\n3\n4\n");
  auto r = Pelk({"-IDEV.QUEUE.1", "-L3", "-w5", "-t", "-q", "-vQ"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  std::smatch m;
  // The groups hold the elapsed figure, its unit and the rate per second.
  ASSERT_TRUE(std::regex_match(r.Stdout, m, std::regex("3 Iterations in ([0-9.]+)(us|ms|s), Average = [^ ]+ or ([0-9.]+) "
                                                      "per second\n")))
      << r.Stdout;
  EXPECT_GT(std::stod(m[1]), 0.0) << r.Stdout;
  EXPECT_NE(m[3], "99999999.0") << r.Stdout;
  // The limit also stops the removal: three of the four messages were got and the last stays on
  // the queue.
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "4\n");
}

// No input is given: -M supplies the message itself and the run ends without a prompt loop. The
// '#' form works here too, "#2/20" giving two messages of 20 bytes.
TEST_F(TransferE2E, FixedMessagesArePutOnce) {
  EXPECT_EQ(Pelk({"-oDEV.QUEUE.1", "-Mhello", "-vQ"}).ExitStatus, 0);
  EXPECT_EQ(Pelk({"-oDEV.QUEUE.1", "-M#2/20", "-vQ"}).ExitStatus, 0);
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "hello\n(20 bytes) #2/20\n(20 bytes) #2/20\n");
}

TEST_F(TransferE2E, RepeatedRunPutsTheFixedMessageAgain) {
  auto r = Pelk({"-oDEV.QUEUE.1", "-Mhello", "-*", "-vQ"}, "y\nn\n");
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  // The question comes after each run: "y" starts the second, which puts the message again, and
  // "n" ends the program.
  EXPECT_EQ(Count(r.Stderr, "Do you want to connect again (y/n) ?\n"), 2);
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "hello\nhello\n");
}

TEST_F(TransferE2E, PausePointsBeforeEachCall) {
  PutLines("DEV.QUEUE.1", "a\n");
  // The input holds keystrokes for the pauses, more of them than the calls listed below need.
  auto r = Pelk({"-vp", "-IDEV.QUEUE.1", "-oDEV.QUEUE.2", "-p1", "-vQ"}, std::string(20, 'k'));
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  // Connect, input and output opens (the name inquiry's open has no pause
  // point), two gets, the put and its commit.
  for (const char *line : {"About to MQCONNX\n", "About to MQOPEN\n", "About to MQGET\n", "About to MQPUT\n",
                           "About to MQCMIT\n"})
    EXPECT_NE(r.Stderr.find(line), std::string::npos) << line << r.Stderr;
  EXPECT_EQ(Count(r.Stderr, "About to MQOPEN\n"), 2);
  // One get takes the message and the other finds the queue empty.
  EXPECT_EQ(Count(r.Stderr, "About to MQGET\n"), 2);
}

TEST_F(TransferE2E, ReplyQueueFromAModelGetsItsDynamicName) {
  auto r = Pelk({"-oDEV.QUEUE.1", "-r+SYSTEM.DEFAULT.MODEL.QUEUE", "-w1", "-v2"}, "ping\n");
  // Nobody answers: the wait for the reply on the dynamic queue ends with 2033.
  EXPECT_NE(r.Stderr.find("MQGET on object 'QM1/AMQ."), std::string::npos) << r.Stderr;
  EXPECT_NE(r.Stderr.find("returned 2033 No message available.\n"), std::string::npos);
}

// With -vQ the error stream must be completely empty, even of the closing "No more messages.",
// while the message text still reaches standard output.
TEST_F(TransferE2E, VeryQuietWritesNoProgress) {
  PutLines("DEV.QUEUE.1", "x\n");
  auto r = Pelk({"-IDEV.QUEUE.1", "-vQ"});
  EXPECT_EQ(r.Stdout, "x\n");
  EXPECT_EQ(r.Stderr, "");
}

// With -x! the program connects by MQCONN, and without it by MQCONNX, whose run also reports a
// connection id. The handle is looked for in the -v3 run.
TEST_F(TransferE2E, ConnWithBangAndVerboseReports) {
  auto r = Pelk({"-mQM1", "-x!", "-iDEV.QUEUE.1", "-v3"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stderr.find("MQCONN on qmgr 'QM1' returned 0 OK.\n"), std::string::npos) << r.Stderr;
  EXPECT_EQ(r.Stderr.find("MQCONNX"), std::string::npos);
  EXPECT_NE(r.Stderr.find("MQHCONN = "), std::string::npos);
  auto x = Pelk({"-mQM1", "-iDEV.QUEUE.1", "-v2"});
  EXPECT_NE(x.Stderr.find("Connection Id '"), std::string::npos) << x.Stderr;
  EXPECT_NE(x.Stderr.find("MQCONNX on qmgr 'QM1' returned 0 OK.\n"), std::string::npos);
  // Both reports are searched as one string, which proves that the backout comes directly before
  // the disconnect.
  EXPECT_NE(x.Stderr.find("MQBACK on qmgr 'QM1' returned 0 OK.\nMQDISC on qmgr 'QM1' returned 0 OK.\n"),
            std::string::npos);
}

TEST_F(TransferE2E, TwoQueueManagersMoveAndCommitTheOutputSideFirst) {
  ASSERT_EQ(Admin({"create", "QM2"}).ExitStatus, 0);
  ASSERT_EQ(Admin({"mqsc", "QM2", "DEFINE QLOCAL(TARGET)"}).ExitStatus, 0);
  PutLines("DEV.QUEUE.1", "q1\nq2\nq3\n");
  // Each -m applies to the queue named after it: the source is on QM1 and the target on QM2. With
  // -p2, three messages need a commit after the second and another for the last.
  auto r = Pelk({"-mQM1", "-IDEV.QUEUE.1", "-mQM2", "-oTARGET", "-p2", "-v2"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  std::size_t second = r.Stderr.find("MQCMIT on qmgr 'QM2'");
  std::size_t first = r.Stderr.find("MQCMIT on qmgr 'QM1'");
  ASSERT_NE(second, std::string::npos) << r.Stderr;
  // The first commit on the output side precedes the first on the input side. A failure between
  // the two can then leave messages in both places, but cannot lose them.
  EXPECT_LT(second, first);
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "");
  // Without -mQM2 the browse would look for the queue on the default queue manager, QM1.
  EXPECT_EQ(Browse("TARGET", {"-mQM2"}), "q1\nq2\nq3\n");
}

TEST_F(TransferE2E, UnknownQueueIsReportedAndEndsTheRun) {
  auto r = Pelk({"-oNO.SUCH.QUEUE"}, "x\n");
  EXPECT_NE(r.Stderr.find("MQOPEN on object 'NO.SUCH.QUEUE' returned 2085 Unknown object name.\n"),
            std::string::npos)
      << r.Stderr;
  // The low eight bits of 2085, which are 37.
  EXPECT_EQ(r.ExitStatus, 2085 & 0xFF);
}

}  // namespace
