// MQCB, MQCTL and MQSTAT refuse what they cannot do with IBM's reasons;
// the consumers themselves are run end to end (qmgr_callbacks_test).
#include "qm_fixture.h"

namespace {

using qmtest::QmgrTest;

// Gives the descriptors a non-null function to register; the tests here never start delivery to
// it.
void Noop(MQHCONN, PMQVOID, PMQVOID, PMQVOID, PMQCBC) {}

class CallbacksTest : public QmgrTest {
 protected:
  // Builds a descriptor that registers cleanly, so a case that changes one field can put the
  // refusal down to that field.
  MQCBD Cbd(MQLONG type = MQCBT_MESSAGE_CONSUMER) {
    MQCBD cbd = {MQCBD_DEFAULT};
    cbd.CallbackType = type;
    cbd.CallbackFunction = reinterpret_cast<MQPTR>(&Noop);
    return cbd;
  }
  // Returns the reason code alone; the completion code is dropped because the reason tells the
  // cases apart.
  MQLONG Cb(MQLONG op, MQCBD *cbd, MQHOBJ hobj) {
    MQLONG cc, rc;
    MQCB(Hc, op, cbd, hobj, nullptr, nullptr, &cc, &rc);
    return rc;
  }
};

TEST_F(CallbacksTest, RegistrationsAreCheckedAsTheQueueManagerChecksThem) {
  Mqsc("DEFINE QLOCAL(Q1)\n");
  MQHOBJ in = Open("Q1", MQOO_INPUT_SHARED);
  MQHOBJ out = Open("Q1", MQOO_OUTPUT);
  struct Case {
    const char *What;
    void (*Change)(MQCBD &);
    MQLONG Op;
    bool OutputHandle;
    MQLONG Reason;
  };
  // Order matters: the first case leaves a consumer registered on the input handle, and the
  // refused cases after it must not remove it, because the deregistration after the loop expects
  // to find it.
  const Case cases[] = {
      {"a consumer on an input handle", [](MQCBD &) {}, MQOP_REGISTER, false, MQRC_NONE},
      {"on an output handle", [](MQCBD &) {}, MQOP_REGISTER, true, MQRC_NOT_OPEN_FOR_INPUT},
      {"a bad descriptor", [](MQCBD &c) { c.StrucId[0] = 'X'; }, MQOP_REGISTER, false, MQRC_CBD_ERROR},
      {"a bad callback type", [](MQCBD &c) { c.CallbackType = 7; }, MQOP_REGISTER, false, MQRC_CALLBACK_TYPE_ERROR},
      {"multicast events", [](MQCBD &c) { c.Options = MQCBDO_MC_EVENT_CALL; }, MQOP_REGISTER, false,
       MQRC_OPTIONS_ERROR},
      {"no function", [](MQCBD &c) { c.CallbackFunction = nullptr; }, MQOP_REGISTER, false, MQRC_CALLBACK_LINK_ERROR},
      {"a bad length", [](MQCBD &c) { c.MaxMsgLength = -2; }, MQOP_REGISTER, false, MQRC_MAX_MSG_LENGTH_ERROR},
      {"suspend and resume at once", [](MQCBD &) {}, MQOP_REGISTER | MQOP_SUSPEND | MQOP_RESUME, false,
       MQRC_OPERATION_ERROR},
      {"an unknown operation", [](MQCBD &) {}, 3, false, MQRC_OPERATION_ERROR},
  };
  for (const Case &c : cases) {
    // A new descriptor for each case keeps one case's change out of the next.
    MQCBD cbd = Cbd();
    c.Change(cbd);
    EXPECT_EQ(Cb(c.Op, &cbd, c.OutputHandle ? out : in), c.Reason) << c.What;
  }
  // Deregistered once; the second time there is nothing to deregister.
  EXPECT_EQ(Cb(MQOP_DEREGISTER, nullptr, in), MQRC_NONE);
  // Same handle and arguments as the call before, so only the missing registration can explain the
  // different reason.
  EXPECT_EQ(Cb(MQOP_DEREGISTER, nullptr, in), MQRC_CALLBACK_NOT_REGISTERED);
  // An event handler belongs to the connection and not to a queue, hence MQHO_NONE in place of an
  // object handle.
  MQCBD handler = Cbd(MQCBT_EVENT_HANDLER);
  EXPECT_EQ(Cb(MQOP_REGISTER, &handler, MQHO_NONE), MQRC_NONE);
  EXPECT_EQ(Cb(MQOP_DEREGISTER, &handler, MQHO_NONE), MQRC_NONE);
}

TEST_F(CallbacksTest, ControlAndStatusRefuseWhatTheyDoNotKnow) {
  MQLONG cc, rc;
  MQCTL(Hc, 99, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_OPERATION_ERROR);
  // The version is the one field changed from the default, and MQOP_START is a valid operation, so
  // the refusal concerns the structure.
  MQCTLO bad = {MQCTLO_DEFAULT};
  bad.Version = 2;
  MQCTL(Hc, MQOP_START, &bad, &cc, &rc);
  EXPECT_EQ(rc, MQRC_CTLO_ERROR);
  // Started with no consumers to run, START_WAIT has nothing to wait for.
  MQCTL(Hc, MQOP_START_WAIT, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NO_CALLBACKS_ACTIVE);
  // MQOP_STOP is valid too; here the handle is wrong, being an offset from the real one that no
  // MQCONN returned.
  MQCTL(Hc + 1000, MQOP_STOP, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_HCONN_ERROR);
  MQSTS sts = {MQSTS_DEFAULT};
  MQSTAT(Hc, 9, &sts, &cc, &rc);
  EXPECT_EQ(rc, MQRC_STAT_TYPE_ERROR);
  // A connection that never lost its server reports nothing.
  MQSTAT(Hc, MQSTAT_TYPE_RECONNECTION, &sts, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(sts.CompCode, MQCC_OK);
  EXPECT_EQ(sts.Reason, MQRC_NONE);
  MQSTAT(Hc, MQSTAT_TYPE_RECONNECTION_ERROR, &sts, &cc, &rc);
  EXPECT_EQ(sts.Reason, MQRC_NONE);
}

TEST_F(CallbacksTest, ReconnectionAskedForAndAgainstAtOnceIsRefused) {
  MQCNO cno = {MQCNO_DEFAULT};
  // The two options contradict each other, so the call must fail on its options and not pick one
  // of them.
  cno.Options = MQCNO_RECONNECT | MQCNO_RECONNECT_DISABLED;
  char name[48];
  qmtest::SetName(name, 48, "QMT");
  MQHCONN h;
  MQLONG cc, rc;
  MQCONNX(name, &cno, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_OPTIONS_ERROR);
}

}  // namespace
