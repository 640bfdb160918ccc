// The queue manager over TCP: a server started with a loopback port, and a
// client that speaks the wire protocol itself, so each test sees exactly
// what the server answers: the channel named in the initial data decides
// whether the connection is taken, and with which limits.
#include "qmgr_e2e.h"

#include "wire/channel.h"
#include "wire/wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qme2e {
namespace {

using namespace pelkqm::wire;

// The span only borrows the string's storage, so the string must outlive any Reader built on it.
// Start and Call keep the body in the same scope for that reason.
std::span<const unsigned char> Bytes(const std::string &s) {
  return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// A port nobody listens on now, chosen by the system.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0 from the value-initialisation, which asks bind for any free port; getsockname
  // then reads back the one that was chosen.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  // The port has to be released before a server or listener can bind it. The socket was never
  // connected, so closing it leaves nothing in TIME_WAIT.
  close(fd);
  return port;
}

// Connects to a loopback port and gives the descriptor, or -1 when the connect fails. Tests also
// use it as a probe: a negative result means that nobody is listening there.
int Dial(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What the server answered to our initial data.
struct Hello {
  bool Accepted = false;     // an ID without ERROR came back
  uint32_t Status = 0;       // the STATUS_DATA code of a refusal
  bool Closed = false;       // the server closed without answering
  // The last initial data the server sent, in a rejected round too, so a test can read the limits
  // it settled on. It keeps its defaults when the server refused with status data or closed.
  InitialData Theirs;
};

// A client speaking the wire protocol over TCP, one conversation.
class WireClient {
 public:
  explicit WireClient(int port) : Ch_(Dial(port)) {}
  bool Dialled() const { return Ch_.Fd() >= 0; }
  Channel &Ch() { return Ch_; }

  // Negotiates for at most three rounds. An ID with the error flag is a counter-proposal: its
  // values are taken over and sent again, until one comes back without the flag. Status data or a
  // lost connection ends the negotiation at once.
  Hello Start(const std::string &channel, uint32_t maxMsg = 4194304, uint32_t hb = 300) {
    InitialData id;
    id.ChannelName = channel;
    id.QMgrName = "";
    id.MaxMsgSize = maxMsg;
    id.HeartbeatInterval = hb;
    id.ProductId = kClientProductId;
    Hello out;
    for (int round = 0; round < 3; ++round) {
      if (Ch_.Send(kInitialData, kConfirmRequest | kFirst | kLast, EncodeInitialData(id)) != IoResult::Ok) break;
      SegHeader h;
      std::string body;
      if (Ch_.Recv(h, body, 65536) != IoResult::Ok) {
        out.Closed = true;
        return out;
      }
      if (h.Type == kStatusData) {
        Reader r(Bytes(body), h.ByteOrder);
        // The first number of the status body is read only to get past it; the second one is the
        // code that tests compare.
        r.Long();
        out.Status = static_cast<uint32_t>(r.Long());
        return out;
      }
      Reader r(Bytes(body), h.ByteOrder);
      if (h.Type != kInitialData || !DecodeInitialData(r, out.Theirs)) return out;
      // Set from each ID received, before the next segment is sent or read, because both ends must
      // agree on whether segments are multiplexed.
      Ch_.Multiplexed = out.Theirs.ConvPerSocket > 0;
      if (!(h.Flags1 & kFlagError)) {
        out.Accepted = true;
        return out;
      }
      // The server's error bits mark the capabilities it objects to, and just those are cleared:
      // 0x27 with an error bit of 0x04 becomes 0x23. The cast is needed because ~ works on an int.
      id.CapFlags1 &= static_cast<uint8_t>(~out.Theirs.ECapFlags1);
      id.CapFlags2 &= static_cast<uint8_t>(~out.Theirs.ECapFlags2);
      id.CapFlags3 &= static_cast<uint8_t>(~out.Theirs.ECapFlags3);
      // The server's numbers replace ours whole. If it answers a proposal of 4194304 with 1000 and
      // the error flag, the next round proposes 1000.
      id.MaxMsgSize = out.Theirs.MaxMsgSize;
      id.HeartbeatInterval = out.Theirs.HeartbeatInterval;
      id.ConvPerSocket = out.Theirs.ConvPerSocket;
    }
    // Reached when a send failed or three rounds brought no agreement. Accepted and Closed are
    // then both false and Status is 0, so callers must test Accepted and not just the absence of a
    // status.
    return out;
  }

  // MQCONN after the user id flow; the reason of its reply, or -1 when the
  // connection went first.
  int32_t Connect(const std::string &qm, const std::string &user = "", const std::string &password = "") {
    // No reply is read for this flow; the next segment expected is the answer to the
    // authentication data or to MQCONN.
    if (Ch_.Send(kUserIdData, kFirst | kLast, EncodeUserId("tester")) != IoResult::Ok) return -1;
    // The user id and password travel in a flow of their own, which the server answers with status
    // data. Only the type of that answer is checked: a wrong password shows in the reason of the
    // MQCONN reply, which is what this method returns.
    if (!user.empty()) {
      ConAuth a;
      a.UserId = user;
      a.Password = password;
      SegHeader h;
      std::string body;
      if (Ch_.Send(kConAuthInfo, kFirst | kLast, EncodeConAuth(a)) != IoResult::Ok ||
          Ch_.Recv(h, body, 65536) != IoResult::Ok || h.Type != kStatusData) {
        return -1;
      }
    }
    ConnBody cb;
    cb.QMgrName = qm;
    cb.ApplName = "qmgr_tcp_test";
    cb.ProductId = kClientProductId;
    Writer w;
    PutApi(w, ApiHeader{});
    PutConn(w, cb, false);
    ApiHeader api;
    // MQRC_NONE is 0 and the other MQI reasons are positive, so -1 cannot be mistaken for an
    // answer of the server.
    return Call(kMqConn, w, api) ? api.Reason : -1;
  }

  // Gives -1 when no proper reply came, which is how a test notices that the server has ended the
  // connection.
  int32_t Disconnect() {
    Writer w;
    PutApi(w, ApiHeader{});
    ApiHeader api;
    return Call(kMqDisc, w, api) ? api.Reason : -1;
  }

  // One MQI flow and its reply's API header; false when the connection went.
  bool Call(uint8_t type, Writer &w, ApiHeader &api) {
    if (Ch_.Send(type, kFirst | kLast, w.Buf()) != IoResult::Ok) return false;
    for (;;) {
      SegHeader h;
      std::string body;
      if (Ch_.Recv(h, body, 1 << 24) != IoResult::Ok) return false;
      // A heartbeat can arrive ahead of the reply. It is answered here and the wait goes on.
      // Nothing else in this class answers heartbeats, so a client that makes no call leaves them
      // unread.
      if (h.Type == kHeartbeat) {
        Ch_.Send(kHeartbeat, kFirst | kLast, "");
        continue;
      }
      Reader r(Bytes(body), h.ByteOrder);
      // A reply carries the request's type with the reply bit added. Any other segment gives
      // false, just like a lost connection. The byte order comes from the segment's own header, so
      // it need not be ours.
      return h.Type == (type | kReplyBit) && GetApi(r, api);
    }
  }

 private:
  Channel Ch_;
};

// Gives each test a loopback port of its own and leaves it to the test when QM1 is created and
// started, so that definitions can be made, or the port occupied, beforehand.
class QmgrTcp : public QmgrE2E {
 protected:
  void SetUp() override {
    Port = FreePort();
    ASSERT_GT(Port, 0);
  }
  // The result is ignored on purpose: some tests never start QM1 or never create it, and then
  // there is nothing to stop.
  void TearDown() override { Qm({"stop", "QM1", "--immediate"}); }
  // Creates QM1 (with its developer channels) and starts it with the port.
  void StartQm1(const std::string &script = "") {
    // ASSERT_* returns from the function it stands in, so this helper must stay void. A failure
    // here marks the test as failed but does not by itself leave the test's body.
    ASSERT_EQ(Qm({"create", "QM1"}).ExitStatus, 0);
    // Run before the start with the port, so that the first client to dial in already finds its
    // channels defined.
    if (!script.empty()) {
      auto m = Qm({"mqsc", "QM1"}, script);
      ASSERT_EQ(m.ExitStatus, 0) << m.Stdout << m.Stderr;
    }
    auto s = Qm({"start", "QM1", "--port", std::to_string(Port)});
    ASSERT_EQ(s.ExitStatus, 0) << s.Stderr;
  }
  // Reads the whole file anew on each call, so repeated calls see what the server has written in
  // between.
  std::string Log() { return pelktest::ReadFile(Dir.Path() + "/QM1/server.log"); }
  // Waits (bounded) for the server's log to hold the text.
  bool LogHas(const std::string &text) {
    // The server is another process, and its log line may come later than the answer the client
    // saw. 200 tries 25 ms apart allow it about 5 seconds.
    for (int i = 0; i < 200; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  int Port = -1;
};

TEST_F(QmgrTcp, DeveloperChannelConnectsOverTheStartPort) {
  StartQm1();
  // The password is set while the server is already running, so the Connect below also needs the
  // server to take it up without a restart.
  ASSERT_EQ(Qm({"passwd", "QM1", "app"}, "s3cret.pw\n").ExitStatus, 0);
  WireClient c(Port);
  ASSERT_TRUE(c.Dialled());
  Hello h = c.Start("DEV.APP.SVRCONN");
  ASSERT_TRUE(h.Accepted) << "status " << h.Status;
  EXPECT_EQ(h.Theirs.QMgrName, "QM1");
  EXPECT_EQ(c.Connect("QM1", "app", "s3cret.pw"), MQRC_NONE);
  EXPECT_EQ(c.Disconnect(), MQRC_NONE);
}

TEST_F(QmgrTcp, ChannelsThatCannotServeAClientAreRefused) {
  StartQm1();
  struct Case {
    const char *Channel;
    uint32_t Status;  // STATUS_DATA code
    const char *Logged;
  } cases[] = {
      {"NO.SUCH.CHANNEL", kStatusNoChannel, "channel NO.SUCH.CHANNEL is not defined"},
      {"", kStatusNoChannel, "refused: it names no channel."},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.Channel);
    WireClient c(Port);
    ASSERT_TRUE(c.Dialled());
    // The refusal comes during the negotiation, before any MQCONN, so Start alone shows it. Each
    // case dials afresh because a refused connection is of no further use.
    Hello h = c.Start(k.Channel);
    EXPECT_FALSE(h.Accepted);
    EXPECT_EQ(h.Status, k.Status);
    EXPECT_TRUE(LogHas(k.Logged)) << Log();
  }
  // The listener goes on taking connections after refusals.
  WireClient ok(Port);
  EXPECT_TRUE(ok.Start("DEV.ADMIN.SVRCONN").Accepted);
}

TEST_F(QmgrTcp, ListenerIsOnLoopbackOnly) {
  StartQm1();
  // The address in the log line is the evidence: a listener on all interfaces would not report
  // 127.0.0.1.
  EXPECT_TRUE(LogHas("Listener SYSTEM.LISTENER.START started on 127.0.0.1 port " + std::to_string(Port) + "."))
      << Log();
}

TEST_F(QmgrTcp, PortInUseFailsTheStart) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  // The socket must really listen, and stay open until the start has returned, for the server to
  // find the port taken.
  ASSERT_EQ(listen(fd, 1), 0);
  ASSERT_EQ(Qm({"create", "QM1"}).ExitStatus, 0);
  auto s = Qm({"start", "QM1", "--port", std::to_string(Port)});
  close(fd);
  EXPECT_NE(s.ExitStatus, 0);
  EXPECT_NE(Log().find("could not start its listener: cannot listen on 127.0.0.1 port " + std::to_string(Port)),
            std::string::npos)
      << Log();
  // 70000 is above the highest port, 65535, so the option itself is refused with exit status 20
  // and the queue manager's listener plays no part.
  auto bad = Qm({"start", "QM1", "--port", "70000"});
  EXPECT_EQ(bad.ExitStatus, 20);
  EXPECT_EQ(bad.Stderr, "pelkqm: --port needs a port number from 0 to 65535.\n");
}

// Runs MQSC on the running QM1 and returns what it wrote, both streams.
#define MQSC(cmd) Qm({"mqsc", "QM1", cmd})

TEST_F(QmgrTcp, DefinedListenerStartsStopsAndShowsItsStatus) {
  // A second port, apart from the one given to the start, so that a connection to it can only have
  // come through listener L1.
  int port2 = FreePort();
  StartQm1("DEFINE LISTENER(L1) TRPTYPE(TCP) PORT(" + std::to_string(port2) + ") IPADDR(127.0.0.1) DESCR('test')\n");
  EXPECT_LT(Dial(port2), 0) << "a listener with CONTROL(MANUAL) waits for START";
  auto st = MQSC("START LISTENER(L1)");
  ASSERT_EQ(st.ExitStatus, 0) << st.Stderr;
  EXPECT_EQ(st.Stdout, "Listener L1 started.\n");
  WireClient c(port2);
  ASSERT_TRUE(c.Dialled());
  EXPECT_TRUE(c.Start("DEV.APP.SVRCONN").Accepted);
  auto ls = MQSC("DISPLAY LSSTATUS(L1)");
  EXPECT_NE(ls.Stdout.find("LISTENER(L1)"), std::string::npos) << ls.Stdout;
  EXPECT_NE(ls.Stdout.find("PORT(" + std::to_string(port2) + ")"), std::string::npos) << ls.Stdout;
  EXPECT_NE(ls.Stdout.find("DESCR(test)"), std::string::npos) << ls.Stdout;
  auto again = MQSC("START LISTENER(L1)");
  EXPECT_EQ(again.ExitStatus, 10);
  EXPECT_EQ(again.Stderr, "pelkqm: Listener L1 is already running.\n");
  // The listener is still running here, as the refused second START left it. DELETE must therefore
  // refuse, and the STOP that follows must still find L1.
  auto del = MQSC("DELETE LISTENER(L1)");
  EXPECT_EQ(del.Stderr, "pelkqm: Listener L1 is running; stop it first.\n");
  EXPECT_EQ(MQSC("STOP LISTENER(L1)").Stdout, "Listener L1 stopped.\n");
  EXPECT_LT(Dial(port2), 0);
  auto none = MQSC("DISPLAY LSSTATUS(L1)");
  EXPECT_EQ(none.Stderr, "pelkqm: No status found for listener L1.\n");
  // A port another program listens on: the start fails and says why.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // our own connection's port is still in TIME_WAIT
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port2));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  // The listening socket above has to stay open until this command has answered; closed any
  // earlier, the port would be free and the start would succeed.
  auto busy = MQSC("START LISTENER(L1)");
  close(fd);
  EXPECT_EQ(busy.ExitStatus, 10);
  EXPECT_NE(busy.Stderr.find("pelkqm: Listener L1 did not start: cannot listen on 127.0.0.1 port " +
                             std::to_string(port2) + ": Address already in use"),
            std::string::npos)
      << busy.Stderr;
}

