// MQGET: order, matching, truncation, browse cursors and locks, syncpoint
// options, expiry, inhibition and waiting.
#include "qm_fixture.h"

#include <atomic>
#include <chrono>
#include <map>
#include <vector>
#include <thread>

namespace qmtest {
namespace {

// Checks what MQGET returns, keeps and removes, by putting messages on real queues and comparing
// data, reason codes, descriptor fields and queue depth. The fixture starts the base fixture
// first, then defines the queues, then opens one handle, in that order because the open needs the
// queue to exist. Many tests put and get through that one handle, and those that need other open
// options, a second browse cursor or an alias open more handles on the same queue. Where two
// parties must act at once, a thread brings its own connection, and the threads meet through
// atomics and joins.
class GetTest : public QmgrTest {
 protected:
  void SetUp() override {
    QmgrTest::SetUp();
    Mqsc("DEFINE QLOCAL(LQ)\nDEFINE QLOCAL(FQ) MSGDLVSQ(FIFO)\n");
    // One handle carries every open option the tests need, so a test can put, browse, get, inquire
    // and MQSET with it. Input is shared because several tests open LQ for input a second time
    // while this handle is still open.
    Q = Open("LQ", MQOO_OUTPUT | MQOO_INPUT_SHARED | MQOO_BROWSE | MQOO_SET | MQOO_INQUIRE);
  }
  // Puts outside syncpoint, so the message can be got at once. The descriptor is a fresh copy for
  // each call, so nothing the put writes into it, such as the MsgId, reaches the next message.
  MQLONG PutPrio(MQHOBJ h, const std::string &text, MQLONG prio) {
    MQMD md = MQMD_DEFAULT;
    md.Priority = prio;
    return Put(h, text, MQPMO_NO_SYNCPOINT, &md);
  }
  MQHOBJ Q = 0;
};

TEST_F(GetTest, PriorityThenArrivalOrFifoOnly) {
  MQHOBJ f = Open("FQ", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  // The letter gives the order of arrival and the digit the priority. Only the first pair names
  // its type; the element type of the list is deduced from it.
  for (auto [text, prio] : {std::pair{"a1", 1}, {"b5", 5}, {"c1", 1}, {"d9", 9}, {"e5", 5}}) {
    ASSERT_EQ(PutPrio(Q, text, prio), MQRC_NONE);
    ASSERT_EQ(PutPrio(f, text, prio), MQRC_NONE);
  }
  // Both queues got the same five messages. LQ gives priority 9 first, then b5 before e5 and a1
  // before c1, as equal priorities keep their order of arrival. FQ ignores the priority
  // altogether.
  std::string byPriority, fifo;
  for (int i = 0; i < 5; ++i) {
    byPriority += Get(Q).Data + " ";
    fifo += Get(f).Data + " ";
  }
  EXPECT_EQ(byPriority, "d9 b5 e5 a1 c1 ");
  EXPECT_EQ(fifo, "a1 b5 c1 d9 e5 ");
  // Five puts and five gets leave the queue empty, which is a failure and not a warning.
  EXPECT_EQ(Get(Q).Reason, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(Get(Q).CompCode, MQCC_FAILED);
}

TEST_F(GetTest, MatchOptions) {
  MQMD a = MQMD_DEFAULT, b = MQMD_DEFAULT, c = MQMD_DEFAULT;
  // 24 bytes is the whole CorrelId field. b and c get the same one, so a match on it alone cannot
  // tell them apart.
  std::memcpy(b.CorrelId, "CORREL-B0000000000000000", 24);
  std::memcpy(c.CorrelId, "CORREL-B0000000000000000", 24);
  ASSERT_EQ(Put(Q, "a", MQPMO_NO_SYNCPOINT, &a), MQRC_NONE);
  ASSERT_EQ(Put(Q, "b", MQPMO_NO_SYNCPOINT, &b), MQRC_NONE);
  ASSERT_EQ(Put(Q, "c", MQPMO_NO_SYNCPOINT, &c), MQRC_NONE);
  MQMD want = MQMD_DEFAULT;
  // The put wrote the new MsgId into c's descriptor. Matching on it must pass over a and b, which
  // arrived earlier.
  std::memcpy(want.MsgId, c.MsgId, 24);
  EXPECT_EQ(Get(Q, MQGMO_NO_SYNCPOINT, 64, &want, MQMO_MATCH_MSG_ID).Data, "c");
  // c is gone, so its id matches nothing, although a and b are still on the queue.
  EXPECT_EQ(Get(Q, MQGMO_NO_SYNCPOINT, 64, &want, MQMO_MATCH_MSG_ID).Reason, MQRC_NO_MSG_AVAILABLE);
  want = MQMD_DEFAULT;
  std::memcpy(want.CorrelId, b.CorrelId, 24);
  // c had this CorrelId too but was taken above, so b is the one match left. a, with the default
  // CorrelId, is passed over although it is first.
  Got g = Get(Q, MQGMO_NO_SYNCPOINT, 64, &want, MQMO_MATCH_CORREL_ID);
  EXPECT_EQ(g.Data, "b");
  // Without the match option the CorrelId in the descriptor is ignored.
  EXPECT_EQ(Get(Q, MQGMO_NO_SYNCPOINT, 64, &want, MQMO_NONE).Data, "a");
  // The queue is empty by now, so this reason also shows that the match options are checked before
  // a message is looked for.
  EXPECT_EQ(Get(Q, MQGMO_NO_SYNCPOINT, 64, &want, 0x1000).Reason, MQRC_MATCH_OPTIONS_ERROR);
}

TEST_F(GetTest, TruncationFailsOrIsAccepted) {
  ASSERT_EQ(Put(Q, "0123456789"), MQRC_NONE);
  // Four bytes for a message of ten, without the option to accept truncation: DataLength reports
  // the full 10, which is the buffer size a caller needs for its next try.
  Got g = Get(Q, MQGMO_NO_SYNCPOINT, 4);
  EXPECT_EQ(g.CompCode, MQCC_WARNING);
  EXPECT_EQ(g.Reason, MQRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(g.DataLength, 10);
  EXPECT_EQ(InqInt("LQ", MQIA_CURRENT_Q_DEPTH), 1);  // left in place
  // Browsing a message too big leaves the cursor, so the same browse after
  // growing the buffer returns it.
  g = Get(Q, MQGMO_BROWSE_NEXT, 4);
  EXPECT_EQ(g.Reason, MQRC_TRUNCATED_MSG_FAILED);
  // Ten bytes is an exact fit and does not count as truncation.
  g = Get(Q, MQGMO_BROWSE_NEXT, 10);
  EXPECT_EQ(g.Reason, MQRC_NONE);
  EXPECT_EQ(g.Data, "0123456789");
  // With truncation accepted the message is consumed although six of its bytes were not delivered.
  // DataLength stays 10, so the caller can tell how much was lost.
  g = Get(Q, MQGMO_NO_SYNCPOINT | MQGMO_ACCEPT_TRUNCATED_MSG, 4);
  EXPECT_EQ(g.Reason, MQRC_TRUNCATED_MSG_ACCEPTED);
  EXPECT_EQ(g.Data, "0123");
  EXPECT_EQ(g.DataLength, 10);
  EXPECT_EQ(InqInt("LQ", MQIA_CURRENT_Q_DEPTH), 0);  // removed
}

TEST_F(GetTest, BrowseCursorPerHandle) {
  for (const char *t : {"m1", "m2", "m3"}) ASSERT_EQ(Put(Q, t), MQRC_NONE);
  // A second handle on the same queue, to show that moving one cursor leaves the other where it
  // was.
  MQHOBJ other = Open("LQ", MQOO_BROWSE | MQOO_INPUT_SHARED);
  EXPECT_EQ(Get(Q, MQGMO_BROWSE_FIRST).Data, "m1");
  EXPECT_EQ(Get(Q, MQGMO_BROWSE_NEXT).Data, "m2");
  EXPECT_EQ(Get(other, MQGMO_BROWSE_NEXT).Data, "m1");  // no cursor yet: from the start
  EXPECT_EQ(Get(Q, MQGMO_BROWSE_MSG_UNDER_CURSOR).Data, "m2");
  EXPECT_EQ(Get(Q, MQGMO_MSG_UNDER_CURSOR | MQGMO_NO_SYNCPOINT).Data, "m2");  // removes it
  // The cursor's message was removed by the get above, so there is nothing under it.
  EXPECT_EQ(Get(Q, MQGMO_BROWSE_MSG_UNDER_CURSOR).Reason, MQRC_NO_MSG_UNDER_CURSOR);
  // The cursor kept its position when its message went: it moves on to m3. A cursor that had been
  // reset would return m1, which is still on the queue.
  EXPECT_EQ(Get(Q, MQGMO_BROWSE_NEXT).Data, "m3");
  EXPECT_EQ(Get(Q, MQGMO_BROWSE_NEXT).Reason, MQRC_NO_MSG_AVAILABLE);
  // This cursor stood on m1, and m2 has been removed through the other handle, so m3 is next.
  EXPECT_EQ(Get(other, MQGMO_BROWSE_NEXT).Data, "m3");
  EXPECT_EQ(InqInt("LQ", MQIA_CURRENT_Q_DEPTH), 2);
  // Browsing and removing are separate rights of a handle: a browse needs MQOO_BROWSE and a
  // removing get needs an input option, whatever is on the queue.
  MQHOBJ inputOnly = Open("LQ", MQOO_INPUT_SHARED);
  EXPECT_EQ(Get(inputOnly, MQGMO_BROWSE_FIRST).Reason, MQRC_NOT_OPEN_FOR_BROWSE);
  MQHOBJ browseOnly = Open("LQ", MQOO_BROWSE);
  EXPECT_EQ(Get(browseOnly, MQGMO_NO_SYNCPOINT).Reason, MQRC_NOT_OPEN_FOR_INPUT);
}

TEST_F(GetTest, LockedMessageIsHiddenFromOtherHandles) {
  ASSERT_EQ(Put(Q, "first"), MQRC_NONE);
  ASSERT_EQ(Put(Q, "second"), MQRC_NONE);
  MQHOBJ other = Open("LQ", MQOO_BROWSE | MQOO_INPUT_SHARED);
  EXPECT_EQ(Get(Q, MQGMO_BROWSE_FIRST | MQGMO_LOCK).Data, "first");
  // The locked message is skipped, not waited for or reported, so the other handle sees the second
  // message as the first.
  EXPECT_EQ(Get(other, MQGMO_BROWSE_FIRST).Data, "second");
  EXPECT_EQ(Get(Q, MQGMO_UNLOCK).Reason, MQRC_NONE);
  EXPECT_EQ(Get(other, MQGMO_BROWSE_FIRST).Data, "first");
  // The lock was given up above. Unlocking again is a warning, not a failure.
  Got g = Get(Q, MQGMO_UNLOCK);
  EXPECT_EQ(g.CompCode, MQCC_WARNING);
  EXPECT_EQ(g.Reason, MQRC_NO_MSG_LOCKED);
  EXPECT_EQ(Get(Q, MQGMO_LOCK).Reason, MQRC_OPTIONS_ERROR);  // lock needs a browse
}

TEST_F(GetTest, OptionCombinationsAreChecked) {
  // Each row is run on an empty queue. The last one has valid options and gets as far as looking
  // for a message, so the other rows are known to be refused for their options and not for want of
  // a message.
  struct Case {
    MQLONG Options;
    MQLONG Reason;
  } cases[] = {
      {MQGMO_SYNCPOINT | MQGMO_NO_SYNCPOINT, MQRC_OPTIONS_ERROR},
      {MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT, MQRC_OPTIONS_ERROR},
      {MQGMO_BROWSE_FIRST | MQGMO_SYNCPOINT, MQRC_OPTIONS_ERROR},
      {MQGMO_BROWSE_FIRST | MQGMO_MSG_UNDER_CURSOR, MQRC_OPTIONS_ERROR},
      {MQGMO_SET_SIGNAL, MQRC_OPTIONS_ERROR},
      {MQGMO_NO_SYNCPOINT, MQRC_NO_MSG_AVAILABLE},
  };
  for (const Case &c : cases) EXPECT_EQ(Get(Q, c.Options).Reason, c.Reason) << c.Options;
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Options = MQGMO_WAIT;
  // Neither a length of time nor MQWI_UNLIMITED, which is -1. MQGET is called directly from here
  // on, so that the structure and the buffer length can be made invalid.
  gmo.WaitInterval = -7;
  MQLONG dl, cc, rc;
  char buf[8];
  MQGET(Hc, Q, &md, &gmo, 8, buf, &dl, &cc, &rc);
  EXPECT_EQ(rc, MQRC_WAIT_INTERVAL_ERROR);
  // The bad WaitInterval is still in place, so the answer also shows that the structure's
  // identifier is checked before the interval.
  std::memcpy(gmo.StrucId, "XXXX", 4);
  MQGET(Hc, Q, &md, &gmo, 8, buf, &dl, &cc, &rc);
  EXPECT_EQ(rc, MQRC_GMO_ERROR);
  // Back to a valid structure, so that the negative buffer length is the one thing wrong.
  gmo = MQGMO_DEFAULT;
  MQGET(Hc, Q, &md, &gmo, -1, buf, &dl, &cc, &rc);
  EXPECT_EQ(rc, MQRC_BUFFER_LENGTH_ERROR);
}

TEST_F(GetTest, SyncpointIfPersistent) {
  MQMD p = MQMD_DEFAULT, n = MQMD_DEFAULT;
  p.Persistence = MQPER_PERSISTENT;
  n.Persistence = MQPER_NOT_PERSISTENT;
  ASSERT_EQ(Put(Q, "persistent", MQPMO_NO_SYNCPOINT, &p), MQRC_NONE);
  ASSERT_EQ(Put(Q, "transient", MQPMO_NO_SYNCPOINT, &n), MQRC_NONE);
  // The same option is given twice and the message decides: the persistent one is got within the
  // unit of work, the other is removed for good at once.
  EXPECT_EQ(Get(Q, MQGMO_SYNCPOINT_IF_PERSISTENT).Data, "persistent");
  EXPECT_EQ(Get(Q, MQGMO_SYNCPOINT_IF_PERSISTENT).Data, "transient");
  MQLONG cc, rc;
  MQBACK(Hc, &cc, &rc);
  // Only the persistent one was under syncpoint, so only it comes back.
  Got g = Get(Q);
  EXPECT_EQ(g.Data, "persistent");
  // One backout has returned the message to the queue, and the count in its descriptor says so.
  EXPECT_EQ(g.Md.BackoutCount, 1);
  EXPECT_EQ(Get(Q).Reason, MQRC_NO_MSG_AVAILABLE);
}

TEST_F(GetTest, ExpiredMessagesAreNeverReturnedAndAreRemoved) {
  MQMD md = MQMD_DEFAULT;
  md.Expiry = 1;  // a tenth of a second
  ASSERT_EQ(Put(Q, "short-lived", MQPMO_NO_SYNCPOINT, &md), MQRC_NONE);
  MQMD keep = MQMD_DEFAULT;
  // Expiry is in tenths of a second, so this is a minute, far more than the test sleeps.
  keep.Expiry = 600;
  ASSERT_EQ(Put(Q, "lasting", MQPMO_NO_SYNCPOINT, &keep), MQRC_NONE);
  // Past the 100 ms of the first message by a wide margin.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // The expired message was put first, so a browse that did not check expiry would return it here.
  EXPECT_EQ(Get(Q, MQGMO_BROWSE_FIRST).Data, "lasting");
  Got g = Get(Q);
  EXPECT_EQ(g.Data, "lasting");
  // The descriptor returns the time left, not the value put: after 250 ms it should be a little
  // under 600.
  EXPECT_GT(g.Md.Expiry, 0);
  EXPECT_LE(g.Md.Expiry, 600);
  // One message was got and the other expired, and the depth counts neither.
  EXPECT_EQ(InqInt("LQ", MQIA_CURRENT_Q_DEPTH), 0);
}

TEST_F(GetTest, GetInhibitedAlsoForBrowse) {
  ASSERT_EQ(Put(Q, "x"), MQRC_NONE);
  MQLONG sel = MQIA_INHIBIT_GET, v = MQQA_GET_INHIBITED, cc, rc;
  // One selector with one integer value and no character attributes. This works through Q because
  // it was opened with MQOO_SET.
  MQSET(Hc, Q, 1, &sel, 1, &v, 0, nullptr, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Get(Q).Reason, MQRC_GET_INHIBITED);
  EXPECT_EQ(Get(Q, MQGMO_BROWSE_FIRST).Reason, MQRC_GET_INHIBITED);
  // The message outlasts the inhibition, and the handle opened before the two changes can still
  // get it.
  Mqsc("ALTER QLOCAL(LQ) GET(ENABLED)\n");
  EXPECT_EQ(Get(Q).Data, "x");
}

TEST_F(GetTest, WaitTimesOutAndIsWokenByAPut) {
  auto t0 = std::chrono::steady_clock::now();
  Got g = Get(Q, MQGMO_WAIT | MQGMO_NO_SYNCPOINT, 64, nullptr, 0, 300);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(g.Reason, MQRC_NO_MSG_AVAILABLE);
  // The lower bound leaves 10 ms for the coarseness of timers. The upper one is loose, so that a
  // busy machine does not fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  // A second connection puts under syncpoint and commits while we wait.
  std::thread putter([this] {
    // The thread needs a connection of its own, because the test's connection is occupied by the
    // waiting get.
    MQHCONN other = Connect("QMT");
    MQHOBJ h = Open("LQ", MQOO_OUTPUT, nullptr, other);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Under syncpoint the message is on the queue but cannot be got until the commit, about 200 ms
    // later.
    Put(h, "late", MQPMO_SYNCPOINT, nullptr, other);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    MQLONG cc, rc;
    MQCMIT(other, &cc, &rc);
    MQDISC(&other, &cc, &rc);
  });
  t0 = std::chrono::steady_clock::now();
  // There is no time limit here, so a commit that failed to wake the waiter would hang the test
  // instead of failing it.
  g = Get(Q, MQGMO_WAIT | MQGMO_NO_SYNCPOINT, 64, nullptr, 0, MQWI_UNLIMITED);
  waited = std::chrono::steady_clock::now() - t0;
  putter.join();
  EXPECT_EQ(g.Data, "late");
  // The put comes at about 200 ms and the commit at about 400. A bound of 350 lies between them,
  // so a get that returned the uncommitted message would fail. It is below 400 because the thread
  // starts shortly before the clock is read.
  EXPECT_GE(waited, std::chrono::milliseconds(350));  // not before the commit
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

TEST_F(GetTest, GetOptionsOutputFields) {
  Mqsc("DEFINE QALIAS(VIA) TARGET(LQ)\n");
  ASSERT_EQ(Put(Q, "abc"), MQRC_NONE);
  MQHOBJ via = Open("VIA", MQOO_INPUT_SHARED);
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  // ReturnedLength exists from version 3 of the structure on.
  gmo.Version = MQGMO_VERSION_3;
  MQLONG dl, cc, rc;
  char buf[2];
  gmo.Options = MQGMO_ACCEPT_TRUNCATED_MSG;
  MQGET(Hc, via, &md, &gmo, 2, buf, &dl, &cc, &rc);
  EXPECT_EQ(rc, MQRC_TRUNCATED_MSG_ACCEPTED);
  // Opened through the alias, the get names the queue the message really came from.
  EXPECT_EQ(Trim(gmo.ResolvedQName, 48), "LQ");
  // Two of the three bytes fit: ReturnedLength counts what was put in the buffer, DataLength what
  // the message holds.
  EXPECT_EQ(gmo.ReturnedLength, 2);
  EXPECT_EQ(dl, 3);
  // A version-1 descriptor gets only the version-1 fields.
  ASSERT_EQ(Put(Q, "v1"), MQRC_NONE);
  // The guard follows the short descriptor in memory, so a get that wrote the longer version-2
  // layout would run into it.
  struct {
    MQMD1 Md;
    char Guard[40];
  } v1;
  std::memcpy(&v1.Md, &MQMD_DEFAULT, sizeof(MQMD1));
  std::memset(v1.Guard, 0x5A, sizeof v1.Guard);
  gmo = MQGMO_DEFAULT;
  char b2[8];
  MQGET(Hc, via, &v1.Md, &gmo, 8, b2, &dl, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(v1.Md.Version, MQMD_VERSION_1);
  for (char c : v1.Guard) EXPECT_EQ(c, 0x5A);
}

}  // namespace
}  // namespace qmtest

namespace qmtest {
namespace {

TEST_F(GetTest, ConvertIsDoneOnlyWhenTheMessageDiffers) {
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, MQFMT_STRING, 8);
  ASSERT_EQ(Put(Q, "text", MQPMO_NO_SYNCPOINT, &md), MQRC_NONE);
  // Two equal messages, one for each of the gets below, as each get removes one.
  ASSERT_EQ(Put(Q, "text", MQPMO_NO_SYNCPOINT, &md), MQRC_NONE);
  MQMD want = MQMD_DEFAULT;  // the queue manager's own CCSID and native encoding: nothing to convert
  Got g = Get(Q, MQGMO_CONVERT | MQGMO_NO_SYNCPOINT, 64, &want);
  EXPECT_EQ(g.Reason, MQRC_NONE);
  EXPECT_EQ(g.Md.CodedCharSetId, 1208);
  // On a converting get the descriptor passed in says which character set the caller wants, and
  // the one passed back says what the data is in.
  want.CodedCharSetId = 500;  // an EBCDIC code page
  g = Get(Q, MQGMO_CONVERT | MQGMO_NO_SYNCPOINT, 64, &want);
  EXPECT_EQ(g.CompCode, MQCC_OK);
  // "text" in EBCDIC: t is A3, e is 85 and x is A7.
  EXPECT_EQ(g.Data, "\xA3\x85\xA7\xA3");
  EXPECT_EQ(g.Md.CodedCharSetId, 500);
}

}  // namespace
}  // namespace qmtest

namespace qmtest {
namespace {

// Puts and gets on two queues at once, from a thread and connection each,
// while another connection opens, inquires and closes all along: puts and
// gets of non-persistent messages share the store, persistent messages and
// reports on delivery take all of it, and the opener is never starved.
TEST_F(GetTest, ConcurrentPutsAndGetsOnTwoQueuesDeliverEachMessageOnce) {
  // Each data queue can receive 6000 messages, so the depth limit stays out of the way even if the
  // getters fall behind.
  Mqsc("DEFINE QLOCAL(A) MAXDEPTH(100000)\nDEFINE QLOCAL(B) MAXDEPTH(100000)\nDEFINE QLOCAL(R) MAXDEPTH(100000)\n");
  constexpr int kPerPutter = 3000;  // two putters and two getters a queue
  // Keeps the getters and the opener running. It is cleared only after the putters have been
  // joined.
  std::atomic<bool> putting{true};
  // One map for each getter thread, so counting needs no lock. They are merged after the threads
  // have ended.
  std::map<std::string, int> seen[4];
  std::atomic<int> opens{0};
  auto putter = [&](const std::string &q, const std::string &who) {
    MQHCONN hc = Connect("QMT");
    MQHOBJ h = Open(q, MQOO_OUTPUT, nullptr, hc);
    for (int i = 0; i < kPerPutter; ++i) {
      MQMD md = MQMD_DEFAULT;
      // The three remainders overlap, so the kinds of message mix: i = 0 and i = 210 are
      // persistent, ask for a report and are put under syncpoint, while i = 21 does the last two
      // only.
      md.Persistence = i % 10 == 0 ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
      // i = 0, 7, ... 2996 makes 429 messages a putter, so the four putters ask for 1716 reports
      // on R.
      if (i % 7 == 0) {
        md.Report = MQRO_COD;
        SetName(md.ReplyToQ, sizeof md.ReplyToQ, "R");
      }
      // Queue, putter and number make each body unique, as in "Ax17", so a body counted twice
      // means a message delivered twice.
      EXPECT_EQ(Put(h, q + who + std::to_string(i), i % 3 == 0 ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT, &md, hc), MQRC_NONE);
      if (i % 3 == 0) {
        MQLONG cc, rc;
        MQCMIT(hc, &cc, &rc);
        EXPECT_EQ(rc, MQRC_NONE);
      }
    }
    MQLONG cc, rc;
    MQDISC(&hc, &cc, &rc);
  };
  auto getter = [&](const std::string &q, std::map<std::string, int> &got) {
    MQHCONN hc = Connect("QMT");
    MQHOBJ h = Open(q, MQOO_INPUT_SHARED, nullptr, hc);
    for (;;) {
      Got g = Get(h, MQGMO_WAIT | MQGMO_NO_SYNCPOINT, 64, nullptr, MQMO_NONE, 200, hc);
      // An empty queue alone does not end the loop, as the putters may just be slow. Getters stop
      // when a get finds nothing and the putters are done.
      if (g.Reason == MQRC_NO_MSG_AVAILABLE && !putting) break;
      if (g.Reason == MQRC_NONE) ++got[g.Data];
      else EXPECT_EQ(g.Reason, MQRC_NO_MSG_AVAILABLE);
    }
    MQLONG cc, rc;
    MQDISC(&hc, &cc, &rc);
  };
  std::thread opener([&] {
    MQHCONN hc = Connect("QMT");
    while (putting) {
      MQHOBJ h = Open("A", MQOO_INQUIRE | MQOO_OUTPUT, nullptr, hc);
      // The depth starts at -1 so that a call that left it unset would fail the check below.
      MQLONG sel = MQIA_CURRENT_Q_DEPTH, depth = -1, cc, rc;
      MQINQ(hc, h, 1, &sel, 1, &depth, 0, nullptr, &cc, &rc);
      EXPECT_EQ(rc, MQRC_NONE);
      EXPECT_GE(depth, 0);
      Close(h, hc);
      ++opens;
    }
    MQLONG cc, rc;
    MQDISC(&hc, &cc, &rc);
  });
  std::vector<std::thread> getters, putters;
  // k 0 and 2 serve queue A, 1 and 3 queue B. std::ref is needed because std::thread copies its
  // arguments, and the getter must count into the map itself.
  for (int k = 0; k < 4; ++k) getters.emplace_back(getter, k % 2 ? "B" : "A", std::ref(seen[k]));
  // Gives the four pairs Ax, Bx, Ay and By, so no two putters make the same body.
  for (int k = 0; k < 4; ++k) putters.emplace_back(putter, k % 2 ? "B" : "A", k < 2 ? "x" : "y");
  for (auto &t : putters) t.join();
  // The order matters: with the putters joined, their messages are put and committed, and the
  // getters can drain what is left before they see an empty queue and stop.
  putting = false;
  for (auto &t : getters) t.join();
  opener.join();
  EXPECT_GT(opens.load(), 0);
  for (int q = 0; q < 2; ++q) {
    // seen[q] and seen[q + 2] come from the two getters of one queue. Adding the counts finds a
    // message that was delivered once to each of them.
    std::map<std::string, int> all = seen[q];
    for (auto &[body, n] : seen[q + 2]) all[body] += n;
    EXPECT_EQ(all.size(), 2u * kPerPutter) << (q ? "B" : "A");
    for (auto &[body, n] : all) {
      if (n != 1) ADD_FAILURE() << body << " got " << n << " times";
    }
  }
  // One report on delivery for each seventh message of each putter.
  EXPECT_EQ(InqInt("R", MQIA_CURRENT_Q_DEPTH), 4 * ((kPerPutter + 6) / 7));
  EXPECT_EQ(InqInt("A", MQIA_CURRENT_Q_DEPTH), 0);
}

}  // namespace
}  // namespace qmtest
