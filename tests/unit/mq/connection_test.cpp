// Connecting, committing and ending connections, and the password prompt,
// against the in-memory queue manager and a scripted console.
#include <gtest/gtest.h>

#include <string>

#include "../transfer/fake_mq.h"
#include "../transfer/transfer_fixture.h"

namespace {

// Runs connect, commit, disconnect and password prompt code with both connections' call tables
// pointing at a fake queue manager that logs the MQI calls it receives as text. Setup clears that
// shared log after the base fixture is ready, so each test starts from an empty list. A test then
// sets options, handles or the pending count, runs one function, and compares the log, the
// captured output and the remaining state. The password console is not part of the fixture, so
// tests that replace it put the default back themselves.
class Connection_ : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    fakemq::Reset();
    InputConnection().Api = fakemq::Api();
    OutputConnection().Api = fakemq::Api();
  }
  const std::vector<std::string> &Calls() { return fakemq::TheWorld().Calls; }
  // What the driver hands over from the options.
  static ConnectSettings Settings() {
    // The options are read at the moment of the call, so a test has to change Options() before it
    // asks for settings.
    ConnectSettings settings;
    settings.UseConnx = Options().UseConnx;
    settings.VeryQuiet = Options().VeryQuiet;
    return settings;
  }
};

TEST_F(Connection_, ConnxFallsBackToTheCallersVersionWithoutAFailureLine) {
  fakemq::TheWorld().RejectConnxAbove = 1;
  MQCNO cno = MQCNO_DEFAULT;
  // Both start as a failure, so the final MQCC_OK can only come from the connect call writing it.
  MQLONG cc = MQCC_FAILED, rc = MQRC_OPTIONS_ERROR;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Flow::Continue, ConnectQmgr(InputConnection(), cno, Settings(), cc, rc));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Connecting ...connected to 'FAKEQM'.\n");
  // An ASSERT, because the indexing below would read past the end of a shorter list.
  ASSERT_GE(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0], "MQCONNX v7");
  EXPECT_EQ(Calls()[1], "MQCONNX v1");
  EXPECT_EQ(cc, MQCC_OK);
}

TEST_F(Connection_, ConnxCarriesTheApplicationName) {
  MQCNO cno = MQCNO_DEFAULT;
  MQLONG cc = 0, rc = 0;
  Options().VeryQuiet = true;
  testing::internal::CaptureStderr();
  ConnectQmgr(InputConnection(), cno, Settings(), cc, rc);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The name fills a fixed field without a terminator, hence the explicit length: 20 characters
  // and 8 blanks make 28.
  EXPECT_EQ(std::string(cno.ApplName, 28), "Dravon Software Pelk        ");
  EXPECT_EQ(cno.Version, 7);
}

TEST_F(Connection_, ConnWithBangAndNoPasswordPrompt) {
  Options().UseConnx = false;
  MQCNO cno = MQCNO_DEFAULT;
  MQLONG cc = 0, rc = 0;
  testing::internal::CaptureStderr();
  ConnectQmgr(InputConnection(), cno, Settings(), cc, rc);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Calls()[0], "MQCONN");

  // A user id without a password when the input is no terminal: no call.
  fakemq::Reset();
  // A user id with a null password is what makes the connect ask for one.
  InputConnection().UserId = "app";
  InputConnection().Password = nullptr;
  // Unlike the console of the prompt test, the second and third checks answer no here, which is
  // enough to stop before a character is read.
  SetPasswordConsole({[] { return true; }, [] { return false; }, [] { return false; }, [] {}, [] { return -1; }});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Flow::Stop, ConnectQmgr(InputConnection(), cno, Settings(), cc, rc));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Password prompt not supported for non-stdin file\n");
  EXPECT_TRUE(Calls().empty());
  SetPasswordConsole(DefaultPasswordConsole());
}

// A console that types `gTyped`.
std::string gTyped;
std::size_t gAt = 0;
// The cast keeps a byte of 0xFF at 255; as a signed char it would look like the -1 that marks the
// end of input.
int TypedChar() { return gAt < gTyped.size() ? static_cast<unsigned char>(gTyped[gAt++]) : -1; }

struct PromptCase {
  std::string Typed;
  std::string Password;
  long Stars;  // one '*' per character stored
};

TEST_F(Connection_, PasswordPromptEditsAndLimits) {
  // In the second case four characters are stored, the backspace drops the x, and three more
  // follow: 7 stars for a 6-letter password. Backspaces on an empty password do nothing, and of
  // 250 characters only the first 201 are kept.
  const PromptCase cases[] = {
      {"secret\n", "secret", 6},
      {"secx\bret\r", "secret", 7},
      {"\b\bab\n", "ab", 2},
      {std::string(250, 'p') + "\n", std::string(201, 'p'), 201},
  };
  SetPasswordConsole({[] { return true; }, [] { return true; }, [] { return true; }, [] {}, TypedChar});
  // Four bytes, so that the terminator is copied along with the name.
  std::memcpy(InputConnection().QmgrName, "QM1", 4);
  InputConnection().UserId = "app";
  for (const PromptCase &c : cases) {
    gTyped = c.Typed;
    // Each case has to rewind, or it would go on from where the previous one stopped reading.
    gAt = 0;
    char buffer[kMaxPasswordLength + 1];
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(PromptPassword(InputConnection(), buffer), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Please enter password for QM(QM1) User(app) >");
    EXPECT_EQ(std::string(buffer), c.Password);
    EXPECT_EQ(std::count(out.begin(), out.end(), '*'), c.Stars);
    EXPECT_EQ(out.back(), '\n');
  }
  SetPasswordConsole(DefaultPasswordConsole());
}

TEST_F(Connection_, CommitReachesTheOutputSideFirst) {
  Options().TwoQmgrs = true;
  InputConnection().Handle = 1;
  OutputConnection().Handle = 2;
  State().PendingCount = 3;
  EXPECT_TRUE(CommitPending());
  // The puts are made permanent before the gets. If the second commit failed, messages could
  // arrive twice but would not be lost.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"MQCMIT 2", "MQCMIT 1"}));
  EXPECT_EQ(State().PendingCount, 0);
}

TEST_F(Connection_, FailedOutputCommitSkipsTheInputSide) {
  Options().TwoQmgrs = true;
  InputConnection().Handle = 1;
  OutputConnection().Handle = 2;
  // Only the output side's commit is replaced, and the replacement logs nothing. An empty log
  // therefore proves that the input side's commit was not reached.
  OutputConnection().Api.MQCMIT = [](MQHCONN, PMQLONG cc, PMQLONG rc) {
    *cc = MQCC_FAILED;
    *rc = MQRC_BACKED_OUT;
  };
  State().PendingCount = 3;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CommitPending());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("MQCMIT returned 2003"), std::string::npos);
  EXPECT_TRUE(Calls().empty());
  // The count survives a failed commit; only a successful one sets it to 0.
  EXPECT_EQ(State().PendingCount, 3);
}

TEST_F(Connection_, EndBacksOutThenDisconnectsEachSideOnce) {
  Options().TwoQmgrs = true;
  InputConnection().Handle = 1;
  OutputConnection().Handle = 2;
  EndConnections(true);
  // The second call has to find nothing left to end, so the expected list names each handle in one
  // MQBACK and one MQDISC.
  EndConnections(true);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"MQBACK 1", "MQDISC 1", "MQBACK 2", "MQDISC 2"}));
}

}  // namespace