TEST_F(QmgrTcp, ChannelLimitsAreNegotiatedAndShownInItsStatus) {
  StartQm1("DEFINE CHANNEL(APP.SMALL) CHLTYPE(SVRCONN) MAXMSGL(1000) HBINT(30) MCAUSER('appuser')\n");
  WireClient c(Port);
  // Each end wins one limit: against the channel's 1000 bytes and 30 seconds the client proposes
  // 4194304 and 60, which must give 1000 and 60.
  Hello h = c.Start("APP.SMALL", 4194304, 60);
  ASSERT_TRUE(h.Accepted);
  EXPECT_EQ(h.Theirs.MaxMsgSize, 1000u);          // the lower of the two ends
  EXPECT_EQ(h.Theirs.HeartbeatInterval, 60u);     // the larger, neither being 0
  ASSERT_EQ(c.Connect("QM1"), MQRC_NONE);
  // The status lists running instances, so it has to be asked for while the client is still
  // connected.
  auto cs = MQSC("DISPLAY CHSTATUS(APP.*)");
  ASSERT_EQ(cs.ExitStatus, 0) << cs.Stderr;
  for (const char *item : {"CHANNEL(APP.SMALL)", "CHLTYPE(SVRCONN)", "CONNAME(127.0.0.1)", "STATUS(RUNNING)",
                           "MCAUSER(appuser)", "MAXMSGL(1000)", "HBINT(60)"}) {
    EXPECT_NE(cs.Stdout.find(item), std::string::npos) << item << "\n" << cs.Stdout;
  }
  // The connection acts as the channel's MCAUSER.
  auto conn = MQSC("DISPLAY CONN(*)");
  EXPECT_NE(conn.Stdout.find("USERID(appuser)"), std::string::npos) << conn.Stdout;
  // A client proposing no heartbeats gets none.
  WireClient quiet(Port);
  // Zero is the exception to taking the larger value: the larger of 0 and the channel's 30 would
  // be 30, yet the answer must be 0.
  EXPECT_EQ(quiet.Start("APP.SMALL", 500, 0).Theirs.HeartbeatInterval, 0u);
  EXPECT_EQ(c.Disconnect(), MQRC_NONE);
}

