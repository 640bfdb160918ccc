// The backout threshold and backout queue of a queue: kept by the
// definition, shown by DISPLAY, read by MQINQ, so an application that
// counts backouts (as JMS does) can move a poisoned message aside.
#include "qm_fixture.h"

namespace qmtest {
namespace {

class BackoutTest : public QmgrTest {
 protected:
  std::string Display(const std::string &cmd) {
    pelkqm::MqscSession s;
    EXPECT_TRUE(pelkqm::OpenMqscSession("QMT", s));
    std::ostringstream out, err;
    EXPECT_TRUE(pelkqm::RunMqscCommand(s, cmd, out, err)) << err.str();
    return out.str();
  }
  std::string InqText(const std::string &q, MQLONG selector) {
    MQHOBJ h = Open(q, MQOO_INQUIRE);
    char buf[48];
    MQLONG cc, rc;
    MQINQ(Hc, h, 1, &selector, 0, nullptr, sizeof buf, buf, &cc, &rc);
    EXPECT_EQ(rc, MQRC_NONE);
    Close(h);
    return Trim(buf, sizeof buf);
  }
};

TEST_F(BackoutTest, ThresholdAndQueueAreKeptShownAndInquirable) {
  Mqsc("DEFINE QLOCAL(WORK) BOTHRESH(3) BOQNAME(WORK.BACKOUT)\n"
       "DEFINE QLOCAL(WORK.BACKOUT)\n"
       "DEFINE QLOCAL(PLAIN)\n");
  EXPECT_EQ(InqInt("WORK", MQIA_BACKOUT_THRESHOLD), 3);
  EXPECT_EQ(InqText("WORK", MQCA_BACKOUT_REQ_Q_NAME), "WORK.BACKOUT");
  EXPECT_EQ(InqInt("PLAIN", MQIA_BACKOUT_THRESHOLD), 0);
  EXPECT_EQ(InqText("PLAIN", MQCA_BACKOUT_REQ_Q_NAME), "");
  EXPECT_EQ(Display("DISPLAY QLOCAL(WORK) BOTHRESH BOQNAME"),
            "Queue details.\n"
            "   QUEUE(WORK)                             TYPE(QLOCAL)\n"
            "   BOQNAME(WORK.BACKOUT)                   BOTHRESH(3)\n");
  Mqsc("ALTER QLOCAL(WORK) BOTHRESH(5) BOQNAME(' ')\n");
  EXPECT_EQ(InqInt("WORK", MQIA_BACKOUT_THRESHOLD), 5);
  EXPECT_EQ(InqText("WORK", MQCA_BACKOUT_REQ_Q_NAME), "");
  // A model passes them on to the queues made from it.
  Mqsc("DEFINE QMODEL(POISON.MODEL) BOTHRESH(2) BOQNAME(WORK.BACKOUT) DEFTYPE(PERMDYN)\n");
  MQOD od = MQOD_DEFAULT;
  SetName(od.ObjectName, 48, "POISON.MODEL");
  SetName(od.DynamicQName, 48, "POISON.*");
  MQHOBJ h = MQHO_UNUSABLE_HOBJ;
  MQLONG cc, rc;
  MQOPEN(Hc, &od, MQOO_INPUT_SHARED | MQOO_INQUIRE, &h, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  MQLONG sel = MQIA_BACKOUT_THRESHOLD, v = -1;
  MQINQ(Hc, h, 1, &sel, 1, &v, 0, nullptr, &cc, &rc);
  EXPECT_EQ(v, 2);
  Close(h);
}

TEST_F(BackoutTest, TheCountAnApplicationComparesRisesWithEachBackout) {
  Mqsc("DEFINE QLOCAL(WORK) BOTHRESH(2) BOQNAME(WORK.BACKOUT)\nDEFINE QLOCAL(WORK.BACKOUT)\n");
  MQHOBJ out = Open("WORK", MQOO_OUTPUT);
  MQMD md = MQMD_DEFAULT;
  md.Persistence = MQPER_PERSISTENT;
  ASSERT_EQ(Put(out, "poison", MQPMO_NO_SYNCPOINT, &md), MQRC_NONE);
  Close(out);
  MQLONG threshold = InqInt("WORK", MQIA_BACKOUT_THRESHOLD);
  MQHOBJ in = Open("WORK", MQOO_INPUT_SHARED);
  MQLONG cc, rc;
  for (MQLONG expected = 0; expected < threshold; ++expected) {
    Got g = Get(in, MQGMO_SYNCPOINT);
    ASSERT_EQ(g.Reason, MQRC_NONE);
    EXPECT_EQ(g.Md.BackoutCount, expected);
    MQBACK(Hc, &cc, &rc);
  }
  Got g = Get(in, MQGMO_SYNCPOINT);
  ASSERT_EQ(g.Reason, MQRC_NONE);
  EXPECT_GE(g.Md.BackoutCount, threshold);
  // What the application then does: move it to the backout queue in the
  // same unit of work.
  MQHOBJ bo = Open(InqText("WORK", MQCA_BACKOUT_REQ_Q_NAME), MQOO_OUTPUT);
  MQMD again = g.Md;
  ASSERT_EQ(Put(bo, g.Data, MQPMO_SYNCPOINT, &again), MQRC_NONE);
  MQCMIT(Hc, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  Close(bo);
  EXPECT_EQ(Get(in).Reason, MQRC_NO_MSG_AVAILABLE);
  Close(in);
  EXPECT_EQ(InqInt("WORK.BACKOUT", MQIA_CURRENT_Q_DEPTH), 1);
}

}  // namespace
}  // namespace qmtest
