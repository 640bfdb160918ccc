// The driver's own steps: the trigger message, the command-line completeness
// check, and the connect phase up to the library load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "run/driver.h"
#include "run/run_options.h"
#include "run_fixture.h"
#include "transfer/message.h"
#include "transfer/mq_structures.h"

namespace {

// An MQTMC2 as a trigger monitor passes it: blank-padded character fields.
std::string TriggerMessage(const std::string &queue, const std::string &qmgr,
                           const std::string &triggerData, const std::string &userData) {
  // MQTMC2_DEFAULT supplies the structure id and version, the first two 4-byte fields. They mark
  // the argument as a trigger message, so the blanking that follows has to leave them alone.
  MQTMC2 tm = MQTMC2_DEFAULT;
  // Starts at byte 8, behind id and version. Fields that no put call fills are then blank rather
  // than zero, so no NUL in the middle cuts the text when it is passed on through c_str().
  std::memset(reinterpret_cast<char *>(&tm) + 8, ' ', sizeof tm - 8);
  auto put = [](char *field, std::size_t width, const std::string &text) {
    std::memset(field, ' ', width);
    // A text longer than its field is cut at the field width; a shorter one keeps the blanks
    // behind it. No terminator is written in either case.
    std::memcpy(field, text.data(), std::min(width, text.size()));
  };
  put(tm.QName, sizeof tm.QName, queue);
  put(tm.QMgrName, sizeof tm.QMgrName, qmgr);
  put(tm.TriggerData, sizeof tm.TriggerData, triggerData);
  put(tm.UserData, sizeof tm.UserData, userData);
  // The length is passed explicitly because the structure has no terminator of its own.
  return std::string(reinterpret_cast<const char *>(&tm), sizeof tm);
}

TEST(TriggerStart, RebuildsTheCommandLineFromTheTriggerMessage) {
  // The extra blanks matter: they must separate arguments without producing empty ones. "  -oQ2
  // -s " gives two arguments, "-vP  " gives one, and the trigger data comes before the user data,
  // with the program path kept as the first entry.
  std::string tm = TriggerMessage("APP.QUEUE", "QMA", "  -oQ2   -s ", "-vP  ");
  const char *argv[] = {"/usr/bin/pelk", tm.c_str(), nullptr};
  TriggerStart start = ReadTriggerStart(2, argv);
  ASSERT_TRUE(start.Triggered);
  EXPECT_EQ(start.QueueName, "APP.QUEUE");
  EXPECT_EQ(start.QmgrName, "QMA");
  EXPECT_EQ(start.Args, (std::vector<std::string>{"/usr/bin/pelk", "-oQ2", "-s", "-vP"}));
}

TEST(TriggerStart, AMessageCutInsideTheTriggerDataKeepsWhatItHas) {
  std::string tm = TriggerMessage("Q", "QMX", "-s -q", "-t");
  // In MQTMC2 both the user data and the queue manager name lie behind the trigger data, so the
  // cut removes them too. That is why "-t" does not appear and QmgrName is expected empty, while
  // the four remaining characters still split into "-s" and "-".
  tm.resize(offsetof(MQTMC2, TriggerData) + 4);  // "-s -" and nothing after
  const char *argv[] = {"pelk", tm.c_str(), nullptr};
  TriggerStart start = ReadTriggerStart(2, argv);
  ASSERT_TRUE(start.Triggered);
  EXPECT_EQ(start.QueueName, "Q");
  EXPECT_EQ(start.QmgrName, "");
  EXPECT_EQ(start.Args, (std::vector<std::string>{"pelk", "-s", "-"}));
}

TEST(TriggerStart, AShortArgumentIsNotReadPastItsEnd) {
  // Heap copy of exactly "TMC 2" and its terminator: ASan catches a read past it.
  std::unique_ptr<char[]> shortArgument(new char[6]);
  std::memcpy(shortArgument.get(), "TMC 2", 6);
  const char *argv[] = {"pelk", shortArgument.get(), nullptr};
  TriggerStart start = ReadTriggerStart(2, argv);
  // The first characters alone decide that this is a trigger. Every field behind them is absent,
  // so the names are empty and only the program name is left in Args.
  EXPECT_TRUE(start.Triggered);
  EXPECT_EQ(start.QueueName, "");
  EXPECT_EQ(start.Args, (std::vector<std::string>{"pelk"}));
}

TEST(TriggerStart, OnlyASingleTmcArgumentIsATrigger) {
  // The first argument would qualify, but a second one follows it, so the line counts as an
  // ordinary command line.
  const char *two[] = {"pelk", "TMC xyz", "-s", nullptr};
  EXPECT_FALSE(ReadTriggerStart(3, two).Triggered);
  // The count is right here but the third letter differs.
  const char *other[] = {"pelk", "TMX ", nullptr};
  EXPECT_FALSE(ReadTriggerStart(2, other).Triggered);
}

using Driver = RunFixture;

TEST_F(Driver, IncompleteCommandLinesGetTheBriefUsage) {
  // A tall screen keeps a page pause out of the usage text.
  Options().ScreenHeight = 100;
  // The scan stops at index 2 of 3, on a word that belongs to no option, and that leftover makes
  // the line incomplete.
  const char *stray[] = {"pelk", "-oQ1", "QUEUE2", nullptr};
  EXPECT_EQ(ScanCommandLine(3, stray), Flow::Stop);
  EXPECT_NE(Err().find("Usage: Pelk <Optional flags as below>\n"), std::string::npos);
  EXPECT_EQ(State().Reason, MQRC_OPTIONS_ERROR);
  Restart();
  const char *none[] = {"pelk", nullptr};
  EXPECT_EQ(ScanCommandLine(1, none), Flow::Stop);
  EXPECT_NE(Err().find("Usage: Pelk"), std::string::npos);
  Restart();
  // A lone '-' ends the options and is consumed, so "-q" at index 3 is left over just like a stray
  // word.
  const char *afterDash[] = {"pelk", "-s", "-", "-q", nullptr};
  EXPECT_EQ(ScanCommandLine(4, afterDash), Flow::Stop);
  Restart();
  // Here the '-' is the last argument. Nothing remains behind it, so the run goes on and no text
  // is written.
  const char *endsWithDash[] = {"pelk", "-s", "-", nullptr};
  EXPECT_EQ(ScanCommandLine(3, endsWithDash), Flow::Continue);
  EXPECT_EQ(Err(), "");
}

TEST_F(Driver, DisplayLettersSettleTheWidthHeightAndSeparator) {
  // The console sizes go in before the scan; the last three values are what the scan must make of
  // them together with the options.
  struct Case {
    int ConsoleWidth, ConsoleHeight;  // as start-up left them (0: not a console)
    std::vector<const char *> Args;   // -dK keeps the test process's locale
    int Width, Height, Separator;
  };
  // With no console, a plain -s gets the practically unlimited width 999999999 and a separator of
  // 76, while d or h gives 120 for both. A real console width of 77 is kept, and an explicit
  // -dw:50 wins over the 120 of -dd.
  const Case cases[] = {
      {0, 24, {"-s", "-dK"}, 999999999, 24, 76},
      {0, 24, {"-dd", "-dK"}, 120, 24, 120},
      {0, 0, {"-dhK"}, 120, 60, 120},
      {0, 24, {"-dlK"}, 999999999, 24, 76},  // l alone is not a formatted display
      {77, 40, {"-s", "-dK"}, 77, 40, 77},
      {0, 24, {"-dK", "-dd", "-dw:50"}, 50, 24, 50},
      {0, 24, {"-dK", "-dw:-5"}, -5, 24, -1},  // no negative separator length
  };
  for (const Case &c : cases) {
    // Each row needs fresh options, and the console sizes must be set after the restart and before
    // the scan that reads them.
    Restart();
    Options().ScreenWidth = c.ConsoleWidth;
    Options().ScreenHeight = c.ConsoleHeight;
    std::vector<const char *> argv{"pelk"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    std::string label;
    for (const char *a : c.Args) label += std::string(" ") + a;
    argv.push_back(nullptr);
    // The closing nullptr is in the vector but not in the argument count, hence the minus one. A
    // row that is refused ends the test here, since its sizes would mean nothing.
    ASSERT_EQ(ScanCommandLine(static_cast<int>(argv.size()) - 1, argv.data()), Flow::Continue) << label << Err();
    EXPECT_EQ(Options().ScreenWidth, c.Width) << label;
    EXPECT_EQ(Options().ScreenHeight, c.Height) << label;
    EXPECT_EQ(Options().SeparatorWidth, c.Separator) << label;
  }
}

TEST_F(Driver, NoSourceOrTargetEndsTheConnectPhase) {
  RunConnectPhase();
  EXPECT_EQ(Err(), "No MQ source or target specified.\n");
  EXPECT_EQ(State().Reason, MQRC_OPTIONS_ERROR);
}

TEST_F(Driver, AFailedLibraryLoadIsReportedWithTheLoadersResult) {
  // A named queue gets the connect phase past the check for a missing source or target, so that it
  // reaches the load.
  Options().InputQueue = "Q1";
  Options().Connections[kInputSide].LibraryName = "/nonexistent/libx.so";
  Options().Connections[kInputSide].LibraryGiven = true;
  RunConnectPhase();
  EXPECT_EQ(Err(), "Error loading MQ library /nonexistent/libx.so RC(2)\n");
  EXPECT_EQ(State().Reason, MQRC_ENVIRONMENT_ERROR);
  EXPECT_EQ(State().CompCode, MQCC_FAILED);
}

// The load fails on purpose. The versions must already be raised by then, which shows that they
// are settled before the library is needed.
TEST_F(Driver, StructureVersionsRiseForGroupsAndCompleteMessages) {
  Options().InputQueue = "Q1";
  Options().GetGroupIdSet = true;
  Options().PmoVersion = 2;
  Options().Connections[kInputSide].LibraryName = "/nonexistent/libx.so";
  Options().Connections[kInputSide].LibraryGiven = true;
  RunConnectPhase();
  // The group id is a field that exists only from version 2 of the message descriptor on.
  EXPECT_EQ(RunMessage().Md.Version, 2);
  EXPECT_EQ(MqStructs().Gmo.Version, 2);
  EXPECT_EQ(MqStructs().Pmo.Version, 2);
  // Nothing here needs a newer object descriptor, so its version must stay at 1.
  EXPECT_EQ(MqStructs().InputOd.Version, 1);
}

}  // namespace

namespace {

// The commit function takes no arguments, so the tests steer it and count its calls through these
// two globals. Both outlive a test, so the count is set to 0 before each CommitAtEnd call.
int gCommitCalls = 0;
bool gCommitSucceeds = false;
bool FakeCommit() {
  ++gCommitCalls;
  return gCommitSucceeds;
}

using EndCommit = RunFixture;

TEST_F(EndCommit, OnlyWithPendingWorkAfterASuccessfulRun) {
  struct Case {
    MQLONG CompCode, Reason;
    int Interval, Pending, Calls;
  };
  // Running out of messages or finding no subscribers still counts as a good end, another failure
  // such as 2009 does not. The pending count decides the rest: 3 pending with interval 0 commits,
  // 0 pending with interval 5 does not.
  for (Case c : {Case{MQCC_OK, 0, 5, 3, 1}, Case{MQCC_FAILED, MQRC_NO_MSG_AVAILABLE, 5, 3, 1},
                 Case{MQCC_FAILED, 2009, 5, 3, 0}, Case{MQCC_WARNING, MQRC_NO_SUBS_MATCHED, 5, 3, 1},
                 // Without -p: the unit of one message a delivering get is in.
                 Case{MQCC_OK, 0, 0, 3, 1}, Case{MQCC_OK, 0, 5, 0, 0}}) {
    Restart();
    gCommitCalls = 0;
    // A commit that succeeds is not retried, so the count can only be 0 or 1.
    gCommitSucceeds = true;
    State().CompCode = c.CompCode;
    State().Reason = c.Reason;
    Options().CommitInterval = c.Interval;
    State().PendingCount = c.Pending;
    CommitAtEnd(FakeCommit);
    EXPECT_EQ(gCommitCalls, c.Calls) << c.Reason << " " << c.Interval << " " << c.Pending;
  }
}

TEST_F(EndCommit, AStopAnswerRetriesAtMostThreeTimes) {
  State().Reason = 0;
  Options().CommitInterval = 5;
  State().PendingCount = 2;
  gCommitCalls = 0;
  gCommitSucceeds = false;
  CommitAtEnd(FakeCommit);  // without -ve every answer is stop
  // The first attempt is not a retry, hence the one added to the limit.
  EXPECT_EQ(gCommitCalls, 1 + kEndCommitRetries);

  Restart();
  State().Reason = 0;
  Options().CommitInterval = 5;
  State().PendingCount = 2;
  Options().AskOnError = true;
  // The first commit fails and "y" leads to a second one; that fails too, and "n" gives up, which
  // makes two calls.
  SetInput("y\nn\n");  // stop once, then continue
  gCommitCalls = 0;
  CommitAtEnd(FakeCommit);
  EXPECT_EQ(gCommitCalls, 2);
}

}  // namespace

namespace {

using ConnectAgain = RunFixture;

TEST_F(ConnectAgain, AnswersAndTheMessageBufferKept) {
  struct Case {
    const char *Input;
    bool Again;
  };
  // Only a lower-case y at the start means yes. An empty line, the end of the input and a capital
  // Y all count as no.
  for (Case c : {Case{"y\n", true}, Case{"yes\n", true}, Case{"n\n", false}, Case{"\n", false},
                 Case{"", false}, Case{"Y\n", false}}) {
    Restart();
    // The buffer must have its size before the text is copied into it.
    ASSERT_TRUE(ResizeMessageBuffer(RunMessage(), 2048, false));
    std::memcpy(RunMessage().Buffer.data(), "hello", 5);  // a fixed message (-M) for the next run
    RunMessage().Length = 5;
    Options().Repeat = true;
    SetInput(c.Input);
    EXPECT_EQ(AskConnectAgain(), c.Again) << c.Input;
    EXPECT_EQ(Err(), "Do you want to connect again (y/n) ?\n") << c.Input;
    // Six bytes are compared so that the zero behind "hello" is checked too. If the answer were
    // read into the message buffer, "yes" would overwrite the start of the text.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(RunMessage().Buffer.data()), 6), std::string("hello\0", 6))
        << c.Input;
    EXPECT_EQ(RunMessage().Length, 5u);
  }
  Restart();
  ASSERT_TRUE(ResizeMessageBuffer(RunMessage(), 2048, false));
  // The input holds a yes, so the false result can only come from the repeat option being off.
  SetInput("y\n");
  EXPECT_FALSE(AskConnectAgain());  // without -* nothing is asked
  EXPECT_EQ(Err(), "");
}

}  // namespace