TEST_F(QmgrTcp, StopChannelEndsItsConnectionsAndRefusesNewOnesUntilStarted) {
  StartQm1();
  ASSERT_EQ(Qm({"passwd", "QM1", "app"}, "pw\n").ExitStatus, 0);
  WireClient c(Port);
  ASSERT_TRUE(c.Start("DEV.APP.SVRCONN").Accepted);
  ASSERT_EQ(c.Connect("QM1", "app", "pw"), MQRC_NONE);
  // The client has to be connected before this command: the test expects one instance to be ended
  // and the client's next call to fail.
  auto stop = MQSC("STOP CHANNEL(DEV.APP.SVRCONN)");
  ASSERT_EQ(stop.ExitStatus, 0) << stop.Stderr;
  EXPECT_EQ(stop.Stdout, "Channel DEV.APP.SVRCONN stopped.\n");
  EXPECT_EQ(c.Disconnect(), -1) << "the connection is gone";
  EXPECT_TRUE(LogHas("Channel DEV.APP.SVRCONN stopped by command; 1 instance(s) ended.")) << Log();
  WireClient refused(Port);
  EXPECT_EQ(refused.Start("DEV.APP.SVRCONN").Status, kStatusChannelUnavailable);
  // STOPPED is a state of the channel itself: it is shown although its one connection has ended
  // and the new one was refused.
  EXPECT_NE(MQSC("DISPLAY CHSTATUS(DEV.APP.SVRCONN)").Stdout.find("STATUS(STOPPED)"), std::string::npos);
  // The other channel is not affected.
  WireClient other(Port);
  EXPECT_TRUE(other.Start("DEV.ADMIN.SVRCONN").Accepted);
  EXPECT_EQ(MQSC("START CHANNEL(DEV.APP.SVRCONN)").Stdout, "Channel DEV.APP.SVRCONN started.\n");
  WireClient back(Port);
  EXPECT_TRUE(back.Start("DEV.APP.SVRCONN").Accepted);
  EXPECT_EQ(MQSC("STOP CHANNEL(NO.SUCH)").Stderr, "pelkqm: Channel NO.SUCH not found.\n");
  EXPECT_EQ(MQSC("STOP CHANNEL(DEV.ADMIN.SVRCONN) STATUS(INACTIVE)").ExitStatus, 0);
}

