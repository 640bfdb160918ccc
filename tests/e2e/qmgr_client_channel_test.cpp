// Client connections of libpelkqm.so over TCP on loopback: pelk as an MQ
// client through its channel prompts, MQSERVER and a JSON channel table;
// connection name lists; a server that is killed or goes silent; many
// clients at once; a message of 100 MB; and tshark reading the traffic.
// The server listens on a port the kernel chose (pelkqm start --port); a
// relay in front of it (tcp_relay.h) lets a test see when a call is on its
// way and cut the line without closing it.
#include "qmgr_e2e.h"
#include "tcp_relay.h"
#include "tshark_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <thread>

namespace qme2e {
namespace {

constexpr unsigned char kMqGetSegment = 0x85;
constexpr const char *kPassword = "Client-Pw-7";

class ClientChannel : public QmgrE2E {
 protected:
  void TearDown() override { Qm({"stop", "QMC", "--immediate"}); }
  // A queue manager QMC with queues, user app's password, its listener on
  // a free port and the relay in front of it. hbint: the developer
  // channel's heartbeat interval (the clients propose it too); optional:
  // connections without a password are taken (for the test programs,
  // which connect without one).
  void StartQmgr(const std::string &hbint = "", bool optional = false) {
    // Only the default queue manager is made with the developer channel.
    std::string script = "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(REQ)\nDEFINE QLOCAL(REPLY)\n"
                         "DEFINE CHANNEL(DEV.APP.SVRCONN) CHLTYPE(SVRCONN)\n";
    if (!hbint.empty()) script += "ALTER CHANNEL(DEV.APP.SVRCONN) CHLTYPE(SVRCONN) HBINT(" + hbint + ")\n";
    if (optional) script += "ALTER AUTHINFO(SYSTEM.DEFAULT.AUTHINFO.IDPWOS) AUTHTYPE(IDPWOS) CHCKCLNT(OPTIONAL)\n";
    Setup("QMC", script);
    ASSERT_EQ(Qm({"passwd", "QMC", "app"}, std::string(kPassword) + "\n").ExitStatus, 0);
    Hbint = hbint;
    Port = pelktest::FreeLoopbackPort();
    StartServer();
    Relay = std::make_unique<TcpRelay>(Port);
    ASSERT_TRUE(Relay->Ok());
  }
  void StartServer() {
    auto r = Qm({"start", "QMC", "--port", std::to_string(Port)});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  }
  std::string Listener() const { return "127.0.0.1(" + std::to_string(Port) + ")"; }
  pid_t ServerPid() {
    std::smatch m;
    std::string status = Qm({"status", "QMC"}).Stdout;
    if (!std::regex_search(status, m, std::regex("PID\\(([0-9]+)\\)"))) return -1;
    return static_cast<pid_t>(std::stol(m[1]));
  }
  // The environment of a client program: this test's queue managers, no
  // IBM MQ client library even where one is installed, no autostart (a
  // client connection must not reach the server any other way).
  std::vector<std::pair<std::string, std::string>> ClientEnv(std::vector<std::pair<std::string, std::string>> more) {
    more.push_back({"PELK_QMGR_DIR", Dir.Path()});
    more.push_back({"PELK_QMGR_AUTOSTART", "0"});
    more.push_back({"MQIC_DLL_PATH", Dir.Path() + "/no-ibm-client"});
    if (!Hbint.empty()) more.push_back({"PELK_QMGR_HBINT", Hbint});
    return more;
  }
  pelktest::ProgramResult Client(const std::vector<std::string> &args, const std::string &input,
                                 std::vector<std::pair<std::string, std::string>> env, double timeout = 60) {
    pelktest::ProgramRun r;
    r.Args = args;
    r.Stdin = input;
    r.Env = ClientEnv(std::move(env));
    r.Unset = {"PELK_DEFAULT_QMGR", "MQSERVER", "MQCHLLIB", "MQCHLTAB", "MQ_CONNECT_TYPE", "MQACCESS_DEBUG"};
    r.TimeoutSeconds = timeout;
    return pelktest::RunProgram(r);
  }
  // pelk with user app and its password, and further arguments.
  static std::vector<std::string> Pelk(std::vector<std::string> args) {
    std::vector<std::string> all = {"pelk", "-mQMC", "-uapp", std::string("-U") + kPassword};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  // The answers to pelk's channel prompts: channel, type, transport,
  // connection name, no exits, no TLS.
  static std::string PromptAnswers(const std::string &connName) {
    return "DEV.APP.SVRCONN\n\n\n" + connName + "\nn\nn\n";
  }
  std::string Table(const std::string &qm, const std::vector<unsigned short> &ports) {
    std::string conns;
    for (unsigned short p : ports) {
      conns += std::string(conns.empty() ? "" : ", ") + "{\"host\": \"127.0.0.1\", \"port\": " + std::to_string(p) + "}";
    }
    std::string text = R"({"channel": [{"name": "DEV.APP.SVRCONN", "type": "clientConnection",
      "clientConnection": {"connection": [)" + conns + R"(], "queueManager": ")" + qm + R"("}}]})";
    pelktest::WriteFile(Dir.File("ccdt.json"), text);
    return Dir.File("ccdt.json");
  }

  std::string Hbint;
  int Port = -1;
  std::unique_ptr<TcpRelay> Relay;
};

