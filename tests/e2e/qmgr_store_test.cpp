// The store behind the server: persistent messages and units of work
// survive kill -9 of the server at any moment, MsgIds differ between
// queue managers of one name, a 100 MB message travels whole, and a
// damaged database is reported as damaged.
#include "qmgr_e2e.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qme2e {
namespace {

class QmgrStore : public QmgrE2E {
 protected:
  // Starts qmgr_worker in the background, its output to outFd (else
  // discarded); its pid.
  pid_t Spawn(const std::vector<std::string> &args, int outFd = -1) { return SpawnProgram("qmgr_worker", args, {outFd, ""}); }
  // The running server's pid from `pelkqm status`, or 0.
  pid_t ServerPid(const std::string &qm) {
    std::smatch m;
    std::string out = Qm({"status", qm}).Stdout;
    if (!std::regex_search(out, m, std::regex("PID\\(([0-9]+)\\)"))) return 0;
    return static_cast<pid_t>(std::atol(m[1].str().c_str()));
  }
  // Waits for a child; one still running after the time is killed. True when it ended by itself.
  static bool Reap(pid_t pid, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Kills the running server with SIGKILL and waits until the process has
  // gone: until every one of its threads has ended its descriptors stay
  // open, and its listening socket takes connections that nobody will
  // answer. True when there was a server to kill.
  bool KillServer(const std::string &qm) {
    pid_t pid = ServerPid(qm);
    if (pid <= 0) return false;
    // A descriptor of the process itself: the pid cannot be reused under it.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;  // it ended by itself meanwhile
    bool killed = syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 30000), 1) << "the killed server " << pid << " did not end";
    close(fd);
    return killed;
  }
  // The bodies of a queue; false (and a failure) when the browse failed.
  bool Bodies(const std::string &qm, const std::string &q, const std::string &when, std::vector<std::string> &out) {
    auto r = Worker({"browse", qm, q});
    EXPECT_EQ(r.ExitStatus, 0) << "browsing " << q << " " << when << " failed: " << r.Stdout << r.Stderr;
    out = Lines(r.Stdout);
    return r.ExitStatus == 0;
  }
  // Every body put, msg-0 .. msg-(total-1), is on A or B exactly once, and
  // A's depth counts what a browse of it shows.
  void ExpectAllOnce(const std::string &qm, size_t total, const std::string &when) {
    std::vector<std::string> a, b;
    if (!Bodies(qm, "A", when, a) || !Bodies(qm, "B", when, b)) return;
    std::map<std::string, int> count;
    for (const auto *q : {&a, &b}) {
      for (const std::string &body : *q) ++count[body];
    }
    std::string missing, twice;
    for (size_t i = 0; i < total; ++i) {
      std::string body = "msg-" + std::to_string(i);
      auto it = count.find(body);
      if (it == count.end()) missing += " " + body;
      else if (it->second > 1) twice += " " + body + "(x" + std::to_string(it->second) + ")";
      if (it != count.end()) count.erase(it);
    }
    std::string strangers;
    for (const auto &[body, n] : count) strangers += " " + body;
    EXPECT_EQ(a.size() + b.size(), total) << "depths A=" << a.size() << " B=" << b.size() << " " << when;
    EXPECT_EQ(missing, "") << "lost " << when;
    EXPECT_EQ(twice, "") << "delivered more than once " << when;
    EXPECT_EQ(strangers, "") << "bodies never put " << when;
    auto depth = Qm({"mqsc", qm, "DISPLAY QSTATUS(A) CURDEPTH"});
    EXPECT_NE(depth.Stdout.find("CURDEPTH(" + std::to_string(a.size()) + ")"), std::string::npos) << depth.Stdout;
  }
};

