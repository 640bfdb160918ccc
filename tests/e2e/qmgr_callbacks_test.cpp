// Message consumers, the event handler and MQSTAT of libpelkqm.so against
// a started server: consumers on the library thread and under
// MQCTL(MQOP_START_WAIT), a reconnection across a restart of the server
// as the event handler sees it, and asynchronous puts counted by MQSTAT.
#include "qmgr_e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace qme2e {
namespace {

class QmgrCallbacks : public QmgrE2E {
 protected:
  // Starts qmgr_async in the background with its output in a file.
  pid_t Spawn(const std::vector<std::string> &args, const std::string &out) {
    return SpawnProgram("qmgr_async", args, {-1, out}, {"PELK_QMGR_RECONNECT_TIMEOUT=60"});
  }
  pelktest::ProgramResult Async(const std::vector<std::string> &args) {
    std::vector<std::string> a = {"qmgr_async"};
    a.insert(a.end(), args.begin(), args.end());
    return Run(a, "", 60);
  }
};

TEST_F(QmgrCallbacks, AConsumerOnTheLibraryThreadIsStoppedWhileItsGetWaits) {
  Setup("QMC", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Qm({"start", "QMC"}).ExitStatus, 0);
  std::string out = Dir.File("consume.out"), ready = Dir.File("consume.ready");
  pid_t pid = Spawn({"consume", "QMC", "Q1", "3", ready}, out);
  ASSERT_TRUE(WaitFor(ready));
  // The messages arrive while the consumer waits in the server; after the
  // third, the program stops it from its main thread while it waits again.
  ASSERT_EQ(Worker({"put", "QMC", "Q1", "3", "m"}).ExitStatus, 0);
  EXPECT_EQ(Reap(pid), 0);
  EXPECT_EQ(Lines(pelktest::ReadFile(out)), (std::vector<std::string>{
                                                "register call", "start call", "put while started 2500", "msg m-0",
                                                "msg m-1", "msg m-2", "stop call", "stop 0 0", "put after stop 0",
                                                "deregister call"}));
  // The put after the stop went to the queue; nothing else is left.
  EXPECT_EQ(Lines(Worker({"browse", "QMC", "Q1"}).Stdout), std::vector<std::string>{"after"});
  EXPECT_EQ(Qm({"stop", "QMC"}).ExitStatus, 0);
}

TEST_F(QmgrCallbacks, StartWaitRunsConsumersOnTheCallersThreadInItsUnitOfWork) {
  Setup("QMW", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Worker({"put", "QMW", "Q1", "3", "w"}).ExitStatus, 0);
  auto r = Async({"startwait", "QMW", "Q1", "2"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(Lines(r.Stdout), (std::vector<std::string>{"start_wait without consumers 2 2446", "register call",
                                                        "start call", "msg w-0", "msg w-1", "stop call",
                                                        "start_wait 0 0", "backout 0"}));
  // Backed out: both messages are back, with the third.
  EXPECT_EQ(Lines(Worker({"browse", "QMW", "Q1"}).Stdout), (std::vector<std::string>{"w-0", "w-1", "w-2"}));
}

TEST_F(QmgrCallbacks, AConsumerWhoseWaitIntervalEndsIsToldNoMessageIsAvailable) {
  Setup("QME", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Worker({"put", "QME", "Q1", "2", "e"}).ExitStatus, 0);
  auto r = Async({"expiry", "QME", "Q1", "300"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  // The messages first; then, with the queue empty, the interval ends and
  // the consumer is called without one (it stops the connection then).
  EXPECT_EQ(Lines(r.Stdout), (std::vector<std::string>{"msg e-0", "msg e-1", "browsed 2 2033 state 0",
                                                        "start_wait 0 0"}));
}

TEST_F(QmgrCallbacks, ResumeAfterASuspendedStartWaitRunsTheConsumersOnItsCaller) {
  Setup("QMU", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Worker({"put", "QMU", "Q1", "3", "r"}).ExitStatus, 0);
  auto r = Async({"resumewait", "QMU", "Q1"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  // Suspended, START_WAIT returns 2521 as a warning and the connection
  // stays started; START is refused (2534); RESUME blocks while the consumer
  // takes its second message and stops the connection; a stopped one
  // cannot be resumed or suspended.
  EXPECT_EQ(Lines(r.Stdout), (std::vector<std::string>{"msg r-0", "start_wait 1 2521", "start while suspended 2 2534",
                                                        "msg r-1", "resume 0 0", "resume when stopped 2 2534",
                                                        "suspend when stopped 2 2534"}));
  EXPECT_EQ(Lines(Worker({"browse", "QMU", "Q1"}).Stdout), std::vector<std::string>{"r-2"});
}

TEST_F(QmgrCallbacks, AReconnectableConnectionSurvivesARestartOfTheServer) {
  Setup("QMR", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Qm({"start", "QMR"}).ExitStatus, 0);
  std::string out = Dir.File("events.out"), ready = Dir.File("events.ready");
  pid_t pid = Spawn({"events", "QMR", "Q1", "30000", ready}, out);
  ASSERT_TRUE(WaitFor(ready));
  // Its get waits in the server while the server stops and starts again.
  ASSERT_EQ(Qm({"stop", "QMR", "--immediate"}).ExitStatus, 0);
  ASSERT_EQ(Qm({"start", "QMR"}).ExitStatus, 0);
  ASSERT_EQ(Worker({"put", "QMR", "Q1", "2", "after"}).ExitStatus, 0);
  EXPECT_EQ(Reap(pid), 0);
  // The event handler saw the reconnection begin (MQSTAT then names the
  // reason and the queue manager) and end; the waiting get went on.
  EXPECT_EQ(Lines(pelktest::ReadFile(out)), (std::vector<std::string>{
                                                "event 2544 state 1 stat 0 2 2009 'QMR'",
                                                "event 2545 state 0 stat 0 0 0 '   '", "get 0 after-0",
                                                "get 0 after-1", "disc 0"}));
  EXPECT_EQ(Qm({"stop", "QMR"}).ExitStatus, 0);
}

TEST_F(QmgrCallbacks, WithoutReconnectionTheNextCallFindsTheConnectionBroken) {
  Setup("QMB", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Qm({"start", "QMB"}).ExitStatus, 0);
  std::string out = Dir.File("broken.out"), ready = Dir.File("broken.ready");
  pid_t pid = Spawn({"events", "QMB", "Q1", "30000", ready, "noreconnect"}, out);
  ASSERT_TRUE(WaitFor(ready));
  ASSERT_EQ(Qm({"stop", "QMB", "--immediate"}).ExitStatus, 0);
  ASSERT_EQ(Qm({"start", "QMB"}).ExitStatus, 0);
  EXPECT_EQ(Reap(pid), 0);
  std::vector<std::string> lines = Lines(pelktest::ReadFile(out));
  // The waiting get ends with the stop; the next call finds the connection
  // gone, and so does the event handler (on its own thread, so in any order).
  ASSERT_EQ(lines.size(), 4u) << pelktest::ReadFile(out);
  EXPECT_EQ(lines[0], "get 2162 ");
  std::vector<std::string> rest(lines.begin() + 1, lines.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"disc 2009", "event 2009 state 4 stat 0 0 0 '   '", "get 2009 "}));
}

TEST_F(QmgrCallbacks, AConsumerThatAskedToFailIfQuiescingEndsWhenTheServerQuiesces) {
  Setup("QMQ", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Qm({"start", "QMQ"}).ExitStatus, 0);
  std::string out = Dir.File("quiesce.out"), ready = Dir.File("quiesce.ready");
  pid_t pid = Spawn({"quiesce", "QMQ", "Q1", ready}, out);
  ASSERT_TRUE(WaitFor(ready));
  // The stop waits for the connection, which goes once its consumer is told.
  auto stop = Qm({"stop", "QMQ", "--timeout", "30"});
  EXPECT_EQ(stop.Stdout, "Queue manager QMQ ended.\n");
  EXPECT_EQ(Reap(pid), 0);
  EXPECT_EQ(Lines(pelktest::ReadFile(out)),
            (std::vector<std::string>{"msg failed 2161 state 4", "event 2161", "disc 0"}));
}

TEST_F(QmgrCallbacks, AnIdleConnectionsEventHandlerIsToldThatTheServerQuiesces) {
  Setup("QMN", "DEFINE QLOCAL(Q1)\n");
  ASSERT_EQ(Qm({"start", "QMN"}).ExitStatus, 0);
  std::string out = Dir.File("idle.out"), ready = Dir.File("idle.ready");
  pid_t pid = Spawn({"idlequiesce", "QMN", ready}, out);
  ASSERT_TRUE(WaitFor(ready));
  // No call of the application runs: the server tells it unasked, and the
  // stop ends as soon as the application disconnects.
  auto stop = Qm({"stop", "QMN", "--timeout", "30"});
  EXPECT_EQ(stop.Stdout, "Queue manager QMN ended.\n");
  EXPECT_EQ(Reap(pid), 0);
  EXPECT_EQ(Lines(pelktest::ReadFile(out)), (std::vector<std::string>{"event 2161 cc 1", "disc 0"}));
}

TEST_F(QmgrCallbacks, AsynchronousPutsAreCountedByMqstat) {
  Setup("QMX", "DEFINE QLOCAL(Q1) MAXDEPTH(3)\n");
  auto r = Async({"asyncput", "QMX", "Q1", "5"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(Lines(r.Stdout), (std::vector<std::string>{"msgids AMQ  distinct yes",
                                                        "stat 0 ok 3 warn 0 fail 2 first 2 2053 'Q1'",
                                                        "again ok 0 fail 0"}));
  EXPECT_EQ(Lines(Worker({"browse", "QMX", "Q1"}).Stdout),
            (std::vector<std::string>{"async-0", "async-1", "async-2"}));
}

}  // namespace
}  // namespace qme2e
