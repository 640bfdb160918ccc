// pelkqm as a user runs it, and messages moving between separate processes
// through libpelkqm.so.
#include "qmgr_e2e.h"

namespace qme2e {
namespace {

using QmgrAdmin = QmgrE2E;

// The tests drive pelkqm through Qm and an MQ application through Worker, each call a new process,
// so whatever a later step sees was kept by the queue manager and not by a program's memory. They
// check the printed text and the exit status together, since a script can fail in part and still
// do work.
TEST_F(QmgrAdmin, CreateDefineDisplayAndAFullQueue) {
  EXPECT_EQ(Qm({"create", "QMX"}).ExitStatus, 0);
  auto def = Qm({"mqsc", "QMX"}, "DEFINE QLOCAL(Q1) MAXDEPTH(5)\n");
  EXPECT_EQ(def.ExitStatus, 0) << def.Stderr;
  auto dis = Qm({"mqsc", "QMX", "DISPLAY", "QLOCAL(Q1)", "CURDEPTH"});
  EXPECT_EQ(dis.ExitStatus, 0);
  EXPECT_EQ(dis.Stdout, "Queue details.\n   QUEUE(Q1)                               TYPE(QLOCAL)\n   CURDEPTH(0)\n");
  auto put = Worker({"put", "QMX", "Q1", "6", "m"});
  EXPECT_EQ(put.Stdout, "MQPUT 6 failed 2053\n");
  EXPECT_NE(put.ExitStatus, 0);
  EXPECT_NE(Qm({"mqsc", "QMX", "DISPLAY QSTATUS(Q1)"}).Stdout.find("CURDEPTH(5)"), std::string::npos);
}

TEST_F(QmgrAdmin, LifecycleAndRefusals) {
  EXPECT_EQ(Qm({"create", "QMA"}).ExitStatus, 0);
  EXPECT_EQ(Qm({"create", "QMB"}).ExitStatus, 0);
  auto again = Qm({"create", "QMA"});
  EXPECT_NE(again.ExitStatus, 0);
  EXPECT_EQ(again.Stderr, "pelkqm: Queue manager QMA already exists.\n");
  EXPECT_EQ(Qm({"list"}).Stdout, "QMA\nQMB\n");
  auto bad = Qm({"mqsc", "QMA"}, "DEFINE QLOCAL(OK1)\nDEFINE QLOCAL(BAD) WIBBLE(1)\nDEFINE QLOCAL(OK2)\n");
  EXPECT_EQ(bad.ExitStatus, 10);  // the good commands still ran
  EXPECT_EQ(bad.Stderr, "pelkqm: Unknown attribute 'WIBBLE' for QLOCAL.\n");
  EXPECT_EQ(bad.Stdout, "Queue OK1 created.\nQueue OK2 created.\n");
  // Status 20 is for a queue manager that does not exist or an unknown subcommand; a refused
  // command in a script, or a refused name for a new queue manager, gives 10.
  EXPECT_EQ(Qm({"mqsc", "NOSUCH", "DISPLAY QUEUE(*)"}).ExitStatus, 20);
  EXPECT_EQ(Qm({"frobnicate"}).ExitStatus, 20);
  EXPECT_EQ(Qm({"delete", "QMB"}).ExitStatus, 0);
  EXPECT_EQ(Qm({"list"}).Stdout, "QMA\n");
  // Connecting by name does not create the deleted queue manager again; it fails with 2058.
  auto missing = Worker({"get1", "QMB", "Q", "0"});
  EXPECT_EQ(missing.Stdout, "MQCONN failed 2058\n");
  EXPECT_EQ(Qm({"create", "../evil"}).ExitStatus, 10);
}

TEST_F(QmgrAdmin, PutInOneProcessBrowseGetAndBackOutInOthers) {
  Setup("QMP", "DEFINE QLOCAL(WORK)\n");
  ASSERT_EQ(Worker({"put", "QMP", "WORK", "3", "job"}).ExitStatus, 0);
  EXPECT_EQ(Worker({"browse", "QMP", "WORK"}).Stdout, "job-0\njob-1\njob-2\n");
  EXPECT_EQ(Worker({"browse", "QMP", "WORK"}).Stdout, "job-0\njob-1\njob-2\n");  // browsing removed nothing
  EXPECT_EQ(Worker({"backout", "QMP", "WORK"}).Stdout, "job-0\n");
  auto g = Worker({"get1", "QMP", "WORK", "0"});
  // The elapsed time differs from run to run, so it is cut off. The backed-out message is first in
  // the queue again and counts one backout.
  EXPECT_EQ(g.Stdout.substr(0, g.Stdout.find(" elapsed")), "job-0 backout=1");
  EXPECT_EQ(Worker({"get", "QMP", "WORK", "0"}).Stdout, "job-1\njob-2\n");
}

TEST_F(QmgrAdmin, DefaultQueueManagerCreatedOnFirstConnectionOnce) {
  // Eight processes connect to the default queue manager at the same moment.
  std::vector<std::thread> t;
  // The vector has its full size before the threads start, so each writes its own element without
  // a lock and nothing is moved meanwhile.
  std::vector<pelktest::ProgramResult> results(8);
  for (int i = 0; i < 8; ++i) {
    t.emplace_back([&, i] { results[i] = Worker({"put", "", "DEV.QUEUE.1", "1", "p" + std::to_string(i)}); });
  }
  for (auto &th : t) th.join();
  for (auto &r : results) EXPECT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
  EXPECT_EQ(Qm({"list"}).Stdout, "QM1\n");
  // Eight messages in QM1 show that all eight processes reached the same queue manager, and that
  // none created a second one over it.
  EXPECT_EQ(Lines(Worker({"browse", "QM1", "DEV.QUEUE.1"}).Stdout).size(), 8u);
}

}  // namespace
}  // namespace qme2e
