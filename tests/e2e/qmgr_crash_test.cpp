// Crash safety and concurrency across processes: kill -9 at random moments,
// many putters and getters on one queue, a getter woken from another process.
#include "qmgr_e2e.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <thread>

namespace qme2e {
namespace {

using QmgrCrash = QmgrE2E;

TEST_F(QmgrCrash, KillDuringMovesLosesAndDuplicatesNothing) {
  constexpr int kMessages = 10000;
  Setup("QMK", "DEFINE QLOCAL(A) MAXDEPTH(20000)\nDEFINE QLOCAL(B) MAXDEPTH(20000)\n");
  ASSERT_EQ(Worker({"put", "QMK", "A", std::to_string(kMessages), "msg", "500"}).ExitStatus, 0);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay(30, 400);
  // True once queue A shows no opener and no uncommitted work.
  auto moverGone = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = Qm({"mqsc", "QMK", "DISPLAY QSTATUS(A)"}).Stdout;
      if (out.find("IPPROCS(0)") != std::string::npos && out.find("UNCOM(NO)") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  for (int round = 0; round < 8; ++round) {
    pid_t pid = SpawnProgram("qmgr_worker", {"move", "QMK", "A", "B"});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(rng)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The server backs the dead mover's unit of work out when it sees the
    // socket close; a browse that arrives first would still miss those gets.
    ASSERT_TRUE(moverGone()) << "round " << round;
    auto a = Lines(Worker({"browse", "QMK", "A"}).Stdout);
    auto b = Lines(Worker({"browse", "QMK", "B"}).Stdout);
    ASSERT_EQ(a.size() + b.size(), static_cast<size_t>(kMessages)) << "round " << round;
    std::set<std::string> seen(a.begin(), a.end());
    seen.insert(b.begin(), b.end());
    ASSERT_EQ(seen.size(), static_cast<size_t>(kMessages)) << "a body occurs twice in round " << round;
    ASSERT_TRUE(seen.count("msg-0") && seen.count("msg-9999"));
    auto depth = Qm({"mqsc", "QMK", "DISPLAY QSTATUS(A)"});
    EXPECT_NE(depth.Stdout.find("CURDEPTH(" + std::to_string(a.size()) + ")"), std::string::npos) << depth.Stdout;
    EXPECT_NE(depth.Stdout.find("UNCOM(NO)"), std::string::npos) << depth.Stdout;
    EXPECT_NE(depth.Stdout.find("IPPROCS(0)"), std::string::npos) << depth.Stdout;
  }
}

TEST_F(QmgrCrash, FourPuttersFourGettersEachMessageOnce) {
  // Non-persistent puts and gets share the store and lock only their queue;
  // persistent ones and commands take the whole store. Each mix is run with
  // a command reading the queue's status all along.
  struct Case {
    const char *Queue;
    int PerPutter;
    bool PersistentOdd;  // putters 1 and 3 put persistent messages
  };
  constexpr Case kCases[] = {{"NP", 5000, false}, {"MIX", 1500, true}};
  Setup("QMC", "DEFINE QLOCAL(NP) MAXDEPTH(100000)\nDEFINE QLOCAL(MIX) MAXDEPTH(100000)\n");
  for (const Case &k : kCases) {
    std::vector<pelktest::ProgramResult> got(4), put(4);
    std::vector<std::thread> threads;
    std::atomic<bool> done{false};
    std::thread status([&] {
      while (!done) Qm({"mqsc", "QMC", std::string("DISPLAY QSTATUS(") + k.Queue + ")"});
    });
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] { got[i] = Worker({"get", "QMC", k.Queue, "5000"}, 300); });
    }
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] {
        bool persistent = k.PersistentOdd && i % 2;
        put[i] = Worker({"put", "QMC", k.Queue, std::to_string(k.PerPutter), "p" + std::to_string(i), i % 2 ? "50" : "0",
                         persistent ? "p" : "np"},
                        300);
      });
    }
    for (auto &t : threads) t.join();
    done = true;
    status.join();
    std::map<std::string, int> count;
    size_t total = 0;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(put[i].ExitStatus, 0) << k.Queue << ": " << put[i].Stdout;
      EXPECT_EQ(got[i].ExitStatus, 0) << k.Queue << ": " << got[i].Stdout;
      for (const std::string &l : Lines(got[i].Stdout)) ++count[l], ++total;
    }
    EXPECT_EQ(total, 4u * k.PerPutter) << k.Queue;
    EXPECT_EQ(count.size(), 4u * k.PerPutter) << k.Queue;
    for (auto &[body, n] : count) {
      if (n != 1) ADD_FAILURE() << k.Queue << ": " << body << " got " << n << " times";
    }
    auto depth = Qm({"mqsc", "QMC", std::string("DISPLAY QSTATUS(") + k.Queue + ")"});
    EXPECT_NE(depth.Stdout.find("CURDEPTH(0)"), std::string::npos) << depth.Stdout;
  }
}

