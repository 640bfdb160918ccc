// Message channels between two queue managers, each its own server
// process: messages put to a remote queue arrive with their descriptor, a
// message for a queue the partner lacks lands on its dead-letter queue and
// can be put back from there, a partner without a dead-letter queue stops
// the channel, and killing either server mid-transfer loses and
// duplicates no persistent message.
#include "qmgr_e2e.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>

namespace qme2e {
namespace {

// Messages put to remote queue definitions on QMA wait on its transmission queue, named QMB, until
// the channel carries them to QMB's listener. FreePort finds that listener's port by binding to
// port 0 and asking which one the system chose; it closes the socket again so that the server can
// bind it. Tests call TwoQueueManagers first, then start the channel, put, and poll with WaitFor,
// because a put returns before the message has crossed.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

class QmgrChannels : public QmgrE2E {
 protected:
  // The port is chosen once for each test, because QMA's channel definition names it and a
  // restarted QMB has to come back on the same one.
  void SetUp() override {
    Port = FreePort();
    ASSERT_GT(Port, 0);
  }
  // The servers run in the background and outlive the commands that started them, so they are
  // stopped here, also after a failed assertion. The results are ignored because a test may have
  // left either one down.
  void TearDown() override {
    for (const char *qm : {"QMA", "QMB"}) Qm({"stop", qm, "--immediate"});
  }
  // QMA sends to QMB over channel QMA.TO.QMB; QMB listens on Port.
  void TwoQueueManagers(const std::string &receiverExtra = "") {
    // The extra commands run last and can therefore override these: "ALTER QMGR DEADQ(' ')" takes
    // back the DEADQ(DLQ) set just before.
    Setup("QMB", "DEFINE QLOCAL(TARGET) MAXDEPTH(100000)\nDEFINE QLOCAL(DLQ)\nALTER QMGR DEADQ(DLQ)\n"
                 "DEFINE QLOCAL(PUTBACK)\nDEFINE CHANNEL(QMA.TO.QMB) CHLTYPE(RCVR)\n" +
                     receiverExtra);
    // A put to RTARGET is stored on the local queue QMB, marked for queue TARGET at queue manager
    // QMB. RNONE takes the same route but names a queue that QMB does not have.
    Setup("QMA", "DEFINE QLOCAL(QMB) USAGE(XMITQ) MAXDEPTH(100000)\n"
                 "DEFINE QREMOTE(RTARGET) RNAME(TARGET) RQMNAME(QMB) XMITQ(QMB)\n"
                 "DEFINE QREMOTE(RNONE) RNAME(NO.SUCH.QUEUE) RQMNAME(QMB) XMITQ(QMB)\n"
                 "DEFINE CHANNEL(QMA.TO.QMB) CHLTYPE(SDR) CONNAME('127.0.0.1(" +
                     std::to_string(Port) + ")') XMITQ(QMB)\n");
    // QMB is started first so that it already listens when QMA's channel makes its connection.
    StartReceiverSide();
    ASSERT_EQ(Qm({"start", "QMA"}).ExitStatus, 0);
  }
  void StartReceiverSide() {
    auto s = Qm({"start", "QMB", "--port", std::to_string(Port)});
    ASSERT_EQ(s.ExitStatus, 0) << s.Stdout << s.Stderr;
  }
  std::string Mqsc(const std::string &qm, const std::string &command) {
    return Qm({"mqsc", qm, command}).Stdout;
  }
  pelktest::ProgramResult Pelk(const std::vector<std::string> &args, const std::string &input = "") {
    std::vector<std::string> a = {"pelk"};
    a.insert(a.end(), args.begin(), args.end());
    return Run(a, input);
  }
  // Waits until the DISPLAY output of the command holds every text.
  bool WaitFor(const std::string &qm, const std::string &command, const std::vector<std::string> &texts,
               int seconds = 30) {
    // A timeout returns false and does not fail the test itself, so callers can add the channel
    // status or a log to their message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string out = Mqsc(qm, command);
      bool all = true;
      // All texts have to be found in the same output; a match from an earlier round does not
      // count.
      for (const std::string &t : texts) all = all && out.find(t) != std::string::npos;
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  pid_t ServerPid(const std::string &qm) {
    std::ifstream in(Dir.Path() + "/" + qm + "/server.lock");
    // If the file cannot be opened, pid stays -1; if it does not begin with a number, the
    // extraction sets it to 0. Callers have to reject both.
    pid_t pid = -1;
    in >> pid;
    return pid;
  }
  std::string Log(const std::string &qm) {
    std::ifstream in(Dir.Path() + "/" + qm + "/server.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void KillServer(const std::string &qm) {
    pid_t pid = ServerPid(qm);
    // This check has to come before the kill: to kill(), 0 means the caller's whole process group
    // and -1 every process it may signal.
    ASSERT_GT(pid, 0);
    // SIGKILL cannot be caught, so the server gets no chance to finish a batch or close its files
    // in order.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // Signal 0 only asks whether the process still exists. The wait lasts at most 200 * 10 ms,
    // about two seconds, and then goes on without failing.
    for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Every message arrived once: the bodies of the queue are, for each
  // prefix, PREFIX-0 .. PREFIX-(each-1), and nothing else.
  void ExpectEachOnce(const std::string &qm, const std::string &q, const std::vector<std::string> &prefixes,
                      int each) {
    auto lines = Lines(Worker({"browse", qm, q}).Stdout);
    std::map<std::string, int> seen;
    for (const std::string &l : lines) ++seen[l];
    // The total catches bodies that belong to no prefix, but it is not enough alone: one message
    // lost and another delivered twice still add up, so each body is also counted below.
    EXPECT_EQ(lines.size(), prefixes.size() * static_cast<size_t>(each));
    int lost = 0, twice = 0;
    for (const std::string &p : prefixes) {
      for (int i = 0; i < each; ++i) {
        // Looking up a body that never arrived adds it to the map with a count of 0, which is then
        // counted as lost.
        int n = seen[p + "-" + std::to_string(i)];
        lost += n == 0;
        twice += n > 1;
      }
    }
    EXPECT_EQ(lost, 0) << "messages lost";
    EXPECT_EQ(twice, 0) << "messages delivered twice";
  }
  // Used by both QMA's channel definition and every start of QMB; -1 until SetUp has found a port.
  int Port = -1;
};

TEST_F(QmgrChannels, MessagesCrossWithTheirDescriptorAndTheChannelShowsItsWork) {
  TwoQueueManagers();
  ASSERT_EQ(Qm({"mqsc", "QMA", "START CHANNEL(QMA.TO.QMB)"}).Stdout, "Channel QMA.TO.QMB started.\n");
  auto put = Pelk({"-mQMA", "-oRTARGET", "-ap", "-vQ"}, "first\nsecond\n");
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  // The put ended when both messages, one for each input line, were on QMA's transmission queue,
  // so their arrival at QMB has to be waited for.
  ASSERT_TRUE(WaitFor("QMB", "DISPLAY QSTATUS(TARGET)", {"CURDEPTH(2)"}));
  auto got = Pelk({"-mQMB", "-iTARGET", "-dd2", "-df", "-vQ"});
  EXPECT_NE(got.Stdout.find("first"), std::string::npos) << got.Stdout;
  EXPECT_NE(got.Stdout.find("Format       :'MQSTR   ' (String)"), std::string::npos) << got.Stdout;
  EXPECT_NE(got.Stdout.find("Persistence  :1 (Persistent)"), std::string::npos) << got.Stdout;
  // Replies and reports find their way back to where it was put.
  EXPECT_NE(got.Stdout.find("ReplyToQMgr  :'QMA "), std::string::npos) << got.Stdout;
  EXPECT_TRUE(WaitFor("QMA", "DISPLAY CHSTATUS(QMA.TO.QMB)", {"STATUS(RUNNING)", "MSGS(2)", "RQMNAME(QMB)"}))
      << Mqsc("QMA", "DISPLAY CHSTATUS(QMA.TO.QMB)");
  EXPECT_NE(Mqsc("QMB", "DISPLAY CHSTATUS(*)").find("CHLTYPE(RCVR)"), std::string::npos);
  EXPECT_NE(Mqsc("QMA", "DISPLAY QSTATUS(QMB)").find("CURDEPTH(0)"), std::string::npos);
  EXPECT_EQ(Qm({"mqsc", "QMA", "STOP CHANNEL(QMA.TO.QMB)"}).Stdout, "Channel QMA.TO.QMB stopped.\n");
  EXPECT_TRUE(WaitFor("QMA", "DISPLAY CHSTATUS(QMA.TO.QMB)", {"STATUS(STOPPED)"}));
}

TEST_F(QmgrChannels, UndeliverableMessageIsDeadLetteredAndPutBackWhole) {
  TwoQueueManagers();
  ASSERT_EQ(Qm({"mqsc", "QMA", "START CHANNEL(QMA.TO.QMB)"}).ExitStatus, 0);
  ASSERT_EQ(Pelk({"-mQMA", "-oRNONE", "-ap", "-vQ"}, "return to sender\n").ExitStatus, 0);
  ASSERT_TRUE(WaitFor("QMB", "DISPLAY QSTATUS(DLQ)", {"CURDEPTH(1)"}));
  auto dead = Pelk({"-mQMB", "-iDLQ", "-dfl3", "-vQ"});
  for (const char *line : {"Reason       :2085 (Unknown object name)\n",
                           "Dest. Queue  :'NO.SUCH.QUEUE                                   '\n",
                           "Dest. QMgr   :'QMB                                             '\n",
                           "Format       :'MQSTR   ' (String)\n", "PutApplName  :'QMA.TO.QMB                  '\n",
                           "return to sender\n"}) {
    EXPECT_NE(dead.Stdout.find(line), std::string::npos) << line << dead.Stdout;
  }
  // The channel goes on: a dead letter is delivered as far as it goes.
  EXPECT_NE(Mqsc("QMA", "DISPLAY CHSTATUS(QMA.TO.QMB)").find("STATUS(RUNNING)"), std::string::npos);
  std::string original = Pelk({"-mQMB", "-iDLQ", "-dd2", "-vQ"}).Stdout;
  // -I takes the message off the dead-letter queue, -dU:MQDEAD removes the header in front of its
  // data, and -o puts the rest on PUTBACK.
  auto back = Pelk({"-mQMB", "-IDLQ", "-dU:MQDEAD", "-oPUTBACK", "-vQ"});
  ASSERT_EQ(back.ExitStatus, 0) << back.Stderr;
  auto again = Pelk({"-mQMB", "-iPUTBACK", "-dd2", "-df", "-vQ"});
  // "return to sender" is exactly 16 bytes, so nothing of the dead-letter header is left. Format
  // and persistence have to be those of the first put.
  EXPECT_NE(again.Stdout.find("[   16 bytes] Message Content\nreturn to sender\n"), std::string::npos) << again.Stdout;
  EXPECT_NE(again.Stdout.find("Format       :'MQSTR   ' (String)"), std::string::npos) << again.Stdout;
  EXPECT_NE(again.Stdout.find("Persistence  :1 (Persistent)"), std::string::npos) << again.Stdout;
  EXPECT_NE(Mqsc("QMB", "DISPLAY QSTATUS(DLQ)").find("CURDEPTH(0)"), std::string::npos);
}

TEST_F(QmgrChannels, EachRefusalOfTheDestinationIsDeadLetteredWithItsReason) {
  // Each queue refuses for a reason of its own: no room for even one message, puts disabled, and a
  // limit of 4 bytes that the 7 characters of "refused" exceed.
  TwoQueueManagers("DEFINE QLOCAL(FULLQ) MAXDEPTH(0)\nDEFINE QLOCAL(INHIBQ) PUT(DISABLED)\n"
                   "DEFINE QLOCAL(SMALLQ) MAXMSGL(4)\nDEFINE QLOCAL(REPORTQ)\n");
  ASSERT_EQ(Qm({"mqsc", "QMA"},
               "DEFINE QREMOTE(RFULL) RNAME(FULLQ) RQMNAME(QMB) XMITQ(QMB)\n"
               "DEFINE QREMOTE(RINHIB) RNAME(INHIBQ) RQMNAME(QMB) XMITQ(QMB)\n"
               "DEFINE QREMOTE(RSMALL) RNAME(SMALLQ) RQMNAME(QMB) XMITQ(QMB)\n")
                .ExitStatus,
            0);
  ASSERT_EQ(Qm({"mqsc", "QMA", "START CHANNEL(QMA.TO.QMB)"}).ExitStatus, 0);
  // Queue is the remote definition on QMA that the message is put to, not the queue on QMB that
  // refuses it.
  struct Case {
    const char *Queue;
    const char *Reason;  // in the MQDLH on QMB's dead-letter queue
  } cases[] = {
      {"RFULL", "Reason       :2053 (Queue full)\n"},
      {"RINHIB", "Reason       :2051 (Put inhibited)\n"},
      {"RSMALL", "Reason       :2030 (Message too big for queue)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Queue);
    ASSERT_EQ(Pelk({"-mQMA", std::string("-o") + c.Queue, "-ap", "-vQ"}, "refused\n").ExitStatus, 0);
    ASSERT_TRUE(WaitFor("QMB", "DISPLAY QSTATUS(DLQ)", {"CURDEPTH(1)"}));
    // Getting with -I empties the dead-letter queue for the next case. If the letter stayed, the
    // wait for CURDEPTH(1) would be met at once by the old one.
    auto dead = Pelk({"-mQMB", "-IDLQ", "-dfl3", "-vQ"});
    EXPECT_NE(dead.Stdout.find(c.Reason), std::string::npos) << dead.Stdout;
  }
  // Asked to be discarded, a message that cannot arrive is dropped; asked
  // for an exception report, its sender hears why.
  ASSERT_EQ(Pelk({"-mQMA", "-oRNONE", "-ap", "-ndisc,e", "-rQMB/REPORTQ", "-vQ"}, "drop me\n").ExitStatus, 0);
  ASSERT_TRUE(WaitFor("QMB", "DISPLAY QSTATUS(REPORTQ)", {"CURDEPTH(1)"}));
  auto report = Pelk({"-mQMB", "-iREPORTQ", "-dd2", "-vQ"});
  EXPECT_NE(report.Stdout.find("Message Type :4 (Report)"), std::string::npos) << report.Stdout;
  EXPECT_NE(report.Stdout.find("Feedback     :2085"), std::string::npos) << report.Stdout;
  // Checked only after the report has arrived, when the message has been dealt with; the loop
  // above left this queue empty.
  EXPECT_NE(Mqsc("QMB", "DISPLAY QSTATUS(DLQ)").find("CURDEPTH(0)"), std::string::npos);
  EXPECT_NE(Mqsc("QMA", "DISPLAY CHSTATUS(QMA.TO.QMB)").find("STATUS(RUNNING)"), std::string::npos);
}

TEST_F(QmgrChannels, WithoutADeadLetterQueueTheChannelStopsAndKeepsTheMessage) {
  TwoQueueManagers("ALTER QMGR DEADQ(' ')\n");
  ASSERT_EQ(Qm({"mqsc", "QMA", "START CHANNEL(QMA.TO.QMB)"}).ExitStatus, 0);
  ASSERT_EQ(Pelk({"-mQMA", "-oRNONE", "-ap", "-vQ"}, "nowhere to go\n").ExitStatus, 0);
  ASSERT_TRUE(WaitFor("QMA", "DISPLAY CHSTATUS(QMA.TO.QMB)", {"STATUS(STOPPED)"}));
  // The first 2085 is for NO.SUCH.QUEUE and the second for the dead-letter queue, whose name is
  // blank here.
  EXPECT_NE(Log("QMB").find("could not be put (reason 2085) nor put on the dead-letter queue (reason 2085)"),
            std::string::npos)
      << Log("QMB");
  EXPECT_NE(Log("QMA").find("Channel QMA.TO.QMB stopped: the partner could not take batch"), std::string::npos)
      << Log("QMA");
  // The message waits on the transmission queue for the channel to start again.
  EXPECT_TRUE(WaitFor("QMA", "DISPLAY QSTATUS(QMB)", {"CURDEPTH(1)", "UNCOM(NO)"}));
  // -i browses, so the message stays where it is, and -dU:MQXMIT removes the transmission header
  // from what is shown.
  auto kept = Pelk({"-mQMA", "-iQMB", "-dU:MQXMIT", "-vQ"});
  EXPECT_NE(kept.Stdout.find("nowhere to go"), std::string::npos) << kept.Stdout;
}

TEST_F(QmgrChannels, KillingEitherServerMidTransferLosesAndDuplicatesNothing) {
  constexpr int kEach = 750;  // messages put before each kill
  TwoQueueManagers();
  // The fixed seed repeats the same delays on each run with the same standard library, though the
  // moment a kill hits within a transfer still varies.
  std::mt19937 rng(20261225);
  std::uniform_int_distribution<int> delay(20, 400);
  std::vector<std::string> prefixes;
  for (const char *victim : {"QMA", "QMB", "QMA", "QMB"}) {
    SCOPED_TRACE(victim);
    // The size is read before the new element is added, so the rounds are named round0 to round3
    // and their bodies never coincide.
    prefixes.push_back("round" + std::to_string(prefixes.size()));
    auto put = Worker({"put", "QMA", "RTARGET", std::to_string(kEach), prefixes.back(), "100"});
    ASSERT_EQ(put.ExitStatus, 0) << put.Stdout << put.Stderr;
    // Running already (it went on after the last kill) or started now.
    Qm({"mqsc", "QMA", "START CHANNEL(QMA.TO.QMB)"});
    ASSERT_TRUE(WaitFor("QMA", "DISPLAY CHSTATUS(QMA.TO.QMB)", {"STATUS(RUNNING)"}));
    // The varying pause, 20 to 400 ms, lets the kills fall at different points of the transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(rng)));
    KillServer(victim);
    // Only QMB needs its port again; QMA makes the connection and is started without one.
    if (std::string(victim) == "QMA") ASSERT_EQ(Qm({"start", "QMA"}).ExitStatus, 0);
    else StartReceiverSide();
    // A restarted sender waits for its START; one whose partner died tries
    // again by itself, and this START finds it running.
    Qm({"mqsc", "QMA", "START CHANNEL(QMA.TO.QMB)"});
  }
  // Depth 0 alone could hide a batch that was sent but not yet confirmed, so UNCOM(NO) is required
  // as well. The limit is 90 seconds because the channel may first have to retry and send messages
  // again.
  ASSERT_TRUE(WaitFor("QMA", "DISPLAY QSTATUS(QMB)", {"CURDEPTH(0)", "UNCOM(NO)"}, 90))
      << Mqsc("QMA", "DISPLAY CHSTATUS(*)") << Log("QMA");
  // Waits until QMB has committed what it received, so that the browse that follows finds every
  // message: 4 rounds of 750, 3000 in all.
  ASSERT_TRUE(WaitFor("QMB", "DISPLAY QSTATUS(TARGET)", {"UNCOM(NO)"}));
  ExpectEachOnce("QMB", "TARGET", prefixes, kEach);
}

}  // namespace
}  // namespace qme2e