TEST_F(QmgrTcp, ChannelsOfOtherKindsOrAskingForTlsAreRefused) {
  StartQm1(
      "DEFINE CHANNEL(TO.QM2) CHLTYPE(SDR) CONNAME('localhost(1)') XMITQ(QM2)\n"
      "DEFINE CHANNEL(SECURE.SVRCONN) CHLTYPE(SVRCONN) SSLCIPH(ANY_TLS12_OR_HIGHER)\n");
  // Both channels exist, so these refusals must carry codes of their own and not the one for an
  // undefined channel. The client speaks plain TCP, which is why the channel with a cipher turns
  // it away.
  struct Case {
    const char *Channel;
    uint32_t Status;
    const char *Logged;
  } cases[] = {
      {"TO.QM2", kStatusChannelWrongType, "channel TO.QM2 is a SDR channel"},
      {"SECURE.SVRCONN", kStatusCipherSpec, "channel SECURE.SVRCONN requires TLS"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.Channel);
    WireClient c(Port);
    EXPECT_EQ(c.Start(k.Channel).Status, k.Status);
    EXPECT_TRUE(LogHas(k.Logged)) << Log();
  }
}

TEST_F(QmgrTcp, ChannelDefinitionsAreCheckedKeptAndShown) {
  // This test works on QM2 through commands alone, without a port. TearDown stops only QM1, so QM2
  // is stopped at the end of the test itself.
  ASSERT_EQ(Qm({"create", "QM2"}).ExitStatus, 0);
  auto qm = [&](const std::string &cmd) { return Qm({"mqsc", "QM2", cmd}); };
  // Each command breaks one rule, several of them just past the limit: the long name has 21
  // characters where 20 are allowed, -1 lies one below the range of HBINT and 65536 one above that
  // of PORT.
  struct Case {
    const char *Command;
    const char *Stderr;
  } refused[] = {
      {"DEFINE CHANNEL(A) MAXMSGL(5)", "pelkqm: DEFINE CHANNEL needs CHLTYPE.\n"},
      {"DEFINE CHANNEL(A) CHLTYPE(SVRCONN) HBINT(-1)", "pelkqm: Value '-1' of HBINT is not a number from 0 to 999999.\n"},
      {"DEFINE CHANNEL(A) CHLTYPE(SVRCONN) SSLCAUTH(MAYBE)", "pelkqm: Value 'MAYBE' of SSLCAUTH is not valid.\n"},
      {"DEFINE CHANNEL(A) CHLTYPE(SVRCONN) MCAUSER('a b')", "pelkqm: Value of MCAUSER is not valid.\n"},
      {"DEFINE CHANNEL(A23456789012345678901) CHLTYPE(SVRCONN)",
       "pelkqm: Name 'A23456789012345678901' is not a valid channel name.\n"},
      {"DEFINE LISTENER(L) TRPTYPE(TCP) IPADDR('my.host')", "pelkqm: Value of IPADDR is not valid.\n"},
      {"DEFINE LISTENER(L) PORT(65536)", "pelkqm: Value '65536' of PORT is not a number from 0 to 65535.\n"},
      {"ALTER CHANNEL(NONE) CHLTYPE(SVRCONN) HBINT(5)", "pelkqm: Channel NONE not found.\n"},
      {"DISPLAY CHANNEL(NONE*)", "pelkqm: Channel NONE* not found.\n"},
  };
  for (const Case &k : refused) {
    SCOPED_TRACE(k.Command);
    auto r = qm(k.Command);
    EXPECT_EQ(r.ExitStatus, 10);
    EXPECT_EQ(r.Stderr, k.Stderr);
  }
  // This also shows that none of the refused DEFINE commands above left a channel behind.
  EXPECT_EQ(qm("DISPLAY CHANNEL(*)").Stderr, "pelkqm: Channel * not found.\n") << "only QM1 has developer channels";
  EXPECT_EQ(qm("DEFINE CHANNEL(APP.CHL) CHLTYPE(SVRCONN) MCAUSER('app') SHARECNV(0)").Stdout, "Channel APP.CHL created.\n");
  EXPECT_EQ(qm("ALTER CHANNEL(APP.CHL) CHLTYPE(SVRCONN) HBINT(20)").Stdout, "Channel APP.CHL changed.\n");
  // ALTER has to name the type the channel already has; it cannot turn one kind into another.
  EXPECT_EQ(qm("ALTER CHANNEL(APP.CHL) CHLTYPE(SDR) HBINT(20)").Stderr, "pelkqm: Channel APP.CHL is a SVRCONN channel.\n");
  EXPECT_EQ(qm("DEFINE CHANNEL(APP.CHL) CHLTYPE(SVRCONN)").Stderr, "pelkqm: Channel APP.CHL already exists.\n");
  // Kept, and read by a server started afresh.
  Qm({"stop", "QM2"});
  ASSERT_EQ(Qm({"start", "QM2"}).ExitStatus, 0);
  auto d = qm("DISPLAY CHANNEL(APP.CHL)");
  // MCAUSER and SHARECNV come from the DEFINE and HBINT from the later ALTER, so both commands
  // must have been stored. MAXMSGL was never given and shows its default.
  for (const char *item : {"CHLTYPE(SVRCONN)", "MCAUSER(app)", "HBINT(20)", "SHARECNV(0)", "MAXMSGL(4194304)"}) {
    EXPECT_NE(d.Stdout.find(item), std::string::npos) << item << "\n" << d.Stdout;
  }
  EXPECT_EQ(qm("DEFINE CHANNEL(APP.CHL) CHLTYPE(SVRCONN) REPLACE").Stdout, "Channel APP.CHL replaced.\n");
  // REPLACE begins again from the defaults and does not merge with the old definition: HBINT goes
  // from the altered 20 back to 300.
  EXPECT_NE(qm("DISPLAY CHANNEL(APP.CHL) HBINT").Stdout.find("HBINT(300)"), std::string::npos);
  EXPECT_EQ(qm("DELETE CHANNEL(APP.CHL)").Stdout, "Channel APP.CHL deleted.\n");
  EXPECT_EQ(qm("DISPLAY CHANNEL(APP.CHL)").Stderr, "pelkqm: Channel APP.CHL not found.\n");
  Qm({"stop", "QM2", "--immediate"});
}