TEST_F(QmgrStore, KillOfTheServerDuringPersistentMovesLosesAndDuplicatesNothing) {
  constexpr int kMessages = 400;
  constexpr int kRounds = 100;
  Setup("QMK", "DEFINE QLOCAL(A) MAXDEPTH(5000)\nDEFINE QLOCAL(B) MAXDEPTH(5000)\n");
  ASSERT_EQ(Worker({"put", "QMK", "A", std::to_string(kMessages), "msg", "50"}).ExitStatus, 0);
  std::mt19937 rng(20261225);
  std::uniform_int_distribution<int> delay(0, 80);
  int killed = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The movers' first connection starts the server again, which recovers
    // what the killed one left in flight.
    std::vector<pid_t> movers;
    int pipeFd[2];
    ASSERT_EQ(pipe2(pipeFd, O_CLOEXEC), 0);
    for (int i = 0; i < 4; ++i) movers.push_back(Spawn({"move", "QMK", "A", "B"}, pipeFd[1]));
    close(pipeFd[1]);
    // Killed at a random moment once every mover moves (a mover killed
    // while it connects would start a server of its own). Lines count, not
    // bytes: a mover that could not start says why instead.
    std::string said;
    int moving = 0;
    char buf[64];
    for (pollfd p{pipeFd[0], POLLIN, 0}; moving < 4 && poll(&p, 1, 10000) == 1;) {
      ssize_t n = read(pipeFd[0], buf, sizeof buf);
      if (n <= 0) break;
      said.append(buf, static_cast<size_t>(n));
      auto lines = Lines(said);
      moving = static_cast<int>(std::count(lines.begin(), lines.end(), "moving"));
    }
    EXPECT_EQ(moving, 4) << "the movers of round " << round << " said: " << said;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(rng)));
    if (KillServer("QMK")) ++killed;
    // Without their server the movers' calls fail and they end.
    for (pid_t m : movers) EXPECT_TRUE(Reap(m, 20)) << "a mover outlived its server in round " << round;
    close(pipeFd[0]);
    // Counted every ten rounds, and at once after anything went wrong.
    if (HasFailure() || round % 10 == 9) {
      ExpectAllOnce("QMK", kMessages, "after round " + std::to_string(round));
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(killed, kRounds * 3 / 4) << "the server was seldom running when the kill came";
  ExpectAllOnce("QMK", kMessages, "at the end");
  // A get in flight when the server dies comes back by recovery with its
  // BackoutCount raised by one.
  std::string q = Lines(Worker({"browse", "QMK", "A"}).Stdout).empty() ? "B" : "A";
  auto first = Lines(Worker({"backouts", "QMK", q}).Stdout);
  ASSERT_FALSE(first.empty());
  int count0 = std::atoi(first[0].c_str() + first[0].find("backout=") + 8);
  int pipeFd[2];
  ASSERT_EQ(pipe2(pipeFd, O_CLOEXEC), 0);
  pid_t holder = Spawn({"hold", "QMK", q}, pipeFd[1]);
  close(pipeFd[1]);
  std::string held;
  char buf[128];
  for (pollfd p{pipeFd[0], POLLIN, 0}; held.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1;) {
    ssize_t n = read(pipeFd[0], buf, sizeof buf);
    if (n <= 0) break;
    held.append(buf, static_cast<size_t>(n));
  }
  close(pipeFd[0]);
  ASSERT_EQ(held.rfind("held ", 0), 0u) << held;
  std::string body = held.substr(5, held.find('\n') - 5);
  EXPECT_EQ(first[0].substr(0, first[0].find(" backout=")), body);
  ASSERT_TRUE(KillServer("QMK"));
  kill(holder, SIGKILL);  // it would wait for ever
  waitpid(holder, nullptr, 0);
  auto backouts = Worker({"backouts", "QMK", q});
  ASSERT_EQ(backouts.ExitStatus, 0) << backouts.Stdout << backouts.Stderr;
  auto after = Lines(backouts.Stdout);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0], body + " backout=" + std::to_string(count0 + 1));
  ExpectAllOnce("QMK", kMessages, "after the held get's recovery");
}

