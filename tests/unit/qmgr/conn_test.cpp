// MQCONN, MQCONNX, MQDISC, MQCMIT and MQBACK: handles, names, options and
// the atomic unit of work of a connection.
#include "qm_fixture.h"

namespace qmtest {
namespace {

using ConnTest = QmgrTest;

TEST_F(ConnTest, NamesThatDoNotConnect) {
  struct Case {
    const char *Name;
    MQLONG Reason;
  } cases[] = {
      {"NOSUCHQM", MQRC_Q_MGR_NAME_ERROR},
      {"BAD NAME", MQRC_Q_MGR_NAME_ERROR},
      {"../QMT", MQRC_Q_MGR_NAME_ERROR},
  };
  for (const Case &c : cases) {
    MQHCONN h = 77;
    MQLONG cc, rc;
    char name[48];
    SetName(name, 48, c.Name);
    MQCONN(name, &h, &cc, &rc);
    EXPECT_EQ(cc, MQCC_FAILED) << c.Name;
    EXPECT_EQ(rc, c.Reason) << c.Name;
    EXPECT_EQ(h, MQHC_UNUSABLE_HCONN) << c.Name;
  }
}

TEST_F(ConnTest, DefaultQueueManagerIsCreatedWithDeveloperObjects) {
  MQHCONN h = MQHC_UNUSABLE_HCONN;
  MQLONG cc, rc;
  MQCONN(nullptr, &h, &cc, &rc);  // no name: the default queue manager, QM1
  ASSERT_EQ(rc, MQRC_NONE);
  MQOD od = MQOD_DEFAULT;
  od.ObjectType = MQOT_Q_MGR;
  MQHOBJ qm;
  MQOPEN(h, &od, MQOO_INQUIRE, &qm, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  MQLONG sel[] = {MQCA_Q_MGR_NAME, MQCA_DEAD_LETTER_Q_NAME};
  char chars[96];
  MQINQ(h, qm, 2, sel, 0, nullptr, 96, chars, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Trim(chars, 48), "QM1");
  EXPECT_EQ(std::string(chars, 48).size(), 48u);
  EXPECT_EQ(Trim(chars + 48, 48), "DEV.DEAD.LETTER.QUEUE");
  for (const char *q : {"DEV.QUEUE.1", "DEV.QUEUE.2", "DEV.QUEUE.3", "DEV.DEAD.LETTER.QUEUE"}) {
    MQHOBJ o = Open(q, MQOO_OUTPUT, nullptr, h);
    MQCLOSE(h, &o, MQCO_NONE, &cc, &rc);
  }
  MQDISC(&h, &cc, &rc);
}

TEST_F(ConnTest, ConnectionIdsAreUniqueAndDiscMakesHandleUnusable) {
  MQCNO cno1 = MQCNO_DEFAULT, cno2 = MQCNO_DEFAULT;
  cno1.Version = cno2.Version = MQCNO_VERSION_5;
  MQHCONN h1, h2;
  MQLONG cc, rc;
  MQCONNX(const_cast<char *>("QMT"), &cno1, &h1, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  MQCONNX(const_cast<char *>("QMT"), &cno2, &h2, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_NE(h1, h2);
  EXPECT_NE(std::memcmp(cno1.ConnectionId, cno2.ConnectionId, 24), 0);
  MQBYTE zero[24] = {};
  EXPECT_NE(std::memcmp(cno1.ConnectionId, zero, 24), 0);
  MQDISC(&h1, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(h1, MQHC_UNUSABLE_HCONN);
  MQDISC(&h2, &cc, &rc);
}

TEST_F(ConnTest, ConnectOptionsAreChecked) {
  MQHCONN h;
  MQLONG cc, rc;
  MQCNO bad = MQCNO_DEFAULT;
  std::memcpy(bad.StrucId, "XXXX", 4);
  MQCONNX(const_cast<char *>("QMT"), &bad, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_CNO_ERROR);
  MQCNO tooNew = MQCNO_DEFAULT;
  tooNew.Version = MQCNO_CURRENT_VERSION + 1;
  MQCONNX(const_cast<char *>("QMT"), &tooNew, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_CNO_ERROR);
  MQCSP csp = MQCSP_DEFAULT;
  MQCNO withCsp = MQCNO_DEFAULT;
  withCsp.Version = MQCNO_VERSION_5;
  withCsp.SecurityParmsPtr = &csp;
  MQCONNX(const_cast<char *>("QMT"), &withCsp, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  MQDISC(&h, &cc, &rc);
  std::memcpy(csp.StrucId, "ZZZZ", 4);
  MQCONNX(const_cast<char *>("QMT"), &withCsp, &h, &cc, &rc);
  EXPECT_EQ(rc, MQRC_CSP_ERROR);
}

TEST_F(ConnTest, EveryCallRefusesABadConnectionHandle) {
  MQHCONN gone = Connect("QMT");
  MQHCONN copy = gone;
  MQLONG cc, rc;
  MQDISC(&gone, &cc, &rc);
  MQOD od = MQOD_DEFAULT;
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  MQHOBJ ho = 1;
  MQLONG dl, sel = MQIA_CURRENT_Q_DEPTH, v;
  char buf[4];
  std::vector<std::pair<const char *, std::function<void()>>> calls = {
      {"MQOPEN", [&] { MQOPEN(copy, &od, MQOO_OUTPUT, &ho, &cc, &rc); }},
      {"MQCLOSE", [&] { MQCLOSE(copy, &ho, MQCO_NONE, &cc, &rc); }},
      {"MQPUT", [&] { MQPUT(copy, ho, &md, &pmo, 0, buf, &cc, &rc); }},
      {"MQPUT1", [&] { MQPUT1(copy, &od, &md, &pmo, 0, buf, &cc, &rc); }},
      {"MQGET", [&] { MQGET(copy, ho, &md, &gmo, 4, buf, &dl, &cc, &rc); }},
      {"MQINQ", [&] { MQINQ(copy, ho, 1, &sel, 1, &v, 0, nullptr, &cc, &rc); }},
      {"MQSET", [&] { MQSET(copy, ho, 1, &sel, 1, &v, 0, nullptr, &cc, &rc); }},
      {"MQCMIT", [&] { MQCMIT(copy, &cc, &rc); }},
      {"MQBACK", [&] { MQBACK(copy, &cc, &rc); }},
      {"MQDISC", [&] { MQDISC(&copy, &cc, &rc); }},
  };
  for (auto &[name, call] : calls) {
    cc = rc = 0;
    call();
    EXPECT_EQ(cc, MQCC_FAILED) << name;
    EXPECT_EQ(rc, MQRC_HCONN_ERROR) << name;
  }
}

TEST_F(ConnTest, HandleAndStatusCallsCheckTheirStructures) {
  MQLONG cc = 0, rc = 0;
  MQHMSG hm = 0;
  MQCRTMH(Hc, nullptr, &hm, &cc, &rc);
  EXPECT_EQ(cc, MQCC_FAILED);
  EXPECT_EQ(rc, MQRC_CMHO_ERROR);
  // MQSTAT is there, and checks its status structure.
  MQSTAT(Hc, 0, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_STS_ERROR);
}

TEST_F(ConnTest, UnitOfWorkSpansQueuesAndIsAtomic) {
  Mqsc("DEFINE QLOCAL(A)\nDEFINE QLOCAL(B)\n");
  MQHOBJ a = Open("A", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  MQHOBJ b = Open("B", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  ASSERT_EQ(Put(a, "one"), MQRC_NONE);
  // Move the message from A to B under syncpoint, then back out: A keeps it.
  Got g = Get(a, MQGMO_SYNCPOINT);
  ASSERT_EQ(g.Reason, MQRC_NONE);
  ASSERT_EQ(Put(b, g.Data, MQPMO_SYNCPOINT), MQRC_NONE);
  MQLONG cc, rc;
  MQBACK(Hc, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(InqInt("A", MQIA_CURRENT_Q_DEPTH), 1);
  EXPECT_EQ(InqInt("B", MQIA_CURRENT_Q_DEPTH), 0);
  // Move again and commit: B has it, with the backout count of the first try.
  g = Get(a, MQGMO_SYNCPOINT);
  EXPECT_EQ(g.Md.BackoutCount, 1);
  ASSERT_EQ(Put(b, g.Data, MQPMO_SYNCPOINT), MQRC_NONE);
  MQCMIT(Hc, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(InqInt("A", MQIA_CURRENT_Q_DEPTH), 0);
  EXPECT_EQ(Get(b).Data, "one");
}

TEST_F(ConnTest, UncommittedWorkIsInvisibleToOthersAndDiscCommits) {
  Mqsc("DEFINE QLOCAL(Q)\n");
  MQHCONN other = Connect("QMT");
  MQHOBJ mine = Open("Q", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  MQHOBJ theirs = Open("Q", MQOO_INPUT_SHARED | MQOO_BROWSE, nullptr, other);
  ASSERT_EQ(Put(mine, "pending", MQPMO_SYNCPOINT), MQRC_NONE);
  EXPECT_EQ(Get(theirs, MQGMO_BROWSE_FIRST, 64, nullptr, 0, 0, other).Reason, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(Get(theirs, MQGMO_NO_SYNCPOINT, 64, nullptr, 0, 0, other).Reason, MQRC_NO_MSG_AVAILABLE);
  MQLONG cc, rc;
  MQDISC(&Hc, &cc, &rc);  // a normal disconnect commits
  EXPECT_EQ(Get(theirs, MQGMO_NO_SYNCPOINT, 64, nullptr, 0, 0, other).Data, "pending");
  MQDISC(&other, &cc, &rc);
}

TEST_F(ConnTest, GetUnderSyncpointIsHiddenUntilBackout) {
  Mqsc("DEFINE QLOCAL(Q)\n");
  MQHCONN other = Connect("QMT");
  MQHOBJ mine = Open("Q", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  MQHOBJ theirs = Open("Q", MQOO_INPUT_SHARED, nullptr, other);
  ASSERT_EQ(Put(mine, "x"), MQRC_NONE);
  ASSERT_EQ(Get(mine, MQGMO_SYNCPOINT).Reason, MQRC_NONE);
  EXPECT_EQ(Get(theirs, MQGMO_NO_SYNCPOINT, 64, nullptr, 0, 0, other).Reason, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(InqInt("Q", MQIA_CURRENT_Q_DEPTH), 1);  // still stored until the commit
  MQLONG cc, rc;
  MQBACK(Hc, &cc, &rc);
  Got g = Get(theirs, MQGMO_NO_SYNCPOINT, 64, nullptr, 0, 0, other);
  EXPECT_EQ(g.Data, "x");
  EXPECT_EQ(g.Md.BackoutCount, 1);
  MQDISC(&other, &cc, &rc);
}

TEST_F(ConnTest, BeginStartsAUnitThatCommitAndBackoutEnd) {
  Mqsc("DEFINE QLOCAL(U)\n");
  MQHOBJ u = Open("U", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  MQLONG cc, rc;
  // No external resource manager takes part: a warning, and the unit begins.
  MQBEGIN(Hc, nullptr, &cc, &rc);
  EXPECT_EQ(cc, MQCC_WARNING);
  EXPECT_EQ(rc, MQRC_NO_EXTERNAL_PARTICIPANTS);
  MQBEGIN(Hc, nullptr, &cc, &rc);
  EXPECT_EQ(cc, MQCC_FAILED);
  EXPECT_EQ(rc, MQRC_UOW_IN_PROGRESS);
  ASSERT_EQ(Put(u, "backed out", MQPMO_SYNCPOINT), MQRC_NONE);
  MQBACK(Hc, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(InqInt("U", MQIA_CURRENT_Q_DEPTH), 0);
  // The back-out ended the unit: a new one may begin, and commit ends it.
  MQBO bo = {MQBO_DEFAULT};
  MQBEGIN(Hc, &bo, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NO_EXTERNAL_PARTICIPANTS);
  ASSERT_EQ(Put(u, "kept", MQPMO_SYNCPOINT), MQRC_NONE);
  MQCMIT(Hc, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Get(u).Data, "kept");
  MQBEGIN(Hc, &bo, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NO_EXTERNAL_PARTICIPANTS);
  MQCMIT(Hc, &cc, &rc);
  // Bad options and handles.
  struct Case {
    const char *What;
    MQBO Bo;
    MQHCONN Hconn;
    MQLONG Reason;
  } cases[] = {
      {"struc id", {{'X', 'X', ' ', ' '}, MQBO_VERSION_1, MQBO_NONE}, Hc, MQRC_BO_ERROR},
      {"version", {{'B', 'O', ' ', ' '}, 2, MQBO_NONE}, Hc, MQRC_BO_ERROR},
      {"options", {{'B', 'O', ' ', ' '}, MQBO_VERSION_1, 8}, Hc, MQRC_OPTIONS_ERROR},
      {"handle", {MQBO_DEFAULT}, Hc + 1000, MQRC_HCONN_ERROR},
  };
  for (Case &c : cases) {
    MQBEGIN(c.Hconn, &c.Bo, &cc, &rc);
    EXPECT_EQ(cc, MQCC_FAILED) << c.What;
    EXPECT_EQ(rc, c.Reason) << c.What;
  }
  Close(u);
}

}  // namespace
}  // namespace qmtest
