// MQSC commands: tokens, scripts, and what each command does or refuses.
#include "qm_fixture.h"

namespace qmtest {
namespace {

// Checks MQSC from command text down to its effect on queues. Text is split into keyword and value
// tokens, script lines are joined into whole commands, and single commands run in a session on
// queue manager QMT with their exact output or error text compared. The token and script tests
// work on strings alone. The fixture tests also open, put and get through the MQI between
// commands, so a changed attribute is seen in how the queue behaves and not just in what DISPLAY
// prints.
TEST(MqscTokens, QuotingCaseAndParentheses) {
  std::vector<pelkqm::MqscToken> t;
  std::string err;
  ASSERT_TRUE(pelkqm::TokenizeMqsc("def ql(my.q) descr('It''s  mine') maxdepth (5) replace", t, err)) << err;
  // Five tokens, not six: the blank in "maxdepth (5)" does not part the value from its keyword.
  // The assertion is fatal because the lines below index the vector.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].Key, "DEF");
  EXPECT_FALSE(t[0].HasValue);
  EXPECT_EQ(t[1].Key, "QL");
  EXPECT_EQ(t[1].Value, "MY.Q");  // unquoted values are folded to upper case
  // Inside quotes a doubled quote stands for one, case is kept and both blanks survive.
  EXPECT_EQ(t[2].Value, "It's  mine");
  EXPECT_EQ(t[3].Value, "5");
  EXPECT_EQ(t[4].Key, "REPLACE");
  ASSERT_TRUE(pelkqm::TokenizeMqsc("DEFINE QLOCAL('lower.q')", t, err));
  EXPECT_EQ(t[1].Value, "lower.q");
  // An unclosed parenthesis and an unclosed quote each fail the whole command rather than yield
  // the tokens read so far.
  EXPECT_FALSE(pelkqm::TokenizeMqsc("DEFINE QLOCAL(Q1", t, err));
  EXPECT_FALSE(pelkqm::TokenizeMqsc("DEFINE QLOCAL(Q1) DESCR('open", t, err));
}

TEST(MqscScript, CommentsBlanksAndContinuations) {
  // A trailing '-' joins the next line with its leading blanks, while '+' drops them. So A gets
  // the one blank before the '-' plus three from the next line, four in all, and B only the one
  // before the '+'. The carriage return after B's second line must not end up in the command.
  std::istringstream in("* a comment\n\nDEFINE QLOCAL(A) -\n   DESCR('x')\nDEFINE QLOCAL(B) +\n   DESCR('y')\r\nDIS Q(*)\n");
  std::vector<std::string> c = pelkqm::SplitMqscScript(in);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "DEFINE QLOCAL(A)    DESCR('x')");
  EXPECT_EQ(c[1], "DEFINE QLOCAL(B) DESCR('y')");
  EXPECT_EQ(c[2], "DIS Q(*)");
}

TEST(MqscScript, OverlongLinesAndCommandsAreRefusedWhole) {
  const std::string longName(pelkqm::kMaxMqscLine, 'N');  // a line of exactly the limit is taken
  const std::string part(30000, 'P');
  // The first script shows that a carriage return does not count towards the line limit. The last
  // one joins two lines into 4000 characters, more than a line may hold, which is fine because a
  // command has its own larger limit.
  struct Case {
    std::string Script;
    std::vector<std::string> Commands;  // what runs, in order
    std::vector<std::string> Errors;    // the refusals, in order
  } cases[] = {
      {longName + "\r\nDIS Q(A)\n", {longName, "DIS Q(A)"}, {}},
      {longName + "X\nDIS Q(A)\n", {"DIS Q(A)"}, {"Line 1 is longer than 2048 characters"}},
      // The continuation of a refused line goes with it, comments do not count.
      {"DEF QL(B) -\n" + longName + "X -\n  DESCR('x')\n*" + longName + "\nDIS Q(B)", {"DIS Q(B)"},
       {"Line 2 is longer than 2048 characters"}},
      {part.substr(0, 2000) + "-\n" + std::string(2000, 'Q'), {part.substr(0, 2000) + std::string(2000, 'Q')}, {}},
  };
  for (const Case &c : cases) {
    std::istringstream in(c.Script);
    pelkqm::MqscReader reader(in);
    std::vector<std::string> commands, errors;
    std::string command, error;
    // Next also returns true for a refusal, with the text in error, and reading goes on after it.
    // Only the end of the script returns false, so error has to be looked at on each turn.
    while (reader.Next(command, error)) {
      if (error.empty()) commands.push_back(command);
      else errors.push_back(error);
    }
    EXPECT_EQ(commands, c.Commands) << c.Script.substr(0, 40);
    EXPECT_EQ(errors, c.Errors) << c.Script.substr(0, 40);
  }
  // Seventeen lines of 2000 characters joined pass the longest command.
  std::string joined;
  for (int i = 0; i < 17; ++i) joined += std::string(2000, 'J') + "-\n";
  std::istringstream in(joined + "END\nDIS Q(C)\n");
  pelkqm::MqscReader reader(in);
  std::string command, error;
  ASSERT_TRUE(reader.Next(command, error));
  EXPECT_EQ(error, "Command is longer than 32762 characters at line 17");
  // A refusal leaves no part of the command behind that a caller could run by mistake.
  EXPECT_EQ(command, "");
  ASSERT_TRUE(reader.Next(command, error));
  EXPECT_EQ(command, "DIS Q(C)");
  EXPECT_FALSE(reader.Next(command, error));
}

class MqscTest : public QmgrTest {
 protected:
  // Runs one command; returns its output or its error text.
  std::string Run(const std::string &cmd, bool expectOk = true) {
    // Each call opens its own session, so whatever one command leaves for the next is held by the
    // queue manager. The check is a non-fatal one because gtest's fatal assertions need a function
    // returning void.
    pelkqm::MqscSession s;
    EXPECT_TRUE(pelkqm::OpenMqscSession("QMT", s));
    std::ostringstream out, err;
    bool ok = pelkqm::RunMqscCommand(s, cmd, out, err);
    EXPECT_EQ(ok, expectOk) << cmd << "\n" << out.str() << err.str();
    // The text is picked by what happened, not by expectOk, so a comparison in the caller shows
    // the real message when the outcome is a surprise.
    return ok ? out.str() : err.str();
  }
};

TEST_F(MqscTest, RefusalsNameTheWord) {
  // Several refusals below depend on a local queue Q1 being there: the duplicate DEFINE, the alias
  // of the same name and the unknown DISPLAY attribute.
  Run("DEFINE QLOCAL(Q1)");
  // REPLACE does not turn a queue into another type, hence the refusal for the alias Q1. The
  // message quotes 'LOTS' because unquoted values are folded before they are checked. CLEAR QALIAS
  // fails on the object word, although a queue Q1 exists.
  struct Case {
    const char *Command;
    const char *Error;
  } cases[] = {
      {"FROB QLOCAL(Q1)", "pelkqm: Unknown command 'FROB'.\n"},
      {"DEFINE QLOCAL(Q2) COLOUR(RED)", "pelkqm: Unknown attribute 'COLOUR' for QLOCAL.\n"},
      {"DEFINE QLOCAL(Q2) TARGET(Q1)", "pelkqm: Attribute 'TARGET' is not valid for QLOCAL.\n"},
      {"DEFINE QWIDGET(Q2)", "pelkqm: Unknown object 'QWIDGET' for DEFINE.\n"},
      {"DEFINE QLOCAL(Q1)", "pelkqm: Queue Q1 already exists.\n"},
      {"DEFINE QALIAS(Q1) TARGET(X) REPLACE", "pelkqm: Queue Q1 exists as a QLOCAL.\n"},
      {"DEFINE QLOCAL(Q2) MAXDEPTH(lots)", "pelkqm: Value 'LOTS' of MAXDEPTH is not a number from 0 to 999999999.\n"},
      {"DEFINE QLOCAL(Q2) DEFPSIST(MAYBE)", "pelkqm: Value 'MAYBE' of DEFPSIST is not valid.\n"},
      {"ALTER QLOCAL(NOPE) MAXDEPTH(1)", "pelkqm: Queue NOPE not found.\n"},
      {"DISPLAY QLOCAL(NOPE)", "pelkqm: Queue NOPE not found.\n"},
      {"DISPLAY QLOCAL(Q1) SHOESIZE", "pelkqm: Unknown attribute 'SHOESIZE' for QLOCAL.\n"},
      {"DEFINE QLOCAL", "pelkqm: Object QLOCAL needs a name in parentheses.\n"},
      {"CLEAR QALIAS(Q1)", "pelkqm: Unknown object 'QALIAS' for CLEAR.\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.Command, false), c.Error) << c.Command;
}

TEST_F(MqscTest, DefineAlterDisplayDelete) {
  EXPECT_EQ(Run("DEFINE QLOCAL(Q1) MAXDEPTH(5) DESCR('five at most')"), "Queue Q1 created.\n");
  // The attributes come out in the display's own order, not the order asked for: CURDEPTH is
  // requested first and printed last.
  EXPECT_EQ(Run("DISPLAY QLOCAL(Q1) CURDEPTH MAXDEPTH DESCR"),
            "Queue details.\n"
            "   QUEUE(Q1)                               TYPE(QLOCAL)\n"
            "   DESCR(five at most)                     MAXDEPTH(5)\n"
            "   CURDEPTH(0)\n");
  // One queue named and no attribute asked for: every attribute is shown.
  std::string full = Run("DISPLAY QLOCAL(Q1)");
  // CRDATE and ALTTIME are matched only up to the parenthesis, as their values depend on the
  // clock.
  for (const char *item : {"   QUEUE(Q1)                               TYPE(QLOCAL)\n", "DESCR(five at most)",
                           "DEFPSIST(NO)", "DEFPRTY(0)", "GET(ENABLED)", "PUT(ENABLED)", "MAXDEPTH(5)",
                           "MAXMSGL(4194304)", "USAGE(NORMAL)", "MSGDLVSQ(PRIORITY)", "CURDEPTH(0)", "IPPROCS(0)",
                           "OPPROCS(0)", "DEFTYPE(PREDEFINED)", "CRDATE(", "ALTTIME("}) {
    EXPECT_NE(full.find(item), std::string::npos) << item << " in\n" << full;
  }
  // This handle stays open over the next commands. It accounts for OPPROCS(1) and later for the
  // refused CLEAR.
  MQHOBJ h = Open("Q1", MQOO_OUTPUT);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Put(h, "m"), MQRC_NONE);
  EXPECT_EQ(Put(h, "sixth"), MQRC_Q_FULL);
  EXPECT_EQ(Run("DISPLAY QSTATUS(Q1)"),
            "Queue status details.\n"
            "   QUEUE(Q1)                               TYPE(QUEUE)\n"
            "   CURDEPTH(5)                             IPPROCS(0)\n"
            "   OPPROCS(1)                              UNCOM(NO)\n");
  Run("DEFINE QLOCAL(Q2)");
  MQHOBJ h2 = Open("Q2", MQOO_OUTPUT);
  // Messages put under syncpoint count in CURDEPTH before any commit, and UNCOM gives their number
  // instead of NO.
  ASSERT_EQ(Put(h2, "a", MQPMO_SYNCPOINT), MQRC_NONE);
  ASSERT_EQ(Put(h2, "b", MQPMO_SYNCPOINT), MQRC_NONE);
  EXPECT_EQ(Run("DISPLAY QSTATUS(Q2)"),
            "Queue status details.\n"
            "   QUEUE(Q2)                               TYPE(QUEUE)\n"
            "   CURDEPTH(2)                             IPPROCS(0)\n"
            "   OPPROCS(1)                              UNCOM(2)\n");
  MQLONG bcc, brc;
  // Ends the unit of work by backing out, so the two messages do not outlive this part of the
  // test.
  MQBACK(Hc, &bcc, &brc);
  Close(h2);
  EXPECT_EQ(Run("CLEAR QLOCAL(Q1)", false), "pelkqm: Queue Q1 is in use.\n");
  // ALTER works while the queue is open, unlike CLEAR, and binds handles opened earlier. The queue
  // still holds five of five messages, so the next put also shows that the inhibited state is
  // reported ahead of a full queue.
  EXPECT_EQ(Run("ALTER QLOCAL(Q1) PUT(DISABLED)"), "Queue Q1 changed.\n");
  EXPECT_EQ(Put(h, "no"), MQRC_PUT_INHIBITED);
  Close(h);
  // With the handle closed, the five stored messages are what stops DELETE. CLEAR has to come
  // first, or PURGE be given.
  EXPECT_EQ(Run("DELETE QLOCAL(Q1)", false), "pelkqm: Queue Q1 is not empty; use PURGE to delete it with its messages.\n");
  EXPECT_EQ(Run("CLEAR QLOCAL(Q1)"), "Queue Q1 cleared.\n");
  EXPECT_EQ(Run("DELETE QLOCAL(Q1)"), "Queue Q1 deleted.\n");
  MQLONG reason;
  Open("Q1", MQOO_OUTPUT, &reason);
  EXPECT_EQ(reason, MQRC_UNKNOWN_OBJECT_NAME);
}

TEST_F(MqscTest, OtherQueueTypesAndGenericDisplay) {
  Run("DEFINE QLOCAL(APP.Q)");
  // TARGQ is taken as another word for TARGET, and DISPLAY prints it back as TARGET.
  Run("DEFINE QALIAS(APP.ALIAS) TARGQ(APP.Q)");
  Run("DEFINE QREMOTE(APP.REMOTE) RNAME(R) RQMNAME(QM9) XMITQ(QM9.XMIT)");
  Run("DEFINE QMODEL(APP.MODEL) DEFTYPE(PERMDYN) MAXDEPTH(9)");
  // In a generic display an attribute that a queue's type lacks is left out rather than refused,
  // so one command can ask for attributes of all four types.
  std::string all = Run("DISPLAY QUEUE(APP.*) TARGET RNAME RQMNAME XMITQ DEFTYPE");
  EXPECT_NE(all.find("QUEUE(APP.ALIAS)                        TYPE(QALIAS)\n   TARGET(APP.Q)"), std::string::npos) << all;
  EXPECT_NE(all.find("RNAME(R)"), std::string::npos);
  EXPECT_NE(all.find("RQMNAME(QM9)"), std::string::npos);
  EXPECT_NE(all.find("XMITQ(QM9.XMIT)"), std::string::npos);
  EXPECT_NE(all.find("DEFTYPE(PERMDYN)"), std::string::npos);
  EXPECT_NE(all.find("QUEUE(APP.Q)                            TYPE(QLOCAL)\n   DEFTYPE(PREDEFINED)"), std::string::npos);
  // The object word filters by type, leaving one of the four APP queues. With a generic name and
  // no attribute asked for, only name and type are shown.
  std::string locals = Run("DIS QL(APP.*)");
  EXPECT_EQ(locals, "Queue details.\n   QUEUE(APP.Q)                            TYPE(QLOCAL)\n");
  EXPECT_EQ(Run("ALTER QMODEL(APP.MODEL) MAXDEPTH(10)"), "Queue APP.MODEL changed.\n");
  EXPECT_EQ(Run("DEFINE QMODEL(APP.MODEL) REPLACE"), "Queue APP.MODEL replaced.\n");
  EXPECT_NE(Run("DIS QM(APP.MODEL) MAXDEPTH").find("MAXDEPTH(5000)"), std::string::npos);  // REPLACE starts from defaults
  // A quoted blank empties a name: the usual way to define a queue manager alias.
  EXPECT_EQ(Run("DEFINE QREMOTE(QM9.ALIAS) RNAME(' ') RQMNAME(QM9) XMITQ(' ')"), "Queue QM9.ALIAS created.\n");
  EXPECT_EQ(Run("DIS QR(QM9.ALIAS) RNAME XMITQ"),
            "Queue details.\n"
            "   QUEUE(QM9.ALIAS)                        TYPE(QREMOTE)\n"
            "   RNAME()                                 XMITQ()\n");
  // Quotes let a value hold blanks, but a name with a blank in the middle is still refused; only
  // the all-blank value means "no name".
  EXPECT_EQ(Run("ALTER QREMOTE(QM9.ALIAS) RNAME('a b')", false), "pelkqm: Value 'a b' of RNAME is not a valid name.\n");
}

TEST_F(MqscTest, FifoChangeReordersStoredMessages) {
  Run("DEFINE QLOCAL(OQ)");
  MQHOBJ h = Open("OQ", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  MQMD lo = MQMD_DEFAULT, hi = MQMD_DEFAULT;
  lo.Priority = 1;
  hi.Priority = 8;
  ASSERT_EQ(Put(h, "low", MQPMO_NO_SYNCPOINT, &lo), MQRC_NONE);
  ASSERT_EQ(Put(h, "high", MQPMO_NO_SYNCPOINT, &hi), MQRC_NONE);
  // Under the default PRIORITY sequence "high" (8) would come before "low" (1). After the change
  // the order of arrival counts, also for messages stored before it and for a handle already open.
  Run("ALTER QLOCAL(OQ) MSGDLVSQ(FIFO)");
  EXPECT_EQ(Get(h).Data, "low");
  EXPECT_EQ(Get(h).Data, "high");
}

}  // namespace
}  // namespace qmtest
