// Run control: the banner rule, the error-continue decision, the -v, -V and
// -m letters, the sub-letter refusals and the exit status.
#include <gtest/gtest.h>

#include "common/streams.h"
#include "run/option_support.h"
#include "run/run_control.h"
#include "run_fixture.h"

namespace {

// Only the notice comes from the program's own constant. The title and version lines are spelled
// out here, so a change to either in the program has to be made here too.
const std::string kBanner =
    "IBM MQ Queue Utility\n"
    "  Version V9.4.0 Build date:Apr  8 2025\n" +
    std::string(kBannerNotice) + "\n";

using RunControl = RunFixture;

// The value also serves as the argument, without the leading dash and letter. Tests that need a
// full argument build their own OptionCall.
OptionOutcome Call(OptionHandler handler, char letter, const char *value) {
  OptionCall call{letter, value, value};
  return handler(call);
}

// The second call must neither print nor count again: after two calls the stream holds one banner
// and the count stands at 4.
TEST_F(RunControl, BannerIsWrittenOnceAndCountsFourHelpLines) {
  WriteBanner();
  WriteBanner();
  EXPECT_EQ(Err(), kBanner);
  EXPECT_EQ(Console().HelpLineCount, 4);
  // The notice names no other product.
  EXPECT_EQ(std::string(kBannerNotice).find("IBM"), std::string::npos);
}

TEST_F(RunControl, QuietOptionsSuppressTheBanner) {
  for (const char *letters : {"q", "Q"}) {
    // Options and console state outlast a loop pass. Without the restart, the flag set by "q"
    // would still suppress the banner when "Q" is tried.
    Restart();
    EXPECT_EQ(Call(OptionVerbose, 'v', letters), OptionOutcome::Accepted);
    WriteBanner();
    EXPECT_EQ(Err(), "") << letters;
    EXPECT_FALSE(Console().BannerWritten);
  }
}

TEST_F(RunControl, VerboseLettersAndTheirEffects) {
  // The letters of one value add up, so a single call sets the level and the five flags checked
  // below.
  EXPECT_EQ(Call(OptionVerbose, 'v', "3deluqQ"), OptionOutcome::Accepted);
  // A reference to the live options, so the effects of the later calls show through it as well.
  const RunOptions &o = Options();
  EXPECT_EQ(o.VerboseLevel, 3);
  EXPECT_TRUE(o.AskOnError);
  EXPECT_TRUE(o.PrintLocale);
  EXPECT_TRUE(o.UserFormatDetails);
  EXPECT_TRUE(o.QuietBanner);
  EXPECT_TRUE(o.VeryQuiet);
  EXPECT_EQ(Call(OptionVerbose, 'v', "52"), OptionOutcome::Accepted);
  EXPECT_EQ(o.VerboseLevel, 2);  // the last digit wins
  // E points the statistics at the process's own stderr, not at the captured error stream. N then
  // replaces that with no stream at all, so the later letter decides.
  EXPECT_EQ(Call(OptionVerbose, 'v', "E"), OptionOutcome::Accepted);
  EXPECT_EQ(Streams().Stats, stderr);
  EXPECT_EQ(Call(OptionVerbose, 'v', "N"), OptionOutcome::Accepted);
  EXPECT_EQ(Streams().Stats, nullptr);
  EXPECT_EQ(Err(), "");
}

// The p letter lifts a level of 0 to 1 but does not lower a higher one: "4p" sets 4 first and
// keeps it.
TEST_F(RunControl, PauseRaisesTheVerboseLevelToOne) {
  EXPECT_EQ(Call(OptionVerbose, 'v', "p"), OptionOutcome::Accepted);
  EXPECT_TRUE(Options().Pause);
  EXPECT_EQ(Options().VerboseLevel, 1);
  EXPECT_EQ(Call(OptionVerbose, 'v', "4p"), OptionOutcome::Accepted);
  EXPECT_EQ(Options().VerboseLevel, 4);
}

TEST_F(RunControl, MachineInfoEndsTheRun) {
  EXPECT_EQ(Call(OptionVerbose, 'v', "m2"), OptionOutcome::EndRun);
  std::string err = Err();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the text depends on the user and machine running the test.
  EXPECT_EQ(err.rfind(kBanner + "  User Identifier:", 0), 0u);
  EXPECT_NE(err.find("\n  Machine Name   :"), std::string::npos);
  EXPECT_EQ(err.substr(err.size() - 2), "\n\n");
  EXPECT_EQ(Options().VerboseLevel, 0);  // letters after m are not read
  EXPECT_EQ(State().Reason, MQRC_OPTIONS_ERROR);
}

TEST_F(RunControl, UnknownSubLettersAreRefusedWithTheLettersHelp) {
  Options().ScreenHeight = 100;
  // Reading stops at the first unknown letter, which the message includes: "2x9" is reported as
  // -v2x, without the 9.
  EXPECT_EQ(Call(OptionVerbose, 'v', "2x9"), OptionOutcome::EndRun);
  EXPECT_EQ(Err().rfind(kBanner + "Unrecognised -v2x parameter.\n\n"
                                  "       [-v[m|p|P|q|Q|E|u|1|2|3|4|5] Verbose Level\n",
                        0),
            0u);
  Restart();
  // The z is accepted and the q refused, yet the message shows both, because it prints the value
  // up to and including the refused letter. The help for -V is short enough to compare in full.
  EXPECT_EQ(Call(OptionExitCode, 'V', "zq"), OptionOutcome::EndRun);
  EXPECT_EQ(Err(), kBanner + "Unrecognised -Vzq parameter.\n\n"
                             "       [-V[z][c] Return value, default MQRC]\n"
                             "          z=Force zero return            c=MQCC mapped to 0,4,8\n");
  Restart();
  EXPECT_EQ(Call(OptionVerbose, 'v', "0"), OptionOutcome::EndRun);  // digits are 1 to 5
  EXPECT_NE(Err().find("Unrecognised -v0 parameter.\n\n"), std::string::npos);
}

// The second parameter is the number of value characters to print after the letter. For letter a,
// value "pX:5" and a count of 2, the message names -apX.
TEST_F(RunControl, RefusalsPrintTheConsumedPartOfTheValue) {
  OptionCall call{'a', "pX:5", "-apX:5"};
  EXPECT_EQ(RefuseMissingColon(call, 2), OptionOutcome::EndRun);
  EXPECT_EQ(Err(), "Expected ':' after parameter -apX\n");
  Restart();
  // With the banner marked as written, the refusal text comes first on the stream and can be
  // compared from position 0.
  Console().BannerWritten = true;
  Options().ScreenHeight = 100;
  // An empty value with a count of 0 leaves just the dash and the letter.
  EXPECT_EQ(RefuseSubLetter(OptionCall{'V', "", "-V"}, 0), OptionOutcome::EndRun);
  EXPECT_EQ(Err().rfind("Unrecognised -V parameter.\n\n", 0), 0u);
  Restart();
  Console().BannerWritten = true;
  // The count of 99 is cut to the single character that the value "h" has.
  EXPECT_EQ(RefuseMissingColon(OptionCall{'y', "h", "-yh"}, 99), OptionOutcome::EndRun);
  EXPECT_EQ(Err(), "Expected ':' after parameter -yh\n");  // never past the value
}

TEST_F(RunControl, ExitCodeLetters) {
  EXPECT_EQ(Call(OptionExitCode, 'V', "zc"), OptionOutcome::Accepted);
  EXPECT_TRUE(Options().ExitZero);
  EXPECT_TRUE(Options().ExitFromCompCode);
}

// Each non-empty name takes the next connection: the first fills index 0, the second fills index 1
// and sets TwoQmgrs, and a third ends the run.
TEST_F(RunControl, QueueManagerNamesTheFirstThenTheSecondConnection) {
  RunOptions &o = Options();
  EXPECT_EQ(Call(OptionQmgrName, 'm', "QM1"), OptionOutcome::Accepted);
  EXPECT_STREQ(o.Connections[0].QmgrName, "QM1");
  EXPECT_EQ(o.CurrentConnection, 0);
  EXPECT_FALSE(o.TwoQmgrs);
  // Far longer than a queue manager name may be. The stored name must stop at 48 characters and
  // still end in a zero byte, since it is read back as a C string.
  std::string longName(10000, 'N');
  EXPECT_EQ(Call(OptionQmgrName, 'm', longName.c_str()), OptionOutcome::Accepted);
  EXPECT_EQ(std::string(o.Connections[1].QmgrName), std::string(48, 'N'));
  EXPECT_EQ(o.CurrentConnection, 1);
  EXPECT_TRUE(o.TwoQmgrs);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(Call(OptionQmgrName, 'm', "QM3"), OptionOutcome::EndRun);
  EXPECT_EQ(Err(), kBanner + "The -m parameter can only be used twice.\n");
  // The refused third name must not have overwritten an earlier one.
  EXPECT_STREQ(o.Connections[0].QmgrName, "QM1");
}

// An empty name is accepted but does not use up a connection, so the QM1 that follows still goes
// to index 0 and TwoQmgrs stays false.
TEST_F(RunControl, AnEmptyFirstNameLeavesTheFirstConnectionOpen) {
  EXPECT_EQ(Call(OptionQmgrName, 'm', ""), OptionOutcome::Accepted);
  EXPECT_EQ(Call(OptionQmgrName, 'm', "QM1"), OptionOutcome::Accepted);
  EXPECT_STREQ(Options().Connections[0].QmgrName, "QM1");
  EXPECT_FALSE(Options().TwoQmgrs);
}

TEST_F(RunControl, ErrorContinueDecision) {
  EXPECT_EQ(ErrorContinueDecision(), Flow::Stop);  // without -ve: stop, nothing asked
  EXPECT_EQ(Err(), "");
  Options().AskOnError = true;
  // One reply typed at the prompt, and whether it must stop the run.
  struct Answer {
    const char *Input;
    bool Stop;
  };
  // Only replies starting with a lower-case y stop the run. An empty line, the end of input (the
  // "" case), n and a capital Y all continue.
  for (Answer a : {Answer{"y\n", true}, Answer{"yes please\n", true}, Answer{"n\n", false},
                   Answer{"\n", false}, Answer{"", false}, Answer{"Y\n", false}}) {
    Restart();
    // Restart() resets the options and installs an empty input, so both the flag and the reply
    // have to be set after it.
    Options().AskOnError = true;
    SetInput(a.Input);
    EXPECT_EQ(ErrorContinueDecision() == Flow::Stop, a.Stop) << a.Input;
    EXPECT_EQ(Err(), "Error: would you like to exit ? [y]\n");
  }
}

// With a limit of 99, the first read returns 99 of the 150 letters and discards the other 51 up to
// the newline. Otherwise the second read would return those 51 instead of "next". The third read
// finds the end of input and returns false.
TEST_F(RunControl, ReadUserLineCutsLongLinesAndDropsTheirRest) {
  SetInput(std::string(150, 'a') + "\nnext\n");
  std::string line;
  EXPECT_TRUE(ReadUserLine(line, 99));
  EXPECT_EQ(line, std::string(99, 'a'));
  EXPECT_TRUE(ReadUserLine(line, 99));
  EXPECT_EQ(line, "next");
  EXPECT_FALSE(ReadUserLine(line, 99));
}

// The status is normally the reason modulo 256: 2046 is 7 * 256 + 254, giving 254. Reasons 2048
// and 2304 are exact multiples of 256, so they become 255 instead of 0.
TEST(ExitStatus, LowByteWithoutFalseSuccess) {
  struct Case {
    MQLONG CompCode, Reason;
    bool Zero, FromCompCode;
    int Status;
  };
  // Precedence shows in the rows: Zero beats FromCompCode (the last row), and reason 2033 gives 0
  // even with FromCompCode set. Otherwise FromCompCode maps OK, warning and failed to 0, 4 and 8.
  const Case cases[] = {
      {MQCC_FAILED, 2046, false, false, 254},
      {MQCC_FAILED, 2012, false, false, 220},
      {MQCC_FAILED, 2048, false, false, 255},  // low byte 0 must not report success
      {MQCC_FAILED, 2304, false, false, 255},
      {MQCC_WARNING, 2550, false, false, 246},
      {MQCC_OK, 0, false, false, 0},
      {MQCC_FAILED, 2033, false, false, 0},    // an empty queue ends a get loop normally
      {MQCC_FAILED, 2033, false, true, 0},
      {MQCC_FAILED, 2046, true, false, 0},
      {MQCC_FAILED, 2046, false, true, 8},
      {MQCC_WARNING, 2550, false, true, 4},
      {MQCC_OK, 0, false, true, 0},
      {MQCC_FAILED, 2071, true, true, 0},
  };
  // The streamed text names the failing row, since every row shares this one expectation.
  for (const Case &c : cases)
    EXPECT_EQ(ExitStatusFor(c.CompCode, c.Reason, c.Zero, c.FromCompCode), c.Status)
        << c.CompCode << "/" << c.Reason << " z" << c.Zero << " c" << c.FromCompCode;
}

}  // namespace