TEST_F(QmgrTcp, PasswordsAreCheckedAndNeverStoredOrLogged) {
  StartQm1();
  auto set = Qm({"passwd", "QM1", "app"}, "Correct-Horse-42\n");
  ASSERT_EQ(set.ExitStatus, 0) << set.Stderr;
  EXPECT_EQ(set.Stdout, "Password of user app set for queue manager QM1.\n");
  std::string file = Dir.Path() + "/QM1/passwords";
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask leaves only the permission bits, without the file type: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string stored = pelktest::ReadFile(file);
  EXPECT_EQ(stored.find("Correct-Horse-42"), std::string::npos);
  // rfind from position 0 is a test for a prefix. The line holds the user id, a colon and a crypt
  // hash, whose $y$ marks yescrypt.
  EXPECT_EQ(stored.rfind("app:$y$", 0), 0u) << stored;
  struct Case {
    const char *User;
    const char *Password;
    int32_t Reason;
    const char *Logged;  // in the server's log when refused
  } cases[] = {
      {"app", "Correct-Horse-42", MQRC_NONE, nullptr},
      {"app", "correct-horse-42", MQRC_NOT_AUTHORIZED, "user id app failed authentication: wrong password"},
      {"app", "Correct-Horse-4", MQRC_NOT_AUTHORIZED, "user id app failed authentication: wrong password"},
      {"nobody", "Correct-Horse-42", MQRC_NOT_AUTHORIZED, "user id nobody failed authentication: no password is set"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.User) + "/" + k.Password);
    WireClient c(Port);
    ASSERT_TRUE(c.Start("DEV.APP.SVRCONN").Accepted);
    EXPECT_EQ(c.Connect("QM1", k.User, k.Password), k.Reason);
    if (k.Logged) {
      EXPECT_TRUE(LogHas(k.Logged)) << Log();
    }
  }
  // The connection that authenticated acts as its user.
  WireClient ok(Port);
  ASSERT_TRUE(ok.Start("DEV.APP.SVRCONN").Accepted);
  ASSERT_EQ(ok.Connect("QM1", "app", "Correct-Horse-42"), MQRC_NONE);
  EXPECT_NE(MQSC("DISPLAY CONN(*)").Stdout.find("USERID(app)"), std::string::npos);
  // Changing the password takes effect at once; the old one no longer works.
  ASSERT_EQ(Qm({"passwd", "QM1", "app"}, "second\n").ExitStatus, 0);
  WireClient old(Port);
  ASSERT_TRUE(old.Start("DEV.APP.SVRCONN").Accepted);
  EXPECT_EQ(old.Connect("QM1", "app", "Correct-Horse-42"), MQRC_NOT_AUTHORIZED);
  // Read after all the attempts, so that it covers the failed ones as well, where a password would
  // most easily slip into a message.
  std::string log = Log();
  for (const char *secret : {"Correct-Horse", "correct-horse", "second"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

TEST_F(QmgrTcp, CheckClientDecidesWhetherAConnectionWithoutPasswordIsTaken) {
  StartQm1("DEFINE CHANNEL(AS.APPUSER) CHLTYPE(SVRCONN) MCAUSER('appuser')\n");
  struct Case {
    const char *CheckClient;
    const char *Channel;
    int32_t Reason;
  } cases[] = {
      {"REQDADM", "DEV.APP.SVRCONN", MQRC_NOT_AUTHORIZED},  // it would act as the owner
      {"REQDADM", "AS.APPUSER", MQRC_NONE},
      {"REQUIRED", "AS.APPUSER", MQRC_NOT_AUTHORIZED},
      {"OPTIONAL", "DEV.APP.SVRCONN", MQRC_NONE},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.CheckClient) + " " + k.Channel);
    auto alter = MQSC(std::string("ALTER AUTHINFO(SYSTEM.DEFAULT.AUTHINFO.IDPWOS) AUTHTYPE(IDPWOS) CHCKCLNT(") +
                      k.CheckClient + ")");
    ASSERT_EQ(alter.ExitStatus, 0) << alter.Stderr;
    WireClient c(Port);
    ASSERT_TRUE(c.Start(k.Channel).Accepted);
    EXPECT_EQ(c.Connect("QM1"), k.Reason);
  }
  EXPECT_TRUE(LogHas("refused: no user id and password given (CHCKCLNT REQUIRED).")) << Log();
  auto shown = MQSC("DISPLAY AUTHINFO(*)");
  EXPECT_NE(shown.Stdout.find("CHCKCLNT(OPTIONAL)"), std::string::npos) << shown.Stdout;
  EXPECT_EQ(MQSC("ALTER AUTHINFO(SYSTEM.DEFAULT.AUTHINFO.IDPWOS) CHCKCLNT(NONE)").Stderr,
            "pelkqm: Value 'NONE' of CHCKCLNT is not valid.\n");
}

