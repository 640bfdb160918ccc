// The protocol every MQI call goes through: pause point, observer, report
// rule, and the error-continue decision after a failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/streams.h"
#include "mq/call_protocol.h"

namespace {

// Shared by the observer, the call body and the report writer, so that one list shows their order
// relative to each other. SetUp clears it for each test.
std::vector<std::string> gEvents;  // what the observer and the call saw, in order
int gDecisions = 0;                // how often the error-continue decision was asked

class CallProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    gDecisions = 0;
    // Temporary files stand in for standard error and standard input, so tests can read the
    // messages and supply the key presses of a pause.
    Err_ = std::tmpfile();
    In_ = std::tmpfile();
    Streams().Error = Err_;
    Streams().Input = In_;
  }
  void TearDown() override {
    // Observer, policy and streams are global to the program. They are reset before the files are
    // closed, so that nothing keeps pointing at a closed file.
    SetCallObserver({});
    SetCallPolicy({});
    ResetStreams();
    std::fclose(Err_);
    std::fclose(In_);
  }

  // Returns everything written so far and leaves the position at the end, so later messages are
  // appended and a second call returns the old text as well.
  std::string Err() {
    std::fflush(Err_);
    std::rewind(Err_);
    std::string text;
    for (int c = std::fgetc(Err_); c != EOF; c = std::fgetc(Err_)) text += static_cast<char>(c);
    return text;
  }
  // Rewinds after writing, so that the next read gets the first character typed.
  void Type(const char *text) {
    std::fputs(text, In_);
    std::rewind(In_);
  }

  // One call that answers `cc` and `rc`.
  static CallOutcome Call(const CallSite &site, MQLONG cc, MQLONG rc, const MqCallStructures &passed = {}) {
    return RunMqCall("MQOPEN", "QM1", passed, site, [&](MQLONG &c, MQLONG &r) {
      gEvents.push_back("call");
      c = cc;
      r = rc;
    });
  }

  std::FILE *Err_ = nullptr;
  std::FILE *In_ = nullptr;
};

TEST_F(CallProtocol, ReportRulesBelowAndAtVerboseLevelTwo) {
  struct Case {
    ReportRule Rule;
    MQLONG CompCode, Reason;
    int Verbose;
    bool Reported;
  };
  // Failed reports only MQCC_FAILED, NotOk warnings too, and AnyReason a nonzero reason even when
  // the call succeeded. From level 2 on the calls are reported whatever the outcome, except under
  // Caller, which stays silent.
  const Case cases[] = {
      {ReportRule::Failed, MQCC_FAILED, 2085, 0, true},
      {ReportRule::Failed, MQCC_WARNING, 2550, 0, false},
      {ReportRule::NotOk, MQCC_WARNING, 2550, 0, true},
      {ReportRule::NotOk, MQCC_OK, 0, 0, false},
      {ReportRule::AnyReason, MQCC_OK, 2079, 0, true},
      {ReportRule::AnyReason, MQCC_OK, 0, 1, false},
      {ReportRule::VerboseOnly, MQCC_FAILED, 2033, 1, false},
      {ReportRule::VerboseOnly, MQCC_OK, 0, 2, true},
      {ReportRule::Failed, MQCC_OK, 0, 2, true},
      {ReportRule::Caller, MQCC_FAILED, 2085, 2, false},
  };
  for (const Case &c : cases) {
    // Reopening with w+ empties the file, so a line from the previous row cannot satisfy this one.
    std::freopen(nullptr, "w+", Err_);
    CallPolicy policy;
    policy.VerboseLevel = c.Verbose;
    SetCallPolicy(policy);
    CallSite site;
    site.Qmgr = "QM1";
    site.Object = "Q1";
    site.Report = c.Rule;
    Call(site, c.CompCode, c.Reason);
    std::string line = "MQOPEN on object 'QM1/Q1' returned " + std::to_string(c.Reason);
    EXPECT_EQ(Err().find(line) != std::string::npos, c.Reported)
        << static_cast<int>(c.Rule) << " cc " << c.CompCode << " level " << c.Verbose << ": " << Err();
  }
}

TEST_F(CallProtocol, PausesThenObservesAroundTheCall) {
  CallPolicy policy;
  policy.Pause = true;
  SetCallPolicy(policy);
  CallObserver observer;
  observer.Before = [](const MqCallEvent &e) {
    gEvents.push_back(std::string("before ") + e.Call + (e.Structures.Od != nullptr ? " od" : ""));
  };
  observer.After = [](const MqCallEvent &e) {
    gEvents.push_back(std::string("after ") + e.Call + " " + std::to_string(e.Reason));
  };
  SetCallObserver(observer);
  // Two characters are supplied so that the check further down can tell a pause that reads one
  // from a pause that reads more.
  Type("xy");
  MQOD od = MQOD_DEFAULT;
  MqCallStructures passed;
  passed.Od = &od;
  CallSite site;
  site.JustBefore = [] { gEvents.push_back("just before"); };
  Call(site, MQCC_OK, 0, passed);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"just before", "before MQOPEN od", "call", "after MQOPEN 0"}));
  EXPECT_EQ(Err(), "About to MQOPEN\n");
  EXPECT_EQ(std::fgetc(In_), 'y');  // one character read by the pause

  // A site without a pause point, and one that names its pause itself.
  site.Pause = PausePoint::None;
  Call(site, MQCC_OK, 0);
  // The input is used up by now, so this pause meets the end of the file and the call must still
  // go ahead.
  site.Pause = PausePoint::Call;
  site.PauseName = "MQCLOSE( DELETE )";
  Call(site, MQCC_OK, 0);
  EXPECT_EQ(Err(), "About to MQOPEN\nAbout to MQCLOSE( DELETE )\n");
}

TEST_F(CallProtocol, OnlyAFailureAsksTheDecisionAndOnlyWhenTheSiteWantsIt) {
  CallPolicy policy;
  policy.AfterFailure = [] {
    ++gDecisions;
    return Flow::Continue;
  };
  SetCallPolicy(policy);
  CallSite site;
  site.AskOnFailure = true;
  // A warning is not a failure: the flow continues and the decision is not asked, although the
  // site wants it.
  EXPECT_EQ(Call(site, MQCC_WARNING, 2550).Next, Flow::Continue);
  EXPECT_EQ(gDecisions, 0);
  CallOutcome failed = Call(site, MQCC_FAILED, 2085);
  EXPECT_EQ(gDecisions, 1);
  EXPECT_EQ(failed.Next, Flow::Continue);
  EXPECT_EQ(failed.Reason, 2085);
  site.AskOnFailure = false;
  // A site that does not ask always goes on, even after a failure, and the count stays at 1.
  EXPECT_EQ(Call(site, MQCC_FAILED, 2085).Next, Flow::Continue);
  EXPECT_EQ(gDecisions, 1);

  // Without a decision (no -ve handed over) a failure stops.
  SetCallPolicy({});
  site.AskOnFailure = true;
  // The safe default is to stop: an empty policy has no AfterFailure to ask.
  EXPECT_EQ(Call(site, MQCC_FAILED, 2085).Next, Flow::Stop);
}

TEST_F(CallProtocol, AReportWriterReplacesTheOneLine) {
  CallSite site;
  site.WriteReport = [](const char *call, MQLONG reason) {
    gEvents.push_back(std::string(call) + " " + std::to_string(reason));
  };
  Call(site, MQCC_FAILED, 2009);
  EXPECT_EQ(Err(), "");
  // The writer runs after the call itself and gets its name and reason, and the standard line is
  // not written as well.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"call", "MQOPEN 2009"}));
}

}  // namespace
