// pelk's event handler (-xv) on a reconnectable connection (-xr) while the
// queue manager's server stops and starts again under a waiting get.
#include "qmgr_e2e.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace qme2e {
namespace {

class EventHandlerE2E : public QmgrE2E {
 protected:
  // True once the queue has an open input handle (pelk is at its get).
  bool WaitForInputHandle(const std::string &qm, const std::string &q) {
    for (int i = 0; i < 300; ++i) {
      if (Qm({"mqsc", qm, "DISPLAY QSTATUS(" + q + ")"}).Stdout.find("IPPROCS(1)") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

// The two status blocks as MQSTAT answers them: while reconnecting the
// connection names its queue manager and the break; once back, all is well.
const std::string kBlank48(48, ' ');
const std::string kReconnectingStatus =
    "  MQSTAT_TYPE_RECONNECTION\n"
    "    CompCode   :2\n"
    "    Reason     :2009 Connection broken\n"
    "    Object Type:5\n"
    "    Object Name:'QMR" + std::string(45, ' ') + "'\n"
    "    Object Qmgr:'" + kBlank48 + "'\n";
const std::string kHealthyStatus =
    "    CompCode   :0\n"
    "    Reason     :0 OK\n"
    "    Object Type:5\n"
    "    Object Name:'" + kBlank48 + "'\n"
    "    Object Qmgr:'" + kBlank48 + "'\n";

TEST_F(EventHandlerE2E, ReconnectEventsAreShownWithTheirStatusAcrossARestart) {
  Setup("QMR", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Qm({"start", "QMR"}).ExitStatus, 0);
  std::string out = Dir.File("pelk.out");
  pid_t pid = SpawnProgram("pelk", {"-mQMR", "-IQ1", "-xrv", "-w60", "-L1", "-vQ"}, {-1, out},
                           {"PELK_QMGR_RECONNECT_TIMEOUT=60"});
  ASSERT_TRUE(WaitForInputHandle("QMR", "Q1"));
  ASSERT_EQ(Qm({"stop", "QMR", "--immediate"}).ExitStatus, 0);
  ASSERT_EQ(Qm({"start", "QMR"}).ExitStatus, 0);
  ASSERT_EQ(Worker({"put", "QMR", "Q1", "1", "after"}).ExitStatus, 0);
  EXPECT_EQ(Reap(pid), 0);
  EXPECT_EQ(pelktest::ReadFile(out), "Event Handler Registered\n"
                                     "EH : Event call RC(2544) Reconnecting\n" +
                                         kReconnectingStatus + "  MQSTAT_TYPE_RECONNECTION_ERROR\n" + kHealthyStatus +
                                         "EH : Event call RC(2545) Reconnected\n"
                                         "  MQSTAT_TYPE_RECONNECTION\n" +
                                         kHealthyStatus + "  MQSTAT_TYPE_RECONNECTION_ERROR\n" + kHealthyStatus +
                                         "after-0\n");
  EXPECT_EQ(Qm({"stop", "QMR"}).ExitStatus, 0);
}

}  // namespace
}  // namespace qme2e