TEST_F(QmgrTcp, PasswdRefusesWhatItCannotStore) {
  ASSERT_EQ(Qm({"create", "QM1"}).ExitStatus, 0);
  struct Case {
    std::vector<std::string> Args;
    const char *Stdin;
    int Status;
    const char *Stderr;
  } cases[] = {
      {{"passwd", "QMX", "app"}, "pw\n", 20, "pelkqm: Queue manager QMX does not exist.\n"},
      {{"passwd", "QM1", "a:b"}, "pw\n", 20, "pelkqm: 'a:b' is not a user id a password can be set for.\n"},
      {{"passwd", "QM1", "app"}, "\n", 10, "pelkqm: No password was given; nothing was changed.\n"},
      {{"passwd", "QM1", "app"}, "", 10, "pelkqm: No password was given; nothing was changed.\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.Args[2]);
    auto r = Qm(k.Args, k.Stdin);
    EXPECT_EQ(r.ExitStatus, k.Status);
    EXPECT_EQ(r.Stderr, k.Stderr);
  }
  // access gives 0 for a file that exists, so any other result means that not even an empty
  // password file was created.
  EXPECT_NE(access((Dir.Path() + "/QM1/passwords").c_str(), F_OK), 0) << "nothing was written";
}

TEST_F(QmgrTcp, AnIdleClientThatStopsAnsweringHeartbeatsIsDropped) {
  StartQm1("DEFINE CHANNEL(HB.FAST) CHLTYPE(SVRCONN) HBINT(2) MCAUSER('appuser')\n");
  WireClient answering(Port), silent(Port);
  // The client proposes 1 second and the channel has 2. The larger is used, which gives the 2 s in
  // the log text awaited below.
  ASSERT_EQ(answering.Start("HB.FAST", 4194304, 1).Theirs.HeartbeatInterval, 2u);
  ASSERT_TRUE(silent.Start("HB.FAST", 4194304, 1).Accepted);
  ASSERT_EQ(answering.Connect("QM1"), MQRC_NONE);
  ASSERT_EQ(silent.Connect("QM1"), MQRC_NONE);
  // The answering client takes each heartbeat request and answers it; the
  // silent one reads nothing.
  int answered = 0;
  bool dropped = false;
  // One loop serves the answering client and watches the log for the end of the silent one. The
  // two must go together: if the answering client were left alone during the wait, it would be
  // dropped as well.
  for (int i = 0; i < 300 && !dropped; ++i) {
    if (answering.Ch().WaitReadable(100)) {
      SegHeader h;
      std::string body;
      ASSERT_EQ(answering.Ch().Recv(h, body, 65536), IoResult::Ok);
      ASSERT_EQ(h.Type, kHeartbeat);
      // The server's heartbeat asks for confirmation. The answer below goes without that flag,
      // since it is itself the confirmation.
      EXPECT_TRUE(h.Flags1 & kConfirmRequest);
      answering.Ch().Send(kHeartbeat, kFirst | kLast, "");
      ++answered;
    }
    dropped = Log().find("did not answer a heartbeat within 2 s; it is ended.") != std::string::npos;
  }
  EXPECT_TRUE(dropped) << Log();
  EXPECT_GE(answered, 1);
  // Nothing may be called on the silent client before this point, because Call would answer its
  // waiting heartbeats.
  auto cs = MQSC("DISPLAY CHSTATUS(HB.FAST)");
  size_t first = cs.Stdout.find("CHANNEL(HB.FAST)");
  ASSERT_NE(first, std::string::npos) << cs.Stdout;
  // Searching again from one past the first hit finds a second instance if there is one; npos
  // means that exactly one is listed.
  EXPECT_EQ(cs.Stdout.find("CHANNEL(HB.FAST)", first + 1), std::string::npos) << "only the answering one is left\n"
                                                                               << cs.Stdout;
  EXPECT_EQ(answering.Disconnect(), MQRC_NONE);
}

// Little-endian PCF as the hex text pelk -X reads.
struct PcfHex {
  std::string Text;
  // Writes the lowest byte first, whatever the byte order of the machine: 36 becomes "24000000"
  // and a space. The value is made unsigned so that shifting a negative number is well defined.
  void Long(int32_t v) {
    static const char *digits = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) {
      unsigned b = (static_cast<uint32_t>(v) >> (8 * i)) & 0xff;
      Text += digits[b >> 4];
      Text += digits[b & 15];
    }
    Text += ' ';
  }
  // Characters go out in their own order without padding, so "AS.*" becomes "41532E2A". The caller
  // must pass a length that is a multiple of four and count it in the structure's length.
  void Chars(const std::string &str) {
    static const char *digits = "0123456789ABCDEF";
    for (unsigned char ch : str) {
      Text += digits[ch >> 4];
      Text += digits[ch & 15];
    }
    Text += '\n';
  }
};