TEST_F(QmgrStore, MsgIdsOfTwoFreshQueueManagersOfOneNameDiffer) {
  std::set<std::string> ids;
  for (int life = 0; life < 2; ++life) {
    Setup("QMID", "DEFINE QLOCAL(Q)\n");
    auto put = Worker({"msgids", "QMID", "Q", "50"});
    ASSERT_EQ(put.ExitStatus, 0) << put.Stdout;
    for (const std::string &id : Lines(put.Stdout)) {
      // "AMQ " and the name blank-padded to 12, in hexadecimal.
      EXPECT_EQ(id.substr(0, 32), "414D5120514D49442020202020202020") << id;
      EXPECT_TRUE(ids.insert(id).second) << "MsgId " << id << " given twice";
    }
    // A restart of the same queue manager gives new ids too.
    ASSERT_EQ(Qm({"stop", "QMID"}).ExitStatus, 0);
    for (const std::string &id : Lines(Worker({"msgids", "QMID", "Q", "50"}).Stdout)) {
      EXPECT_TRUE(ids.insert(id).second) << "MsgId " << id << " given again after a restart";
    }
    ASSERT_EQ(Qm({"stop", "QMID"}).ExitStatus, 0);
    ASSERT_EQ(Qm({"delete", "QMID"}).ExitStatus, 0);
  }
  EXPECT_EQ(ids.size(), 200u);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMeaningful = false;
#else
constexpr bool kPeakMeaningful = true;
#endif

TEST_F(QmgrStore, AHundredMegabyteMessageTravelsWholeWithoutASecondBufferInTheApplication) {
  constexpr long kSize = 104857600;
  Setup("QMB", "ALTER QMGR MAXMSGL(104857600)\nDEFINE QLOCAL(BIG) MAXMSGL(104857600)\n");
  auto dis = Qm({"mqsc", "QMB", "DISPLAY QMGR MAXMSGL"});
  EXPECT_NE(dis.Stdout.find("MAXMSGL(104857600)"), std::string::npos) << dis.Stdout;
  auto big = Worker({"big", "QMB", "BIG", std::to_string(kSize)});
  ASSERT_EQ(big.ExitStatus, 0) << big.Stdout;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(big.Stdout, m, std::regex("^whole length=104857600 maxrss_kb=([0-9]+)")))
      << big.Stdout;
  // The program's own buffer, the library and at most one copy more.
  EXPECT_LT(std::atol(m[1].str().c_str()), 2 * kSize / 1024 + 40 * 1024) << big.Stdout;
  // The server held it at most twice: as it arrived and as stored, not
  // once more on its way into the database. (AddressSanitizer keeps freed
  // memory back from reuse, so its peak says nothing of this.)
  if (kPeakMeaningful) {
    std::string pid = Lines(pelktest::ReadFile(Dir.Path() + "/QMB/server.lock")).at(0);
    std::smatch hwm;
    std::string status = pelktest::ReadFile("/proc/" + pid + "/status");
    ASSERT_TRUE(std::regex_search(status, hwm, std::regex("VmHWM:\\s+([0-9]+) kB"))) << status;
    EXPECT_LT(std::atol(hwm[1].str().c_str()), 2 * kSize / 1024 + 40 * 1024) << status;
  }
  // Written into the database in pieces, it comes back whole after a restart.
  ASSERT_EQ(Worker({"big", "QMB", "BIG", std::to_string(kSize), "put"}).ExitStatus, 0);
  ASSERT_EQ(Qm({"stop", "QMB"}).ExitStatus, 0);
  auto again = Worker({"big", "QMB", "BIG", std::to_string(kSize), "get"});
  EXPECT_EQ(again.Stdout.rfind("whole length=104857600", 0), 0u) << again.Stdout;
  EXPECT_EQ(Qm({"stop", "QMB"}).ExitStatus, 0);
  auto over = Qm({"mqsc", "QMB", "ALTER QMGR MAXMSGL(104857601)"});
  EXPECT_EQ(over.ExitStatus, 10);
  EXPECT_EQ(over.Stderr, "pelkqm: Value '104857601' of MAXMSGL is not a number from 32768 to 104857600.\n");
}