TEST_F(ClientChannel, PelkConnectsThroughThePromptsMqserverAndAChannelTable) {
  StartQmgr();
  ASSERT_EQ(Client({"pelk", "-mQMC", "-oQ1", "-vQ"}, "one\ntwo\nthree\n", {}).ExitStatus, 0);

  // The channel prompts make a client connection; with no IBM MQ client the
  // embedded library stands in for it, as the load trace shows.
  auto prompts = Client(Pelk({"-iQ1", "-xc"}), PromptAnswers(Listener()), {{"MQACCESS_DEBUG", "1"}});
  EXPECT_EQ(prompts.ExitStatus, 0) << prompts.Stderr;
  EXPECT_NE(prompts.Stdout.find("Loading '" + Dir.Path() + "/no-ibm-client/libmqic_r.so'\nLoad failed RC(2)"),
            std::string::npos)
      << prompts.Stdout;
  std::string embedded = "Loading '" + pelktest::BinPath("libpelkqm.so") + "'\n";
  ASSERT_NE(prompts.Stdout.find(embedded), std::string::npos) << prompts.Stdout;
  EXPECT_EQ(prompts.Stdout.substr(prompts.Stdout.find(embedded) + embedded.size()), "one\ntwo\nthree\n");
  EXPECT_NE(prompts.Stderr.find("connected to 'QMC'"), std::string::npos) << prompts.Stderr;

  // MQSERVER, with the client library named by -l.
  auto server = Client(Pelk({"-iQ1", "-lmqic", "-vQ"}), "", {{"MQSERVER", "DEV.APP.SVRCONN/TCP/" + Relay->Address()}});
  EXPECT_EQ(server.Stdout, "one\ntwo\nthree\n") << server.Stderr;
  EXPECT_EQ(Relay->Accepted(), 1);

  // A JSON channel table, by MQCHLLIB and MQCHLTAB, chosen by the queue
  // manager's name.
  Table("QMC", {Relay->Port()});
  auto table = Client(Pelk({"-IQ1", "-lmqic", "-vQ"}), "", {{"MQCHLLIB", Dir.Path()}, {"MQCHLTAB", "ccdt.json"}});
  EXPECT_EQ(table.Stdout, "one\ntwo\nthree\n") << table.Stderr;
  EXPECT_EQ(Relay->Accepted(), 2);
  auto none = Client({"pelk", "-mQMOTHER", "-iQ1", "-lmqic", "-vQ"}, "",
                     {{"MQCHLLIB", Dir.Path()}, {"MQCHLTAB", "ccdt.json"}});
  EXPECT_EQ(none.ExitStatus, 2058 & 255) << none.Stderr;
  EXPECT_NE(none.Stderr.find("2058"), std::string::npos) << none.Stderr;
  EXPECT_EQ(Relay->Accepted(), 2);
}