TEST_F(QmgrCrash, WaitingGetterIsWokenByAnotherProcessWithoutSpinning) {
  Setup("QMW", "DEFINE QLOCAL(Q)\n");
  pelktest::ProgramResult waiter;
  std::thread t([&] { waiter = Worker({"get1", "QMW", "Q", "20000"}); });
  // Only once the waiter has the queue open does its wait start; a loaded
  // machine may take a while to start it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (Qm({"mqsc", "QMW", "DISPLAY QSTATUS(Q)"}).Stdout.find("IPPROCS(1)") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_EQ(Worker({"put", "QMW", "Q", "1", "late"}).ExitStatus, 0);
  t.join();
  // "late-0 backout=0 elapsed=<ms> cpu=<ms>"
  auto &out = waiter.Stdout;
  ASSERT_EQ(out.rfind("late-0 backout=0 elapsed=", 0), 0u) << out;
  double elapsed = std::atof(out.c_str() + out.find("elapsed=") + 8);
  double cpu = std::atof(out.c_str() + out.find("cpu=") + 4);
  EXPECT_GE(elapsed, 1000);
  EXPECT_LT(elapsed, 10000);
  EXPECT_LT(cpu, 100) << "the waiter used CPU while it waited";
}

TEST_F(QmgrCrash, AMessagePutAfterAWaitingGetterWasKilledIsNotTakenForIt) {
  Setup("QMX", "DEFINE QLOCAL(Q)\n");
  pid_t getter = SpawnProgram("qmgr_worker", {"get1", "QMX", "Q", "30000"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (Qm({"mqsc", "QMX", "DISPLAY QSTATUS(Q)"}).Stdout.find("IPPROCS(1)") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its get is waiting
  kill(getter, SIGKILL);
  int status;
  waitpid(getter, &status, 0);
  // Its socket has closed: the get that still waits for it must not take
  // the message and lose it with the dead client.
  ASSERT_EQ(Worker({"put", "QMX", "Q", "1", "kept"}).ExitStatus, 0);
  EXPECT_EQ(Lines(Worker({"browse", "QMX", "Q"}).Stdout), std::vector<std::string>{"kept-0"});
}

TEST_F(QmgrCrash, GetOfAKilledProcessReappearsForAWaitingGetter) {
  Setup("QMR", "DEFINE QLOCAL(Q)\n");
  ASSERT_EQ(Worker({"put", "QMR", "Q", "1", "only"}).ExitStatus, 0);
  pid_t holder = SpawnProgram("qmgr_worker", {"hold", "QMR", "Q"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Lines(Worker({"browse", "QMR", "Q"}).Stdout).size(), 0u);  // held under syncpoint
  pelktest::ProgramResult waiter;
  std::thread t([&] { waiter = Worker({"get1", "QMR", "Q", "20000"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(holder, SIGKILL);
  int status;
  waitpid(holder, &status, 0);
  t.join();
  // Nobody puts or commits: the waiter itself notices the dead connection.
  ASSERT_EQ(waiter.Stdout.rfind("only-0 backout=1 elapsed=", 0), 0u) << waiter.Stdout;
  double elapsed = std::atof(waiter.Stdout.c_str() + waiter.Stdout.find("elapsed=") + 8);
  EXPECT_LT(elapsed, 5000);
}

}  // namespace
}  // namespace qme2e