TEST_F(QmgrTcp, CommandServerAnswersInquireChannelStatusInPcf) {
  StartQm1("DEFINE QLOCAL(REPLY.Q)\nDEFINE CHANNEL(AS.APPUSER) CHLTYPE(SVRCONN) MCAUSER('appuser')\n");
  WireClient c(Port);
  ASSERT_TRUE(c.Start("AS.APPUSER").Accepted);
  ASSERT_EQ(c.Connect("QM1"), MQRC_NONE);
  PcfHex h;
  // The PCF header is nine numbers of four bytes, which is the 36 given as its length; its last
  // number says that one parameter follows.
  h.Long(MQCFT_COMMAND), h.Long(36), h.Long(1), h.Long(MQCMD_INQUIRE_CHANNEL_STATUS), h.Long(1), h.Long(MQCFC_LAST),
      h.Long(0), h.Long(0), h.Long(1);
  // Five numbers make 20 bytes and the name adds 4, hence the length 24. The string length 4 must
  // match the text. The pattern AS.* matches the channel on which the client above is connected.
  h.Long(MQCFT_STRING), h.Long(20 + 4), h.Long(MQCACH_CHANNEL_NAME), h.Long(0), h.Long(4), h.Chars("AS.*");
  std::string file = Dir.File("chstatus.hex");
  pelktest::WriteFile(file, h.Text);
  auto pelk = [&](const std::vector<std::string> &args) {
    std::vector<std::string> a = {"pelk"};
    a.insert(a.end(), args.begin(), args.end());
    pelktest::ProgramRun r;
    r.Args = a;
    r.Env = {{"PELK_QMGR_DIR", Dir.Path()}};
    // Settings inherited from the environment of whoever runs the tests could lead the program to
    // another queue manager or library.
    r.Unset = {"PELK_DEFAULT_QMGR", "MQ_CONNECT_TYPE", "MQM_DLL_PATH", "MQIC_DLL_PATH", "MQ_INSTALLATION_PATH"};
    return pelktest::RunProgram(r);
  };
  auto put = pelk({"-mQM1", "-oSYSTEM.ADMIN.COMMAND.QUEUE", "-X" + file, "-aj:MQADMIN", "-rREPLY.Q", "-vQ"});
  ASSERT_EQ(put.ExitStatus, 0) << put.Stdout << put.Stderr;
  auto got = pelk({"-mQM1", "-IREPLY.Q", "-df3", "-L1", "-w10", "-vQ"});
  ASSERT_EQ(got.ExitStatus, 0) << got.Stdout << got.Stderr;
  // 42 is the inquire channel status command, which the response repeats. The closing quotes are
  // left out so that anything after a value, such as blank padding, does not matter.
  for (const char *text : {"Command      :42", "'AS.APPUSER", "'127.0.0.1", "'appuser"}) {
    EXPECT_NE(got.Stdout.find(text), std::string::npos) << text << " in\n" << got.Stdout;
  }
  EXPECT_EQ(c.Disconnect(), MQRC_NONE);
}