TEST_F(ClientChannel, RefusalsReachTheApplicationWithTheirReasons) {
  StartQmgr();
  struct Case {
    const char *Title;
    std::vector<std::string> Args;
    std::string MqServer;
    int Reason;
  } cases[] = {
      {"wrong password", {"pelk", "-mQMC", "-oQ1", "-lmqic", "-uapp", "-UBad-Pw-51", "-vQ"},
       "DEV.APP.SVRCONN/TCP/" + Listener(), 2035},
      {"no password: the channel would act as the owner", {"pelk", "-mQMC", "-oQ1", "-lmqic", "-vQ"},
       "DEV.APP.SVRCONN/TCP/" + Listener(), 2035},
      {"a channel the queue manager does not have", Pelk({"-oQ1", "-lmqic", "-vQ"}), "NO.SUCH.CHL/TCP/" + Listener(),
       2540},
      {"a listener of another queue manager than the one named",
       {"pelk", "-mQMX", "-oQ1", "-lmqic", "-uapp", std::string("-U") + kPassword, "-vQ"},
       "DEV.APP.SVRCONN/TCP/" + Listener(), 2059},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Title);
    auto r = Client(c.Args, "x\n", {{"MQSERVER", c.MqServer}});
    EXPECT_EQ(r.ExitStatus, c.Reason & 255) << r.Stderr;
    EXPECT_NE(r.Stderr.find("MQCONNX on object 'QM"), std::string::npos) << r.Stderr;
    EXPECT_NE(r.Stderr.find("returned " + std::to_string(c.Reason)), std::string::npos) << r.Stderr;
  }
  // "*" before the name takes whichever queue manager answers.
  auto any = Client({"pelk", "-m*QMX", "-oQ1", "-lmqic", "-uapp", std::string("-U") + kPassword, "-vQ"}, "x\n",
                    {{"MQSERVER", "DEV.APP.SVRCONN/TCP/" + Listener()}});
  EXPECT_EQ(any.ExitStatus, 0) << any.Stderr;
  // The password was never written where the server logs.
  std::string log = pelktest::ReadFile(Dir.Path() + "/QMC/server.log");
  EXPECT_NE(log.find("wrong password"), std::string::npos) << log;
  EXPECT_EQ(log.find("Bad-Pw-51"), std::string::npos) << log;
}

TEST_F(ClientChannel, ConnectionNameListsAreTriedInOrder) {
  StartQmgr();
  std::string dead = "127.0.0.1(" + std::to_string(pelktest::FreeLoopbackPort()) + ")";
  auto put = Client(Pelk({"-oQ1", "-lmqic", "-vQ"}), "hello\n",
                    {{"MQSERVER", "DEV.APP.SVRCONN/TCP/" + dead + "," + Relay->Address()}});
  EXPECT_EQ(put.ExitStatus, 0) << put.Stderr;
  EXPECT_EQ(Relay->Accepted(), 1);
  auto got = Client({"pelk", "-mQMC", "-IQ1", "-vQ"}, "", {});
  EXPECT_EQ(got.Stdout, "hello\n");
  // Nothing reachable: host not available.
  auto nowhere = Client(Pelk({"-oQ1", "-lmqic", "-vQ"}), "x\n", {{"MQSERVER", "DEV.APP.SVRCONN/TCP/" + dead}});
  EXPECT_EQ(nowhere.ExitStatus, 2538 & 255);
  EXPECT_NE(nowhere.Stderr.find("returned 2538 Host not available"), std::string::npos) << nowhere.Stderr;
}

TEST_F(ClientChannel, KilledServerEndsAWaitingGetWith2009) {
  StartQmgr("2");
  pelktest::ProgramResult got;
  std::thread getter([&] { got = Client(Pelk({"-IQ1", "-w60", "-xc"}), PromptAnswers(Relay->Address()), {}); });
  ASSERT_TRUE(Relay->AwaitClientSegment(kMqGetSegment, 1, std::chrono::seconds(30)));
  pid_t server = ServerPid();
  ASSERT_GT(server, 0);
  auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(server, SIGKILL), 0);
  getter.join();
  double afterKill = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  EXPECT_EQ(got.ExitStatus, 2009 & 255) << got.Stderr;
  EXPECT_NE(got.Stderr.find("MQGET"), std::string::npos) << got.Stderr;
  EXPECT_NE(got.Stderr.find("2009"), std::string::npos) << got.Stderr;
  // Within the heartbeat interval (2 s): the closed socket says it at once.
  EXPECT_LT(afterKill, 2.0) << "the get ended " << afterKill << " s after the kill";
}

