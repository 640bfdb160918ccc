// The queue manager's server as users and applications meet it: start,
// stop and status, autostart on first connection, quiescing and immediate
// stops seen by waiting applications, and applications that die or stop.
#include "qmgr_e2e.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <thread>

namespace qme2e {
namespace {

class QmgrServer : public QmgrE2E {
 protected:
  pelktest::ProgramResult RunWith(const std::vector<std::string> &args,
                                  const std::vector<std::pair<std::string, std::string>> &env, double timeout = 60) {
    pelktest::ProgramRun r;
    r.Args = args;
    r.Env = {{"PELK_QMGR_DIR", Dir.Path()}};
    r.Env.insert(r.Env.end(), env.begin(), env.end());
    r.Unset = {"PELK_DEFAULT_QMGR"};
    r.TimeoutSeconds = timeout;
    return pelktest::RunProgram(r);
  }
  pelktest::ProgramResult Pelk(const std::vector<std::string> &args, double timeout = 60) {
    std::vector<std::string> a = {"pelk", "-lpelkqm"};
    a.insert(a.end(), args.begin(), args.end());
    return RunWith(a, {}, timeout);
  }
  // Waits until DISPLAY QSTATUS of the queue shows the text (an opener or a
  // held message), so a test goes on once the other process has got there
  // rather than after a guessed delay.
  bool AwaitQueueStatus(const std::string &qm, const std::string &queue, const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Qm({"mqsc", qm, "DISPLAY QSTATUS(" + queue + ")"}).Stdout.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Starts qmgr_worker in the background; its pid.
  pid_t Spawn(const std::vector<std::string> &args) { return SpawnProgram("qmgr_worker", args); }
  static double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  }
};

TEST_F(QmgrServer, StartStatusStop) {
  Setup("QMS", "DEFINE QLOCAL(Q1)\n");
  EXPECT_EQ(Qm({"status", "QMS"}).Stdout, "QMNAME(QMS)  STATUS(Ended)\n");
  auto start = Qm({"start", "QMS"});
  EXPECT_EQ(start.ExitStatus, 0) << start.Stderr;
  EXPECT_TRUE(std::regex_match(start.Stdout, std::regex("Queue manager QMS started \\(pid [0-9]+\\)\\.\n")))
      << start.Stdout;
  EXPECT_TRUE(std::regex_match(Qm({"status"}).Stdout, std::regex("QMNAME\\(QMS\\)  STATUS\\(Running\\)  PID\\([0-9]+\\)\n")));
  auto again = Qm({"start", "QMS"});
  EXPECT_EQ(again.ExitStatus, 10);
  EXPECT_NE(again.Stderr.find("Queue manager QMS is already running"), std::string::npos) << again.Stderr;
  auto del = Qm({"delete", "QMS"});
  EXPECT_EQ(del.ExitStatus, 10);
  EXPECT_EQ(del.Stderr, "pelkqm: Queue manager QMS is running; stop it first.\n");
  // The socket is only its owner's.
  struct stat st{};
  ASSERT_EQ(stat((Dir.Path() + "/QMS/qmgr.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto stop = Qm({"stop", "QMS"});
  EXPECT_EQ(stop.ExitStatus, 0) << stop.Stderr;
  EXPECT_EQ(stop.Stdout, "Queue manager QMS ended.\n");
  EXPECT_EQ(Qm({"status", "QMS"}).Stdout, "QMNAME(QMS)  STATUS(Ended)\n");
  auto stopAgain = Qm({"stop", "QMS"});
  EXPECT_EQ(stopAgain.ExitStatus, 10);
  EXPECT_EQ(stopAgain.Stderr, "pelkqm: Queue manager QMS is not running.\n");
  EXPECT_EQ(Qm({"start", "NOSUCH"}).ExitStatus, 20);
  std::string log = pelktest::ReadFile(Dir.Path() + "/QMS/server.log");
  EXPECT_NE(log.find("Queue manager QMS started"), std::string::npos) << log;
  EXPECT_NE(log.find("Queue manager QMS ended."), std::string::npos) << log;
}

TEST_F(QmgrServer, AutostartOnFirstConnectionUnlessTurnedOff) {
  Setup("QMA", "DEFINE QLOCAL(Q1)\n");
  auto off = RunWith({"qmgr_worker", "get1", "QMA", "Q1", "0"}, {{"PELK_QMGR_AUTOSTART", "0"}});
  EXPECT_EQ(off.Stdout, "MQCONN failed 2059\n");
  EXPECT_EQ(Qm({"status", "QMA"}).Stdout, "QMNAME(QMA)  STATUS(Ended)\n");
  ASSERT_EQ(Worker({"put", "QMA", "Q1", "1", "auto"}).ExitStatus, 0);
  EXPECT_NE(Qm({"status", "QMA"}).Stdout.find("STATUS(Running)"), std::string::npos);
  // Now running, the server serves a connection made without autostart.
  auto on = RunWith({"qmgr_worker", "get1", "QMA", "Q1", "0"}, {{"PELK_QMGR_AUTOSTART", "0"}});
  EXPECT_EQ(on.Stdout.rfind("auto-0 backout=0", 0), 0u) << on.Stdout;
}

TEST_F(QmgrServer, QuiesceEndsAWaitingGetWithQuiescing) {
  Setup("QMQ", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Qm({"start", "QMQ"}).ExitStatus, 0);
  pelktest::ProgramResult got;
  auto t0 = std::chrono::steady_clock::now();
  std::thread waiter([&] { got = Pelk({"-mQMQ", "-IQ1", "-w30"}); });
  EXPECT_TRUE(AwaitQueueStatus("QMQ", "Q1", "IPPROCS(1)"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // from its open into its get
  auto stop = Qm({"stop", "QMQ"});
  waiter.join();
  EXPECT_EQ(stop.ExitStatus, 0) << stop.Stderr;
  EXPECT_LT(Seconds(t0), 15);
  EXPECT_NE(got.Stderr.find("MQGET on object 'QMQ/Q1' returned 2161 Queue manager quiescing."), std::string::npos)
      << got.Stderr;
  EXPECT_NE(got.ExitStatus, 0);
  EXPECT_EQ(Qm({"status", "QMQ"}).Stdout, "QMNAME(QMQ)  STATUS(Ended)\n");
}

TEST_F(QmgrServer, ImmediateStopBreaksConnectionsAndBacksOutTheirWork) {
  Setup("QMI", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n");
  ASSERT_EQ(Worker({"put", "QMI", "Q1", "1", "kept", "0", "p"}).ExitStatus, 0);
  pid_t holder = Spawn({"hold", "QMI", "Q1"});  // gets it under syncpoint and sleeps
  ASSERT_TRUE(AwaitQueueStatus("QMI", "Q1", "UNCOM(1)"));
  pelktest::ProgramResult waiter;
  // A wait that did not ask to fail if quiescing: only an immediate stop ends it.
  std::thread t([&] { waiter = Worker({"get1", "QMI", "Q2", "30000"}); });
  EXPECT_TRUE(AwaitQueueStatus("QMI", "Q2", "IPPROCS(1)"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // from its open into its get
  auto quiesce = Qm({"stop", "QMI", "--timeout", "1"});
  EXPECT_EQ(quiesce.ExitStatus, 0) << quiesce.Stderr;
  EXPECT_NE(quiesce.Stdout.find("stopping it immediately"), std::string::npos) << quiesce.Stdout;
  t.join();
  EXPECT_EQ(waiter.Stdout.rfind("none 2162", 0), 0u) << waiter.Stdout << "|" << quiesce.Stdout;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // The held message was backed out when its connection broke.
  EXPECT_EQ(Lines(Worker({"browse", "QMI", "Q1"}).Stdout), std::vector<std::string>{"kept-0"});
}

TEST_F(QmgrServer, AStoppedApplicationHoldsNobodyUp) {
  Setup("QMP", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n");
  ASSERT_EQ(Worker({"put", "QMP", "Q1", "3", "m"}).ExitStatus, 0);
  pid_t holder = Spawn({"hold", "QMP", "Q1"});
  ASSERT_TRUE(AwaitQueueStatus("QMP", "Q1", "UNCOM(1)"));
  ASSERT_EQ(kill(holder, SIGSTOP), 0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Lines(Worker({"browse", "QMP", "Q1"}).Stdout).size(), 2u);
  EXPECT_EQ(Worker({"put", "QMP", "Q2", "100", "x"}).ExitStatus, 0);
  EXPECT_EQ(Lines(Worker({"get", "QMP", "Q2", "100"}).Stdout).size(), 100u);
  EXPECT_EQ(Lines(Worker({"get", "QMP", "Q1", "2"}).Stdout).size(), 2u);
  EXPECT_LT(Seconds(t0), 10);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // Its death gives its message back at once.
  auto back = Worker({"get1", "QMP", "Q1", "5000"});
  EXPECT_EQ(back.Stdout.rfind("m-0 backout=1", 0), 0u) << back.Stdout;
}

TEST_F(QmgrServer, AClientThatDoesNotAnswerHeartbeatsIsDroppedAndItsWorkBackedOut) {
  Setup("QMH", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n");
  // The server is started by the holder, with a heartbeat interval of one
  // second; its get on Q2 waits while it holds the message of Q1 under
  // syncpoint.
  pid_t holder = SpawnProgram("qmgr_worker", {"holdwait", "QMH", "Q1", "Q2"}, {}, {"PELK_QMGR_HBINT=1"});
  ASSERT_TRUE(AwaitQueueStatus("QMH", "Q1", "IPPROCS(1)"));
  ASSERT_EQ(Worker({"put", "QMH", "Q1", "1", "h"}).ExitStatus, 0);
  ASSERT_TRUE(AwaitQueueStatus("QMH", "Q1", "UNCOM(1)"));
  ASSERT_EQ(kill(holder, SIGSTOP), 0);  // it can answer no heartbeat now
  auto back = Worker({"get1", "QMH", "Q1", "20000"});
  EXPECT_EQ(back.Stdout.rfind("h-0 backout=1", 0), 0u) << back.Stdout;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_NE(pelktest::ReadFile(Dir.File("QMH/server.log")).find("did not answer a heartbeat within 1 s"),
            std::string::npos);
  EXPECT_EQ(Qm({"stop", "QMH"}).ExitStatus, 0);
}

// Runs qmgr_worker as user nobody with the given setpriv group options.
pelktest::ProgramResult QmgrServerAsNobody(const std::string &dir, const std::vector<std::string> &groups,
                                           const std::vector<std::string> &args) {
  pelktest::ProgramRun r;
  r.Args = {"/usr/bin/setpriv", "--reuid=65534"};
  r.Args.insert(r.Args.end(), groups.begin(), groups.end());
  r.Args.push_back(pelktest::BinPath("qmgr_worker"));
  r.Args.insert(r.Args.end(), args.begin(), args.end());
  r.Env = {{"PELK_QMGR_DIR", dir}, {"PELK_QMGR_AUTOSTART", "0"}};
  r.Unset = {"PELK_DEFAULT_QMGR"};
  r.TimeoutSeconds = 60;
  return pelktest::RunProgram(r);
}

TEST_F(QmgrServer, OnlyTheOwnerAndTheGroupNamedAtCreationConnect) {
  if (geteuid() != 0) GTEST_SKIP() << "running as other users needs root (setpriv)";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  // A group user nobody is not a member of in the group database.
  const std::string group = "daemon", gid = "1";
  ASSERT_EQ(chmod(Dir.Path().c_str(), 0711), 0);
  EXPECT_EQ(Qm({"create", "QMG", "--group", "nosuchgroup"}).Stderr, "pelkqm: Group 'nosuchgroup' does not exist.\n");
  auto created = Qm({"create", "QMG", "--group", group});
  ASSERT_EQ(created.ExitStatus, 0) << created.Stderr;
  ASSERT_EQ(Qm({"mqsc", "QMG"}, "DEFINE QLOCAL(Q1)\n").ExitStatus, 0);
  Setup("QMO", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Qm({"start", "QMG"}).ExitStatus, 0);
  ASSERT_EQ(Qm({"start", "QMO"}).ExitStatus, 0);
  struct stat st{};
  ASSERT_EQ(stat((Dir.Path() + "/QMG/qmgr.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, 1u);

  struct Case {
    const char *What;
    const char *Qm;
    std::vector<std::string> Groups;
    const char *Expect;
  };
  const Case cases[] = {
      // Its primary group is the queue manager's: it connects, and its
      // messages carry the user the socket says it is.
      {"member", "QMG", {"--regid=" + gid, "--clear-groups"}, ""},
      // The group only as a supplementary group of this process: the kernel
      // lets it reach the socket, the server's check of its credentials
      // against the group database refuses it.
      {"borrowed group", "QMG", {"--regid=65534", "--groups=" + gid}, "MQCONN failed 2035\n"},
      {"outsider", "QMG", {"--regid=65534", "--clear-groups"}, "MQCONN failed 2035\n"},
      {"no group named", "QMO", {"--regid=" + gid, "--clear-groups"}, "MQCONN failed 2035\n"},
  };
  for (const Case &c : cases) {
    auto put = QmgrServerAsNobody(Dir.Path(), c.Groups, {"put", c.Qm, "Q1", "1", c.What});
    EXPECT_EQ(put.Stdout, c.Expect) << c.What << ": " << put.Stderr;
  }
  EXPECT_EQ(Lines(Worker({"users", "QMG", "Q1"}).Stdout), std::vector<std::string>{"member-0 user=nobody      "});
  EXPECT_TRUE(Lines(Worker({"browse", "QMO", "Q1"}).Stdout).empty());
  std::string log = pelktest::ReadFile(Dir.Path() + "/QMG/server.log");
  EXPECT_NE(log.find("of user nobody (uid 65534"), std::string::npos) << log;
  EXPECT_NE(log.find("refused: not authorized for queue manager QMG"), std::string::npos) << log;
  EXPECT_EQ(Qm({"stop", "QMG"}).ExitStatus, 0);
  EXPECT_EQ(Qm({"stop", "QMO"}).ExitStatus, 0);
}

TEST_F(QmgrServer, ADirectoryOfAnotherUserOrWritableByOthersIsNotServed) {
  Setup("QMD", "DEFINE QLOCAL(Q1)\n");
  const std::string qmDir = Dir.Path() + "/QMD";
  struct Case {
    mode_t Mode;
    const char *Fault;
  };
  const Case cases[] = {
      {0702, " is writable by others; queue manager QMD not started.\n"},
      {0720, " is writable by its group; queue manager QMD not started.\n"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(chmod(qmDir.c_str(), c.Mode), 0);
    auto start = Qm({"start", "QMD"});
    EXPECT_EQ(start.ExitStatus, 10);
    EXPECT_EQ(start.Stderr, "pelkqm: Queue manager directory " + qmDir + c.Fault);
    // Nor does a connection start it there.
    EXPECT_EQ(Worker({"get1", "QMD", "Q1", "0"}).Stdout, "MQCONN failed 2059\n");
  }
  ASSERT_EQ(chmod(qmDir.c_str(), 0700), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(qmDir.c_str(), 65534, 65534), 0);
    auto start = Qm({"start", "QMD"});
    EXPECT_EQ(start.Stderr, "pelkqm: Queue manager directory " + qmDir +
                                " is owned by user nobody, not by root; queue manager QMD not started.\n");
    ASSERT_EQ(chown(qmDir.c_str(), 0, 0), 0);
  }
  EXPECT_EQ(Qm({"start", "QMD"}).ExitStatus, 0);
  EXPECT_EQ(Qm({"stop", "QMD"}).ExitStatus, 0);
}

}  // namespace
}  // namespace qme2e
