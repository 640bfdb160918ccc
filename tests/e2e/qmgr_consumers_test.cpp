// Several message consumers on one connection against a started server:
// a message for any of them is handed over as it arrives, not when its
// consumer's turn comes; messages keep their order on each queue; a
// suspended connection or consumer is given nothing, and what waits for it
// is not lost; a consumer's own wait interval still ends on its own.
#include "qmgr_e2e.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace qme2e {
namespace {

class QmgrConsumers : public QmgrE2E {
 protected:
  pelktest::ProgramResult Consumers(const std::vector<std::string> &args) {
    std::vector<std::string> a = {"qmgr_consumers"};
    a.insert(a.end(), args.begin(), args.end());
    return Run(a, "", 60);
  }
};

TEST_F(QmgrConsumers, ThreeConsumersOnOneConnectionEachGetTheirMessagesAsTheyArrive) {
  Setup("QMK", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(Q3)\n");
  ASSERT_EQ(Qm({"start", "QMK"}).ExitStatus, 0);
  auto r = Consumers({"run", "QMK", "Q1", "Q2", "Q3"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  // The puts of m0..m11 went to Q1, Q2, Q3 in the order (7i + i/4) mod 3.
  std::vector<std::string> order[3];
  for (int i = 0; i < 12; ++i) order[(i * 7 + i / 4) % 3].push_back("m" + std::to_string(i));
  auto joined = [](const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &m : v) s += " " + m;
    return s;
  };
  EXPECT_EQ(Lines(r.Stdout),
            (std::vector<std::string>{
                "start 0 0",
                // Timed from the put to the callback, the median of five:
                // a consumer that waited for the others' turns would miss it.
                "third delivered within 100 ms: yes",
                "order Q1:" + joined(order[0]), "order Q2:" + joined(order[1]), "order Q3:" + joined(order[2]),
                // Suspended, the connection asks for nothing: the message
                // stays on its queue, and comes once the connection resumes.
                "suspend 0 0", "on Q2 while suspended: held", "Q2 held", "resume 0 0",
                // Q2's consumer suspended from Q1's callback: Q3's message
                // passes, Q2's waits for the resume.
                "suspend Q2 0", "Q1 pause", "Q3 passes", "resume Q2 0", "Q1 unpause", "Q2 waits",
                // A message larger than the first ask is asked for whole.
                "Q3 big 100000",
                "stop 0 0", "on Q1 after stop: after"}));
  // Nothing was taken that was not handed over.
  EXPECT_EQ(Lines(Worker({"browse", "QMK", "Q2"}).Stdout), std::vector<std::string>{});
  EXPECT_EQ(Lines(Worker({"browse", "QMK", "Q3"}).Stdout), std::vector<std::string>{});
  EXPECT_EQ(Qm({"stop", "QMK"}).ExitStatus, 0);
}

TEST_F(QmgrConsumers, OneConsumersWaitIntervalEndsWhileTheOthersWaitOn) {
  Setup("QMV", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(Q3)\n");
  ASSERT_EQ(Qm({"start", "QMV"}).ExitStatus, 0);
  auto r = Consumers({"expiry", "QMV", "Q1", "Q2", "Q3"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  // Q1's message makes its callback put one for Q2 and get one from Q3 on
  // the consumers' own connection; Q1's 300 ms then end without a message
  // and it is told.
  EXPECT_EQ(Lines(r.Stdout), (std::vector<std::string>{"get on Q3 0 aside", "Q1 report", "Q2 reported", "Q1 2033",
                                                       "stop 0 0"}));
  EXPECT_EQ(Qm({"stop", "QMV"}).ExitStatus, 0);
}

TEST_F(QmgrConsumers, TheConsumersOfAReconnectableConnectionAskAgainAfterARestart) {
  Setup("QMY", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n");
  ASSERT_EQ(Qm({"start", "QMY"}).ExitStatus, 0);
  std::string out = Dir.File("reconnect.out"), ready = Dir.File("reconnect.ready");
  pid_t pid = SpawnProgram("qmgr_consumers", {"reconnect", "QMY", "Q1", "Q2", ready}, {-1, out},
                           {"PELK_QMGR_RECONNECT_TIMEOUT=60"});
  ASSERT_TRUE(WaitFor(ready));
  // Their asks went with the old server; the new one is asked again.
  ASSERT_EQ(Qm({"stop", "QMY", "--immediate"}).ExitStatus, 0);
  ASSERT_EQ(Qm({"start", "QMY"}).ExitStatus, 0);
  ASSERT_EQ(Worker({"put", "QMY", "Q2", "1", "two"}).ExitStatus, 0);
  ASSERT_EQ(Worker({"put", "QMY", "Q1", "1", "one"}).ExitStatus, 0);
  EXPECT_EQ(Reap(pid), 0);
  EXPECT_EQ(Lines(pelktest::ReadFile(out)), (std::vector<std::string>{"start 0 0", "event 2544", "event 2545",
                                                                      "got Q1 one-0", "got Q2 two-0", "stop 0 0"}));
  EXPECT_EQ(Qm({"stop", "QMY"}).ExitStatus, 0);
}

}  // namespace
}  // namespace qme2e