TEST_F(ClientChannel, SilentNetworkEndsAWaitingGetWithinTwoHeartbeats) {
  StartQmgr("1", true);
  pelktest::ProgramResult got;
  std::thread getter([&] {
    got = Client({"qmgr_worker", "get1", "QMC", "Q1", "60000"}, "",
                 {{"MQ_CONNECT_TYPE", "CLIENT"}, {"MQSERVER", "DEV.APP.SVRCONN/TCP/" + Relay->Address()}});
  });
  ASSERT_TRUE(Relay->AwaitClientSegment(kMqGetSegment, 1, std::chrono::seconds(30)));
  auto frozen = std::chrono::steady_clock::now();
  Relay->Freeze();  // the server's heartbeats no longer arrive, and the socket stays open
  getter.join();
  double silent = std::chrono::duration<double>(std::chrono::steady_clock::now() - frozen).count();
  EXPECT_EQ(got.Stdout.rfind("none 2009 elapsed=", 0), 0u) << got.Stdout << got.Stderr;
  // Two intervals of 1 s, and the server's tick: far from the get's 60 s.
  EXPECT_LT(silent, 5.0);
  EXPECT_GE(silent, 1.0);
}

TEST_F(ClientChannel, AnIdleClientAnswersTheServersHeartbeats) {
  StartQmgr("1", true);
  // Connected and idle for several intervals, then a get: the server, which
  // ends a client that leaves its heartbeats unanswered, has kept it.
  auto r = Client({"qmgr_worker", "idle", "QMC", "Q1", "3500"}, "",
                  {{"MQ_CONNECT_TYPE", "CLIENT"}, {"MQSERVER", "DEV.APP.SVRCONN/TCP/" + Relay->Address()}});
  EXPECT_EQ(r.Stdout, "idle 2 2033\n") << r.Stdout << r.Stderr;
  EXPECT_EQ(pelktest::ReadFile(Dir.Path() + "/QMC/server.log").find("did not answer a heartbeat"), std::string::npos);
}

TEST_F(ClientChannel, ReconnectsToTheRestartedServerWithEvents) {
  StartQmgr("1", true);
  std::string dead = "127.0.0.1(" + std::to_string(pelktest::FreeLoopbackPort()) + ")";
  std::string out = Dir.File("events.out"), ready = Dir.File("events.ready");
  // MQCNO_RECONNECT, an event handler and a get that waits; the list's first
  // address is dead, so every connection goes on to the next.
  pid_t pid = SpawnProgram("qmgr_async", {"events", "QMC", "Q1", "30000", ready}, Output{-1, out},
                           {"MQ_CONNECT_TYPE=CLIENT", "MQSERVER=DEV.APP.SVRCONN/TCP/" + dead + "," + Relay->Address(),
                            "PELK_QMGR_AUTOSTART=0", "PELK_QMGR_HBINT=1"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Relay->AwaitClientSegment(kMqGetSegment, 1, std::chrono::seconds(30)));
  pid_t server = ServerPid();
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGKILL), 0);
  // The server comes back; the get is sent again and the messages reach it.
  int before = Relay->SentByClients(kMqGetSegment);
  StartServer();
  ASSERT_TRUE(Relay->AwaitClientSegment(kMqGetSegment, before + 1, std::chrono::seconds(30)));
  ASSERT_EQ(Client({"qmgr_worker", "put", "QMC", "Q1", "2", "after"}, "", {}).ExitStatus, 0);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Lines(pelktest::ReadFile(out)), (std::vector<std::string>{
                                                "event 2544 state 1 stat 0 2 2009 'QMC'",
                                                "event 2545 state 0 stat 0 0 0 '   '", "get 0 after-0",
                                                "get 0 after-1", "disc 0"}));
  EXPECT_GE(Relay->Accepted(), 2);
}

