// Channel definitions through MQSC: what DEFINE keeps, what DISPLAY shows,
// what each command refuses.
#include "qm_fixture.h"

namespace qmtest {
namespace {

// Run opens a new session for each command, so what a later command sees has been kept by the
// queue manager and not by the session.
class ChannelCommands : public QmgrTest {
 protected:
  // Folds success and refusal into one string: the output when the command worked, otherwise
  // "error: " and the error text. A single comparison then checks both the outcome and the
  // wording.
  std::string Run(const std::string &cmd) {
    pelkqm::MqscSession s;
    EXPECT_TRUE(pelkqm::OpenMqscSession("QMT", s));
    std::ostringstream out, err;
    bool ok = pelkqm::RunMqscCommand(s, cmd, out, err);
    return ok ? out.str() : "error: " + err.str();
  }
};

// The steps build on each other: each command works on the channels the earlier ones left, so they
// cannot be reordered.
TEST_F(ChannelCommands, DefineDisplayAlterDelete) {
  EXPECT_EQ(Run("DEFINE CHANNEL(TO.QM2) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('localhost(1415)') XMITQ(QM2) "
                "HBINT(60) DESCR('to the other one')"),
            "Channel TO.QM2 created.\n");
  EXPECT_EQ(Run("DEFINE CHANNEL(FROM.QM2) CHLTYPE(RCVR)"), "Channel FROM.QM2 created.\n");
  std::string shown = Run("DISPLAY CHANNEL(TO.QM2)");
  // Cut off before ALTDATE because what follows depends on the day of the run. The blanks that end
  // the expected text are the padding of the left column.
  EXPECT_EQ(shown.substr(0, shown.find("ALTDATE")),
            "Channel details.\n"
            "   CHANNEL(TO.QM2)                         CHLTYPE(SDR)\n"
            "   TRPTYPE(TCP)                            DESCR(to the other one)\n"
            "   CONNAME(localhost(1415))                XMITQ(QM2)\n"
            "   MCAUSER()                               MAXMSGL(4194304)\n"
            "   HBINT(60)                               SSLCIPH()\n"
            "   SSLCAUTH(REQUIRED)                      ");
  // FROM.QM2 is listed first although it was defined second.
  EXPECT_EQ(Run("DISPLAY CHANNEL(*) CHLTYPE"),
            "Channel details.\n   CHANNEL(FROM.QM2)                       CHLTYPE(RCVR)\n"
            "Channel details.\n   CHANNEL(TO.QM2)                         CHLTYPE(SDR)\n");
  EXPECT_EQ(Run("ALTER CHANNEL(TO.QM2) CHLTYPE(SDR) HBINT(2)"), "Channel TO.QM2 changed.\n");
  EXPECT_NE(Run("DIS CHL(TO.QM2) HBINT").find("HBINT(2)"), std::string::npos);
  // No HBINT is given, so the 300 found below is the default: REPLACE starts afresh, where keeping
  // the old value would have shown 2.
  EXPECT_EQ(Run("DEFINE CHANNEL(TO.QM2) CHLTYPE(SDR) CONNAME('otherhost(1)') XMITQ(QM2) REPLACE"),
            "Channel TO.QM2 replaced.\n");
  EXPECT_NE(Run("DIS CHL(TO.QM2) HBINT").find("HBINT(300)"), std::string::npos);
  EXPECT_EQ(Run("DELETE CHANNEL(TO.QM2)"), "Channel TO.QM2 deleted.\n");
  EXPECT_EQ(Run("DISPLAY CHANNEL(TO.QM2)"), "error: pelkqm: Channel TO.QM2 not found.\n");
}

TEST_F(ChannelCommands, Refusals) {
  // The cases that find R1 already defined, or without a status, rely on this channel.
  Run("DEFINE CHANNEL(R1) CHLTYPE(RCVR)");
  // The long name has 21 characters, one over the limit. The S1 cases reuse one name, which works
  // because a refused DEFINE leaves no channel behind.
  struct Case {
    const char *Command;
    const char *Error;
  } cases[] = {
      {"DEFINE CHANNEL(S1) CHLTYPE(SDR) XMITQ(Q)", "Sender channel S1 needs CONNAME"},
      {"DEFINE CHANNEL(S1) CHLTYPE(SDR) CONNAME('h(1)')", "Sender channel S1 needs XMITQ"},
      {"DEFINE CHANNEL(S1)", "Channel S1 needs a CHLTYPE"},
      {"DEFINE CHANNEL(S1) CHLTYPE(FROB)", "Value 'FROB' of CHLTYPE is not valid"},
      {"DEFINE CHANNEL(R1) CHLTYPE(RCVR)", "Channel R1 already exists"},
      {"DEFINE CHANNEL(R1) CHLTYPE(RCVR) XMITQ(Q) REPLACE", "An attribute given is not valid for channel R1"},
      {"DEFINE CHANNEL(A.NAME.LONGER.THAN.20) CHLTYPE(RCVR)", "Name 'A.NAME.LONGER.THAN.20' is not a valid channel name"},
      {"ALTER CHANNEL(NONE) CHLTYPE(RCVR)", "Channel NONE not found"},
      {"START CHANNEL(NONE)", "Channel NONE not found"},
      {"DISPLAY CHSTATUS(R1)", "Channel status for R1 not found"},
      {"START QLOCAL(Q)", "Unknown object 'QLOCAL' for START"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(c.Command), std::string("error: pelkqm: ") + c.Error + ".\n") << c.Command;
  }
}

}  // namespace
}  // namespace qmtest