TEST_F(QmgrStore, ADamagedDatabaseIsReportedAsDamaged) {
  Setup("QMD", "DEFINE QLOCAL(Q)\n");
  ASSERT_EQ(Worker({"put", "QMD", "Q", "300", "body"}).ExitStatus, 0);
  ASSERT_EQ(Qm({"stop", "QMD"}).ExitStatus, 0);
  // Pages past the first overwritten: the schema reads, the messages do not.
  std::string db = Dir.Path() + "/QMD/qm.db";
  std::string bytes = pelktest::ReadFile(db);
  ASSERT_GT(bytes.size(), 16384u);
  for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
  pelktest::WriteFile(db, bytes);
  auto start = Qm({"start", "QMD"});
  EXPECT_EQ(start.ExitStatus, 10);
  EXPECT_NE(start.Stderr.find("Queue manager QMD could not be opened (its database is damaged or unreadable)"),
            std::string::npos)
      << start.Stderr;
  EXPECT_EQ(start.Stderr.find("does not exist"), std::string::npos) << start.Stderr;
  auto mqsc = Qm({"mqsc", "QMD", "DISPLAY QUEUE(*)"});
  EXPECT_NE(mqsc.ExitStatus, 0);
  EXPECT_NE(mqsc.Stderr.find("Queue manager QMD is damaged"), std::string::npos) << mqsc.Stderr;
  // A browse fails; it never ends as if the queue were simply empty.
  auto browse = Run({"pelk", "-lpelkqm", "-mQMD", "-iQ"});
  EXPECT_NE(browse.ExitStatus, 0);
  EXPECT_EQ(browse.Stdout.find("No more messages."), std::string::npos) << browse.Stdout;
  EXPECT_EQ(browse.Stderr.find("No more messages."), std::string::npos) << browse.Stderr;
  std::string log = pelktest::ReadFile(Dir.Path() + "/QMD/server.log");
  EXPECT_NE(log.find("Queue manager QMD could not be opened: Queue manager QMD is damaged"), std::string::npos) << log;
}

TEST_F(QmgrStore, AFullDiskStillLetsAQueueBeDrained) {
  // A small file system of its own, mounted in a private mount namespace.
  if (geteuid() != 0) GTEST_SKIP() << "a small file system can be mounted only as root";
  if (Run({"/usr/bin/unshare", "-m", "/bin/true"}).ExitStatus != 0) GTEST_SKIP() << "no mount namespace here";
  std::string mnt = Dir.Path() + "/small";
  std::string qm = pelktest::BinPath("pelkqm"), worker = pelktest::BinPath("qmgr_worker");
  std::string script =
      "set -u\n"
      "mkdir -p '" + mnt + "' && mount -t tmpfs -o size=12m,mode=0700 tmpfs '" + mnt + "' || exit 99\n"
      "export PELK_QMGR_DIR='" + mnt + "'\n"
      "'" + qm + "' create QMF >/dev/null\n"
      "'" + qm + "' mqsc QMF 'DEFINE QLOCAL(Q) MAXDEPTH(999999)' >/dev/null\n"
      "echo \"put: $('" + worker + "' put QMF Q 1000000 body 0 | tail -1)\"\n"
      "echo \"got: $('" + worker + "' get QMF Q 100 | grep -c '^body-')\"\n"
      "echo \"last: $('" + worker + "' get QMF Q 100 | tail -1)\"\n"
      "'" + qm + "' stop QMF --immediate >/dev/null\n"
      "umount '" + mnt + "'\n";
  auto r = Run({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script}, "", 300);
  if (r.ExitStatus == 99) GTEST_SKIP() << "tmpfs cannot be mounted here: " << r.Stderr;
  std::smatch m;
  // The disk filled: a put failed with MQRC_RESOURCE_PROBLEM ...
  ASSERT_TRUE(std::regex_search(r.Stdout, m, std::regex("put: MQPUT ([0-9]+) failed 2102\n"))) << r.Stdout << r.Stderr;
  long stored = std::atol(m[1].str().c_str()) - 1;
  EXPECT_GT(stored, 100);
  // ... and still every message stored was got, so the queue is empty.
  EXPECT_NE(r.Stdout.find("got: " + std::to_string(stored) + "\n"), std::string::npos) << r.Stdout;
  EXPECT_NE(r.Stdout.find("last: \n"), std::string::npos) << r.Stdout;
}

}  // namespace
}  // namespace qme2e
