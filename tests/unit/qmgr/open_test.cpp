// MQOPEN and MQCLOSE: reasons, name resolution, dynamic queues and
// distribution lists.
#include "qm_fixture.h"

#include <set>

namespace qmtest {
namespace {

// Opens and closes objects through the MQI and checks the completion and reason codes along with
// what MQOPEN writes back into its descriptor. Each test starts from the same set of local, alias,
// remote and model queues, defined by MQSC in SetUp. Tests that need only a handle and a reason
// use the Open helper; those that set or read descriptor fields call MQOPEN themselves. The
// dynamic queue tests follow a generated name from open through close or disconnect to a second
// open that must fail.
class OpenTest : public QmgrTest {
 protected:
  void SetUp() override {
    QmgrTest::SetUp();
    // QM2 is a transmission queue named after the remote queue manager, so RQ and QMALIAS find it
    // without an XMITQ. No queue is called QM3 or QM4, so RQX and QMALIASX have to name XQ. A
    // QREMOTE without RNAME serves as a queue manager alias, and BROKEN points at a queue that is
    // not defined.
    Mqsc("DEFINE QLOCAL(LQ)\n"
         "DEFINE QALIAS(AQ) TARGET(LQ)\n"
         "DEFINE QALIAS(BROKEN) TARGET(NOWHERE)\n"
         "DEFINE QLOCAL(QM2) USAGE(XMITQ)\n"
         "DEFINE QLOCAL(XQ) USAGE(XMITQ)\n"
         "DEFINE QREMOTE(RQ) RNAME(THEIRQ) RQMNAME(QM2)\n"
         "DEFINE QREMOTE(RQX) RNAME(THEIRQ) RQMNAME(QM3) XMITQ(XQ)\n"
         "DEFINE QREMOTE(QMALIAS) RQMNAME(QM2)\n"
         "DEFINE QREMOTE(QMALIASX) RQMNAME(QM4) XMITQ(XQ)\n"
         "DEFINE QMODEL(MODEL.T) DEFTYPE(TEMPDYN)\n"
         "DEFINE QMODEL(MODEL.P) DEFTYPE(PERMDYN)\n");
  }
};

TEST_F(OpenTest, ReasonsForNamesAndOptions) {
  // The LQ cases pin the rules between options: at least one kind of access, one input mode, one
  // bind mode, context passing or setting only with output, and saving context only with input.
  // The same pass-context option succeeds once it is paired with MQOO_OUTPUT.
  struct Case {
    const char *Queue;
    MQLONG Options;
    MQLONG Reason;
  } cases[] = {
      {"LQ", MQOO_INPUT_SHARED | MQOO_OUTPUT | MQOO_BROWSE | MQOO_INQUIRE | MQOO_SET, MQRC_NONE},
      {"NOSUCH", MQOO_OUTPUT, MQRC_UNKNOWN_OBJECT_NAME},
      {"", MQOO_OUTPUT, MQRC_UNKNOWN_OBJECT_NAME},
      {"BROKEN", MQOO_OUTPUT, MQRC_UNKNOWN_ALIAS_BASE_Q},
      {"RQ", MQOO_OUTPUT, MQRC_NONE},
      {"RQ", MQOO_INPUT_SHARED, MQRC_OPTION_NOT_VALID_FOR_TYPE},
      {"RQ", MQOO_BROWSE, MQRC_OPTION_NOT_VALID_FOR_TYPE},
      {"LQ", 0, MQRC_OPTIONS_ERROR},
      {"LQ", MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE, MQRC_OPTIONS_ERROR},
      {"LQ", MQOO_PASS_ALL_CONTEXT | MQOO_INPUT_SHARED, MQRC_OPTIONS_ERROR},
      {"LQ", MQOO_SET_ALL_CONTEXT, MQRC_OPTIONS_ERROR},
      {"LQ", MQOO_SAVE_ALL_CONTEXT | MQOO_OUTPUT, MQRC_OPTIONS_ERROR},
      {"LQ", MQOO_OUTPUT | MQOO_PASS_ALL_CONTEXT | MQOO_ALTERNATE_USER_AUTHORITY, MQRC_NONE},
      {"LQ", MQOO_OUTPUT | MQOO_BIND_ON_OPEN | MQOO_BIND_NOT_FIXED, MQRC_OPTIONS_ERROR},
      {"LQ", MQOO_OUTPUT | 0x40000000, MQRC_OPTIONS_ERROR},
  };
  for (const Case &c : cases) {
    // MQRC_NONE is zero, so the start value of -1 keeps an unset reason from passing as success.
    MQLONG reason = -1;
    MQHOBJ h = Open(c.Queue, c.Options, &reason);
    EXPECT_EQ(reason, c.Reason) << c.Queue << " options " << c.Options;
    // A handle left open would keep LQ in use for the cases that follow.
    if (reason == MQRC_NONE) Close(h);
  }
}

TEST_F(OpenTest, ExclusiveInputExcludesOtherInput) {
  // A second connection shows that exclusive use holds between connections and not just between
  // handles of one.
  MQHCONN other = Connect("QMT");
  MQHOBJ ex = Open("LQ", MQOO_INPUT_EXCLUSIVE);
  MQLONG reason;
  Open("LQ", MQOO_INPUT_SHARED, &reason, other);
  EXPECT_EQ(reason, MQRC_OBJECT_IN_USE);
  // The connection that owns the exclusive handle is refused as well: the check goes by open
  // handle, not by who holds it.
  Open("LQ", MQOO_INPUT_EXCLUSIVE, &reason);
  EXPECT_EQ(reason, MQRC_OBJECT_IN_USE);
  MQHOBJ out = Open("LQ", MQOO_OUTPUT, &reason, other);  // output is not input
  EXPECT_EQ(reason, MQRC_NONE);
  Close(ex);
  MQHOBJ shared = Open("LQ", MQOO_INPUT_SHARED, &reason, other);
  EXPECT_EQ(reason, MQRC_NONE);
  // The rule works in the other direction too, since one shared reader blocks an exclusive open.
  Open("LQ", MQOO_INPUT_EXCLUSIVE, &reason);
  EXPECT_EQ(reason, MQRC_OBJECT_IN_USE);
  // A handle belongs to the connection that opened it, so these two are closed on the second one.
  Close(shared, other);
  Close(out, other);
  MQLONG cc, rc;
  MQDISC(&other, &cc, &rc);
}

TEST_F(OpenTest, QueueManagerObjectTakesInquireOnly) {
  MQOD od = MQOD_DEFAULT;
  od.ObjectType = MQOT_Q_MGR;
  MQHOBJ h;
  MQLONG cc, rc;
  // The name is still blank, and the reason given concerns the option and not the name.
  MQOPEN(Hc, &od, MQOO_OUTPUT, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_OPTION_NOT_VALID_FOR_TYPE);
  // Only the name changes between the next two opens, so it alone decides between the unknown name
  // and success.
  SetName(od.ObjectName, 48, "OTHERQM");
  MQOPEN(Hc, &od, MQOO_INQUIRE, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_UNKNOWN_OBJECT_NAME);
  SetName(od.ObjectName, 48, "QMT");
  MQOPEN(Hc, &od, MQOO_INQUIRE, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
}

TEST_F(OpenTest, ResolvedNamesOfAliasRemoteAndOtherQueueManager) {
  // A remote queue resolves to the name and queue manager at the far end, not to the transmission
  // queue that carries the message. SOMEQ is defined nowhere here and still opens, as a queue on
  // another queue manager cannot be checked locally.
  struct Case {
    const char *Queue;
    const char *QMgr;
    const char *ResolvedQ;
    const char *ResolvedQMgr;
  } cases[] = {
      {"LQ", "", "LQ", "QMT"},
      {"AQ", "", "LQ", "QMT"},
      {"RQ", "", "THEIRQ", "QM2"},
      {"RQX", "", "THEIRQ", "QM3"},
      {"SOMEQ", "QM2", "SOMEQ", "QM2"},
      {"LQ", "QMT", "LQ", "QMT"},
      {"SOMEQ", "QMALIAS", "SOMEQ", "QM2"},    // a queue manager alias names the real one
      {"SOMEQ", "QMALIASX", "SOMEQ", "QM4"},
  };
  for (const Case &c : cases) {
    MQOD od = MQOD_DEFAULT;
    // The resolved name fields belong to version 3 of the MQOD; a lower version would not have
    // them filled in.
    od.Version = MQOD_VERSION_3;
    SetName(od.ObjectName, 48, c.Queue);
    SetName(od.ObjectQMgrName, 48, c.QMgr);
    MQHOBJ h;
    MQLONG cc, rc;
    MQOPEN(Hc, &od, MQOO_OUTPUT, &h, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE) << c.Queue;
    EXPECT_EQ(Trim(od.ResolvedQName, 48), c.ResolvedQ) << c.Queue;
    EXPECT_EQ(Trim(od.ResolvedQMgrName, 48), c.ResolvedQMgr) << c.Queue;
    Close(h);
  }
  MQOD od = MQOD_DEFAULT;
  SetName(od.ObjectName, 48, "X");
  // No transmission queue and no queue manager alias has this name, so there is no route. The next
  // case finds a queue of the given name but of the wrong usage, which has its own reason.
  SetName(od.ObjectQMgrName, 48, "UNKNOWNQM");
  MQHOBJ h;
  MQLONG cc, rc;
  MQOPEN(Hc, &od, MQOO_OUTPUT, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_UNKNOWN_REMOTE_Q_MGR);
  SetName(od.ObjectQMgrName, 48, "LQ");  // a local queue that is no transmission queue
  MQOPEN(Hc, &od, MQOO_OUTPUT, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_XMIT_Q_USAGE_ERROR);
}

TEST_F(OpenTest, TemporaryDynamicQueueLivesWithItsHandle) {
  MQOD od;
  MQLONG reason;
  // MQOPEN replaces the model's name in the descriptor with that of the queue it made, which is
  // the only way to learn the name.
  MQHOBJ h = Open("MODEL.T", MQOO_INPUT_EXCLUSIVE | MQOO_OUTPUT, &reason, 0, &od);
  ASSERT_EQ(reason, MQRC_NONE);
  std::string name = Trim(od.ObjectName, 48);
  // Finding the prefix at position 0 is a starts-with test; the size check below makes sure
  // something was generated after those four characters.
  EXPECT_EQ(name.rfind("AMQ.", 0), 0u) << name;
  EXPECT_GT(name.size(), 4u);
  EXPECT_EQ(Trim(od.ObjectQMgrName, 48), "QMT");
  ASSERT_EQ(Put(h, "kept until close"), MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  md.Persistence = MQPER_PERSISTENT;
  // A temporary dynamic queue goes with its handle, so it takes no message that is meant to
  // survive a restart.
  EXPECT_EQ(Put(h, "persistent", MQPMO_NO_SYNCPOINT, &md), MQRC_PERSISTENT_NOT_ALLOWED);
  MQHOBJ h2 = Open("MODEL.T", MQOO_OUTPUT, &reason, 0, &od);
  EXPECT_NE(Trim(od.ObjectName, 48), name);  // every open makes a new queue
  Close(h2);
  // Closing the creating handle deletes the queue although a message is still on it, with no purge
  // option needed.
  Close(h);
  Open(name, MQOO_OUTPUT, &reason);
  EXPECT_EQ(reason, MQRC_UNKNOWN_OBJECT_NAME);
}

TEST_F(OpenTest, DynamicQueueNames) {
  struct Case {
    std::string Pattern;
    MQLONG Reason;
    size_t PrefixLength;  // characters kept before the generated part
  } cases[] = {
      {"APP.REPLY.*", MQRC_NONE, 10},
      {"*", MQRC_NONE, 0},
      {std::string(32, 'P') + "*", MQRC_NONE, 32},
      {std::string(33, 'P') + "*", MQRC_DYNAMIC_Q_NAME_ERROR, 0},  // no room for the generated part
      {"APP.*.REPLY", MQRC_DYNAMIC_Q_NAME_ERROR, 0},               // '*' not at the end
      {"APP!*", MQRC_DYNAMIC_Q_NAME_ERROR, 0},
      {"", MQRC_DYNAMIC_Q_NAME_ERROR, 0},
      {"FIXED.NAME", MQRC_NONE, 10},
  };
  for (const Case &c : cases) {
    MQOD od = MQOD_DEFAULT;
    SetName(od.ObjectName, 48, "MODEL.T");
    SetName(od.DynamicQName, 48, c.Pattern);
    MQHOBJ h;
    MQLONG cc, rc;
    MQOPEN(Hc, &od, MQOO_OUTPUT, &h, &cc, &rc);
    EXPECT_EQ(rc, c.Reason) << c.Pattern;
    // Stopping here for refused names also keeps the empty pattern away from back() below, which
    // needs at least one character.
    if (rc != MQRC_NONE) continue;
    std::string name = Trim(od.ObjectName, 48);
    std::string prefix = c.Pattern.substr(0, c.PrefixLength);
    EXPECT_EQ(name.substr(0, c.PrefixLength), prefix) << c.Pattern;
    // The generated part is 16 characters: "APP.REPLY.*" gives 10 + 16 = 26, and a prefix of 32
    // just fills the 48 of a queue name. Without an asterisk the name is used as it stands, so
    // "FIXED.NAME" stays at 10.
    EXPECT_EQ(name.size(), c.Pattern.back() == '*' ? c.PrefixLength + 16 : c.PrefixLength) << name;
    Close(h);
  }
}

TEST_F(OpenTest, TemporaryDynamicQueueGoesAtDisconnect) {
  MQHCONN other = Connect("QMT");
  MQOD od;
  MQLONG reason;
  // The returned handle is dropped on purpose, so that nothing but the disconnect can end the
  // queue.
  Open("MODEL.T", MQOO_INPUT_SHARED, &reason, other, &od);
  ASSERT_EQ(reason, MQRC_NONE);
  std::string name = Trim(od.ObjectName, 48);
  MQLONG cc, rc;
  MQDISC(&other, &cc, &rc);
  Open(name, MQOO_OUTPUT, &reason);
  EXPECT_EQ(reason, MQRC_UNKNOWN_OBJECT_NAME);
}

TEST_F(OpenTest, PermanentDynamicQueueNeedsDeleteToGo) {
  MQOD od = MQOD_DEFAULT;
  od.Version = MQOD_VERSION_3;
  SetName(od.ObjectName, 48, "MODEL.P");
  SetName(od.DynamicQName, 48, "MY.REPLY.*");
  MQHOBJ h;
  MQLONG cc, rc;
  MQOPEN(Hc, &od, MQOO_OUTPUT | MQOO_INPUT_SHARED, &h, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  std::string name = Trim(od.ObjectName, 48);
  EXPECT_EQ(name.rfind("MY.REPLY.", 0), 0u);
  ASSERT_EQ(Put(h, "m"), MQRC_NONE);
  // Plain delete insists on an empty queue, and the message put above makes it fail. The purge
  // variant further down removes queue and message together.
  MQCLOSE(Hc, &h, MQCO_DELETE, &cc, &rc);
  EXPECT_EQ(rc, MQRC_Q_NOT_EMPTY);
  EXPECT_NE(h, MQHO_UNUSABLE_HOBJ);  // the handle stays open after a failed close
  MQCLOSE(Hc, &h, MQCO_DELETE_PURGE, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(h, MQHO_UNUSABLE_HOBJ);
  MQLONG reason;
  Open(name, MQOO_OUTPUT, &reason);
  EXPECT_EQ(reason, MQRC_UNKNOWN_OBJECT_NAME);
  // A fixed name that already exists is refused.
  SetName(od.ObjectName, 48, "MODEL.P");
  // The first open overwrote ObjectName with the generated name, so the model had to be named
  // again. "LQ" has no asterisk, is taken literally and meets the local queue from SetUp.
  SetName(od.DynamicQName, 48, "LQ");
  MQOPEN(Hc, &od, MQOO_OUTPUT, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_OBJECT_ALREADY_EXISTS);
}

TEST_F(OpenTest, CloseDeleteOfPredefinedQueueIsRefused) {
  MQHOBJ h = Open("LQ", MQOO_OUTPUT);
  MQLONG cc, rc;
  // The delete options are for dynamic queues. The refusal leaves the handle open, or the next
  // close could not succeed.
  MQCLOSE(Hc, &h, MQCO_DELETE, &cc, &rc);
  EXPECT_EQ(rc, MQRC_OPTION_NOT_VALID_FOR_TYPE);
  MQCLOSE(Hc, &h, MQCO_QUIESCE, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  // The successful close made the handle unusable, so closing it once more is a handle error.
  MQCLOSE(Hc, &h, MQCO_NONE, &cc, &rc);
  EXPECT_EQ(rc, MQRC_HOBJ_ERROR);
}

TEST_F(OpenTest, DistributionListCountsAndReasons) {
  MQOR ors[4];
  MQRR rrs[4];
  // One destination of each kind: a local queue, a remote queue, a missing queue and an unknown
  // queue manager.
  const char *names[4][2] = {{"LQ", ""}, {"RQ", ""}, {"NOSUCH", ""}, {"X", "UNKNOWNQM"}};
  for (int i = 0; i < 4; ++i) {
    SetName(ors[i].ObjectName, 48, names[i][0]);
    SetName(ors[i].ObjectQMgrName, 48, names[i][1]);
  }
  MQOD od = MQOD_DEFAULT;
  od.Version = MQOD_VERSION_2;
  od.RecsPresent = 4;
  od.ObjectRecPtr = ors;
  od.ResponseRecPtr = rrs;
  MQHOBJ h;
  MQLONG cc, rc;
  MQOPEN(Hc, &od, MQOO_OUTPUT, &h, &cc, &rc);
  // Some destinations opened and others did not, which makes a warning. The common reason only
  // says that the results differ; the response records tell which destination got which.
  EXPECT_EQ(cc, MQCC_WARNING);
  EXPECT_EQ(rc, MQRC_MULTIPLE_REASONS);
  // Known counts local destinations and unknown counts remote ones, both opened successfully;
  // invalid counts the failures.
  EXPECT_EQ(od.KnownDestCount, 1);
  EXPECT_EQ(od.UnknownDestCount, 1);
  EXPECT_EQ(od.InvalidDestCount, 2);
  EXPECT_EQ(rrs[0].Reason, MQRC_NONE);
  EXPECT_EQ(rrs[1].Reason, MQRC_NONE);
  EXPECT_EQ(rrs[2].Reason, MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(rrs[3].Reason, MQRC_UNKNOWN_REMOTE_Q_MGR);
  // A put reaches the two good destinations, reporting the two bad ones.
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Version = MQPMO_VERSION_2;
  MQRR prr[4];
  pmo.RecsPresent = 4;
  pmo.ResponseRecPtr = prr;
  char data[] = "to all";
  // The length 6 leaves out the terminating null of "to all".
  MQPUT(Hc, h, &md, &pmo, 6, data, &cc, &rc);
  EXPECT_EQ(cc, MQCC_WARNING);
  EXPECT_EQ(rc, MQRC_MULTIPLE_REASONS);
  EXPECT_EQ(pmo.KnownDestCount, 1);
  EXPECT_EQ(pmo.UnknownDestCount, 1);
  EXPECT_EQ(pmo.InvalidDestCount, 2);
  EXPECT_EQ(prr[2].Reason, MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(InqInt("LQ", MQIA_CURRENT_Q_DEPTH), 1);
  // The message for RQ waits on the transmission queue QM2 until it can be sent.
  EXPECT_EQ(InqInt("QM2", MQIA_CURRENT_Q_DEPTH), 1);
  Close(h);
  // Records by offset from the start of the MQOD, all failing alike.
  struct {
    MQOD Od;
    MQOR Or[2];
  } block;
  block.Od = MQOD_DEFAULT;
  block.Od.Version = MQOD_VERSION_2;
  block.Od.RecsPresent = 2;
  // Od is the first member, so an offset within the block is also an offset from the start of the
  // MQOD. The record pointer stays null.
  block.Od.ObjectRecOffset = offsetof(decltype(block), Or);
  SetName(block.Or[0].ObjectName, 48, "NOPE1");
  SetName(block.Or[0].ObjectQMgrName, 48, "");
  SetName(block.Or[1].ObjectName, 48, "NOPE2");
  SetName(block.Or[1].ObjectQMgrName, 48, "");
  MQOPEN(Hc, &block.Od, MQOO_OUTPUT, &h, &cc, &rc);
  // No destination opened, so the call fails outright, and as both share one reason that reason is
  // returned instead of MQRC_MULTIPLE_REASONS.
  EXPECT_EQ(cc, MQCC_FAILED);
  EXPECT_EQ(rc, MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(block.Od.InvalidDestCount, 2);
}

}  // namespace
}  // namespace qmtest