TEST_F(ClientChannel, ReconnectsToTheNextAddressWhenTheFirstServerIsGone) {
  StartQmgr("1", true);
  // A second queue manager behind the list's second address.
  Setup("QMD", "DEFINE QLOCAL(Q1)\nDEFINE CHANNEL(DEV.APP.SVRCONN) CHLTYPE(SVRCONN) HBINT(1)\n"
               "ALTER AUTHINFO(SYSTEM.DEFAULT.AUTHINFO.IDPWOS) AUTHTYPE(IDPWOS) CHCKCLNT(OPTIONAL)\n");
  int second = pelktest::FreeLoopbackPort();
  ASSERT_EQ(Qm({"start", "QMD", "--port", std::to_string(second)}).ExitStatus, 0);
  std::string out = Dir.File("events.out"), ready = Dir.File("events.ready");
  // Any queue manager will do (MQCNO_RECONNECT, the name given with "*").
  pid_t pid = SpawnProgram("qmgr_async", {"events", "*QMC", "Q1", "30000", ready}, Output{-1, out},
                           {"MQ_CONNECT_TYPE=CLIENT",
                            "MQSERVER=DEV.APP.SVRCONN/TCP/" + Relay->Address() + ",127.0.0.1(" + std::to_string(second) + ")",
                            "PELK_QMGR_AUTOSTART=0", "PELK_QMGR_HBINT=1"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Relay->AwaitClientSegment(kMqGetSegment, 1, std::chrono::seconds(30)));
  pid_t first = ServerPid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  // The get goes on at the second queue manager, where the messages are.
  for (int i = 0; i < 300 && Qm({"mqsc", "QMD", "DISPLAY QSTATUS(Q1) IPPROCS"}).Stdout.find("IPPROCS(1)") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(Client({"qmgr_worker", "put", "QMD", "Q1", "2", "after"}, "", {}).ExitStatus, 0);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  Qm({"stop", "QMD", "--immediate"});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> lines = Lines(pelktest::ReadFile(out));
  ASSERT_GE(lines.size(), 2u) << pelktest::ReadFile(out);
  EXPECT_EQ(lines[0].rfind("event 2544 ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("event 2545 ", 0), 0u) << lines[1];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"get 0 after-0", "get 0 after-1", "disc 0"}));
}

TEST_F(ClientChannel, PelksEventHandlerShowsTheReconnectionOfItsChannel) {
  StartQmgr("1", true);
  std::string out = Dir.File("pelk.out");
  pid_t pid = SpawnProgram("pelk", {"-mQMC", "-IQ1", "-xrv", "-w60", "-L1", "-vQ"}, Output{-1, out},
                           {"MQ_CONNECT_TYPE=CLIENT", "MQSERVER=DEV.APP.SVRCONN/TCP/" + Relay->Address(), "PELK_QMGR_AUTOSTART=0",
                            "PELK_QMGR_HBINT=1", "MQIC_DLL_PATH=" + Dir.Path() + "/no-ibm-client"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Relay->AwaitClientSegment(kMqGetSegment, 1, std::chrono::seconds(30)));
  pid_t server = ServerPid();
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGKILL), 0);
  int before = Relay->SentByClients(kMqGetSegment);
  StartServer();
  ASSERT_TRUE(Relay->AwaitClientSegment(kMqGetSegment, before + 1, std::chrono::seconds(30)));
  ASSERT_EQ(Client({"qmgr_worker", "put", "QMC", "Q1", "1", "after"}, "", {}).ExitStatus, 0);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string blank(48, ' ');
  const std::string healthy = "    CompCode   :0\n    Reason     :0 OK\n    Object Type:5\n    Object Name:'" + blank +
                              "'\n    Object Qmgr:'" + blank + "'\n";
  EXPECT_EQ(pelktest::ReadFile(out), "Event Handler Registered\n"
                                     "EH : Event call RC(2544) Reconnecting\n"
                                     "  MQSTAT_TYPE_RECONNECTION\n"
                                     "    CompCode   :2\n"
                                     "    Reason     :2009 Connection broken\n"
                                     "    Object Type:5\n"
                                     "    Object Name:'QMC" + std::string(45, ' ') + "'\n"
                                     "    Object Qmgr:'" + blank + "'\n"
                                     "  MQSTAT_TYPE_RECONNECTION_ERROR\n" + healthy +
                                         "EH : Event call RC(2545) Reconnected\n"
                                         "  MQSTAT_TYPE_RECONNECTION\n" +
                                         healthy + "  MQSTAT_TYPE_RECONNECTION_ERROR\n" + healthy + "after-0\n");
}

TEST_F(ClientChannel, SixteenRequestReplyPairs) {
  StartQmgr("", true);
  constexpr int kPairs = 16, kEach = 25;
  std::vector<std::pair<std::string, std::string>> env = {
      {"MQ_CONNECT_TYPE", "CLIENT"}, {"MQSERVER", "DEV.APP.SVRCONN/TCP/" + Relay->Address()}};
  std::vector<pelktest::ProgramResult> results(2 * kPairs);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPairs; ++i) {
    threads.emplace_back([&, i] {
      results[i] = Client({"qmgr_worker", "respond", "QMC", "REQ", std::to_string(kEach)}, "", env);
    });
    threads.emplace_back([&, i] {
      results[kPairs + i] = Client({"qmgr_worker", "request", "QMC", "REQ", "REPLY", std::to_string(kEach)}, "", env);
    });
  }
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kPairs; ++i) {
    EXPECT_EQ(results[i].Stdout, "answered " + std::to_string(kEach) + "\n") << results[i].Stderr;
    EXPECT_EQ(results[kPairs + i].Stdout, "replies 25 of 25\n") << results[kPairs + i].Stderr;
  }
  EXPECT_EQ(Relay->Accepted(), 2 * kPairs);
}

TEST_F(ClientChannel, HundredMegabyteMessageInOnePiece) {
  StartQmgr("", true);
  ASSERT_EQ(Qm({"mqsc", "QMC"}, "ALTER QMGR MAXMSGL(104857600)\nDEFINE QLOCAL(BIG) MAXMSGL(104857600)\n"
                                "ALTER CHANNEL(DEV.APP.SVRCONN) CHLTYPE(SVRCONN) MAXMSGL(104857600)\n")
                .ExitStatus,
            0);
  auto r = Client({"qmgr_worker", "big", "QMC", "BIG", "104857600"}, "",
                  {{"MQ_CONNECT_TYPE", "CLIENT"}, {"MQSERVER", "DEV.APP.SVRCONN/TCP/" + Relay->Address()}}, 120);
  EXPECT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
  EXPECT_EQ(r.Stdout.substr(0, 23), "whole length=104857600 ") << r.Stdout;
  EXPECT_EQ(Relay->Accepted(), 1);
}

// The capture is of the loopback interface itself, which needs root (as CI
// has); the relay-recorded capture of the local socket is the other test's.
TEST_F(ClientChannel, TsharkReadsEveryFrameOfALoopbackCapture) {
  if (access("/usr/bin/tshark", X_OK) != 0) GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
  if (geteuid() != 0) GTEST_SKIP() << "capturing on lo needs root";
  StartQmgr("1", true);
  std::string file = Dir.File("lo.pcap");
  std::string err = Dir.File("tshark.err");
  std::string filter = "tcp port " + std::to_string(Port);
  pid_t shark = fork();
  if (shark == 0) {
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    execl("/usr/bin/tshark", "tshark", "-i", "lo", "-f", filter.c_str(), "-w", file.c_str(), "-q", nullptr);
    _exit(127);
  }
  ASSERT_GT(shark, 0);
  // tshark says when it captures.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pelktest::ReadFile(err).find("Capturing on") == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(pelktest::ReadFile(err).find("Capturing on"), std::string::npos) << pelktest::ReadFile(err);
  // It may say so before its first packet: empty connections to the port
  // until one of them reaches the file.
  size_t empty = pelktest::ReadFile(file).size();
  while (pelktest::ReadFile(file).size() == empty && std::chrono::steady_clock::now() < until) {
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(Port));
    connect(probe, reinterpret_cast<sockaddr *>(&a), sizeof a);
    close(probe);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_GT(pelktest::ReadFile(file).size(), empty) << "tshark wrote no packet";
  auto tour = Client({"qmgr_async", "tour", "QMC", "Q1", "2500", kPassword}, "",
                     {{"MQ_CONNECT_TYPE", "CLIENT"}, {"MQSERVER", "DEV.APP.SVRCONN/TCP/" + Listener()}});
  EXPECT_EQ(tour.Stdout.substr(0, 10), "MQCONNX 0\n") << tour.Stdout << tour.Stderr;
  EXPECT_NE(tour.Stdout.find("MQDISC 0\n"), std::string::npos) << tour.Stdout;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last frames reach the file
  kill(shark, SIGINT);
  int status = 0;
  waitpid(shark, &status, 0);
  pelktest::ProgramRun read;
  read.Args = {"/usr/bin/tshark", "-r", file, "-V", "-d", "tcp.port==" + std::to_string(Port) + ",mq"};
  read.TimeoutSeconds = 120;
  auto decoded = pelktest::RunProgram(read);
  ASSERT_EQ(decoded.ExitStatus, 0) << decoded.Stderr;
  std::vector<std::string> complaints = Complaints(decoded.Stdout);
  EXPECT_TRUE(complaints.empty()) << complaints.size() << " complaints, the first: "
                                  << (complaints.empty() ? "" : complaints.front());
  for (const char *flow : {"INITIAL_DATA", "USERID_DATA", "MQCONN", "MQPUT", "MQGET_REPLY", "HEARTBEAT", "MQDISC"}) {
    EXPECT_NE(decoded.Stdout.find(std::string("SegmType..: ") + flow + " ("), std::string::npos) << flow;
  }
  EXPECT_NE(decoded.Stdout.find("DEV.APP.SVRCONN"), std::string::npos);
}

}  // namespace
}  // namespace qme2e