TEST_F(QmgrTcp, StopChannelEndsAClientsWaitingGetWith2009) {
  StartQm1();
  ASSERT_EQ(Qm({"passwd", "QM1", "app"}, "pw-2009\n").ExitStatus, 0);
  pelktest::ProgramResult got;
  // RunProgram returns only when the program has ended, so the waiting get needs a thread of its
  // own. The thread writes the result, which may be read only after the join.
  std::thread getter([&] {
    pelktest::ProgramRun r;
    r.Args = {"pelk", "-mQM1", "-IDEV.QUEUE.1", "-w60", "-lmqic", "-uapp", "-Upw-2009", "-vQ"};
    // MQSERVER gives channel, transport and address, so the get travels over TCP although QM1's
    // directory is on the same machine.
    r.Env = {{"PELK_QMGR_DIR", Dir.Path()},
             {"PELK_QMGR_AUTOSTART", "0"},
             {"MQIC_DLL_PATH", Dir.Path() + "/no-ibm-client"},
             {"MQSERVER", "DEV.APP.SVRCONN/TCP/127.0.0.1(" + std::to_string(Port) + ")"}};
    // A client channel table or a preset connection type from the environment could otherwise take
    // the place of the channel given in MQSERVER.
    r.Unset = {"PELK_DEFAULT_QMGR", "MQCHLLIB", "MQCHLTAB", "MQ_CONNECT_TYPE"};
    r.TimeoutSeconds = 60;
    got = pelktest::RunProgram(r);
  });
  // The get waits once the queue is open for input over the channel.
  bool waiting = false;
  for (int i = 0; i < 400 && !waiting; ++i) {
    waiting = MQSC("DISPLAY QSTATUS(DEV.QUEUE.1)").Stdout.find("IPPROCS(1)") != std::string::npos;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // This must not be an ASSERT: returning before the join would destroy a joinable std::thread,
  // which terminates the whole test program.
  EXPECT_TRUE(waiting);
  auto stop = MQSC("STOP CHANNEL(DEV.APP.SVRCONN)");
  EXPECT_EQ(stop.ExitStatus, 0) << stop.Stderr;
  getter.join();
  // An exit status keeps only the low eight bits: 2009 less 7 times 256 is 217. The full reason is
  // therefore looked for in the error text as well.
  EXPECT_EQ(got.ExitStatus, 2009 & 255) << got.Stderr;
  EXPECT_NE(got.Stderr.find("2009"), std::string::npos) << got.Stderr;
}

}  // namespace
}  // namespace qme2e
