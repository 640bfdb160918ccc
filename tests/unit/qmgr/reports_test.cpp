// Report messages: what a COA, COD or expiration report carries, where it
// goes, how it joins a unit of work, and where it goes when its reply-to
// queue does not take it.
#include "qm_fixture.h"

#include <chrono>
#include <thread>

namespace qmtest {
namespace {

// PutAsking sends a message with report options and returns its descriptor as the put filled it
// in; Take then removes the report from the reply queue, and the two are compared by their ids.
// Arrival reports arise from the put, delivery and expiration reports from a get on LQ. Take
// removes what it reads and does not wait, so a further Take that finds nothing shows that no
// other report was made.
class ReportsTest : public QmgrTest {
 protected:
  void SetUp() override {
    QmgrTest::SetUp();
    Mqsc("DEFINE QLOCAL(LQ)\n"
         "DEFINE QLOCAL(REPLYQ)\n"
         "DEFINE QLOCAL(TINY) MAXMSGL(10)\n"
         "DEFINE QLOCAL(QM2) USAGE(XMITQ)\n"
         "DEFINE QREMOTE(RQ) RNAME(THEIRQ) RQMNAME(QM2)\n");
  }
  // Puts text to the queue asking for the reports, replies to replyQ.
  MQMD PutAsking(const std::string &q, const std::string &text, MQLONG report, const std::string &replyQ = "REPLYQ",
                 MQLONG pmo = MQPMO_NO_SYNCPOINT, MQLONG *reason = nullptr) {
    MQHOBJ h = Open(q, MQOO_OUTPUT);
    MQMD md = MQMD_DEFAULT;
    md.Report = report;
    std::memcpy(md.Format, MQFMT_STRING, 8);
    SetName(md.ReplyToQ, 48, replyQ);
    // A recognisable CorrelId, 24 characters without the NUL, lets a test tell a passed CorrelId
    // from a copied MsgId.
    std::memcpy(md.CorrelId, "ORIGINAL-CORRELATION-ID!", 24);
    MQLONG r = Put(h, text, pmo, &md);
    // A caller that passes reason expects a failure and checks it itself; otherwise a failed put
    // fails the test.
    if (reason) *reason = r;
    else EXPECT_EQ(r, MQRC_NONE);
    Close(h);
    return md;
  }
  // An empty queue is no failure here: the caller finds MQRC_NO_MSG_AVAILABLE in Reason.
  Got Take(const std::string &q, MQLONG options = MQGMO_NO_SYNCPOINT) {
    MQHOBJ h = Open(q, MQOO_INPUT_SHARED);
    Got g = Get(h, options, 4096);
    Close(h);
    return g;
  }
  // Built with an explicit length, because an id may contain NUL bytes.
  static std::string Id(const MQBYTE *p) { return std::string(reinterpret_cast<const char *>(p), 24); }
};

TEST_F(ReportsTest, ArrivalAndDeliveryReportsCorrelateWithTheOriginalMsgId) {
  MQMD sent = PutAsking("LQ", "hello", MQRO_COA | MQRO_COD);
  Got coa = Take("REPLYQ");
  ASSERT_EQ(coa.Reason, MQRC_NONE);
  EXPECT_EQ(coa.Md.MsgType, MQMT_REPORT);
  EXPECT_EQ(coa.Md.Feedback, MQFB_COA);
  EXPECT_EQ(Id(coa.Md.CorrelId), Id(sent.MsgId));
  EXPECT_NE(Id(coa.Md.MsgId), Id(sent.MsgId));
  EXPECT_EQ(coa.DataLength, 0);
  EXPECT_EQ(Trim(coa.Md.Format, 8), "");
  EXPECT_EQ(Trim(coa.Md.PutApplName, 28), "QMT");
  EXPECT_EQ(coa.Md.PutApplType, MQAT_QMGR);
  EXPECT_EQ(Trim(coa.Md.ReplyToQMgr, 48), "QMT");
  EXPECT_EQ(coa.Md.Report, MQRO_NONE);
  // Delivery is confirmed only by the get that removes the message.
  EXPECT_EQ(Take("REPLYQ").Reason, MQRC_NO_MSG_AVAILABLE);
  MQHOBJ b = Open("LQ", MQOO_BROWSE);
  EXPECT_EQ(Get(b, MQGMO_BROWSE_FIRST).Reason, MQRC_NONE);
  Close(b);
  EXPECT_EQ(Take("REPLYQ").Reason, MQRC_NO_MSG_AVAILABLE);
  ASSERT_EQ(Take("LQ").Reason, MQRC_NONE);
  Got cod = Take("REPLYQ");
  ASSERT_EQ(cod.Reason, MQRC_NONE);
  EXPECT_EQ(cod.Md.Feedback, MQFB_COD);
  EXPECT_EQ(Id(cod.Md.CorrelId), Id(sent.MsgId));
}

TEST_F(ReportsTest, DataAndIdentifierOptions) {
  // 150 bytes is more than the 100 that a "with data" report carries, so none, some and all give
  // three different lengths.
  const std::string body(150, 'x');
  struct Case {
    const char *Name;
    MQLONG Report;
    MQLONG DataLength;      // bytes the report carries
    bool PassMsgId;         // report MsgId is the original's
    bool PassCorrelId;      // report CorrelId is the original's CorrelId
  };
  const Case cases[] = {
      {"no data", MQRO_COA, 0, false, false},
      {"100 bytes", MQRO_COA_WITH_DATA, 100, false, false},
      {"all of it", MQRO_COA_WITH_FULL_DATA, 150, false, false},
      {"pass both ids", MQRO_COA | MQRO_PASS_MSG_ID | MQRO_PASS_CORREL_ID, 0, true, true},
      {"pass correl id", MQRO_COA_WITH_DATA | MQRO_PASS_CORREL_ID, 100, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    MQMD sent = PutAsking("LQ", body, c.Report);
    Got r = Take("REPLYQ");
    ASSERT_EQ(r.Reason, MQRC_NONE);
    EXPECT_EQ(r.DataLength, c.DataLength);
    EXPECT_EQ(r.Data, body.substr(0, static_cast<size_t>(c.DataLength)));
    // The format describes the data, so a report without data has a blank one.
    EXPECT_EQ(Trim(r.Md.Format, 8), c.DataLength ? "MQSTR" : "");
    EXPECT_EQ(Id(r.Md.MsgId) == Id(sent.MsgId), c.PassMsgId);
    EXPECT_EQ(Id(r.Md.CorrelId), c.PassCorrelId ? Id(sent.CorrelId) : Id(sent.MsgId));
    // Clears LQ for the next case. None of the cases asks for COD, so this get adds no report.
    Take("LQ");
  }
}

TEST_F(ReportsTest, WithDataKeepsTheHeadersInFront) {
  MQRFH2 rfh = MQRFH2_DEFAULT;
  // The fixed part is 36 bytes, so the header is 52 long and the whole message 352. The report
  // must carry 52 + 100 = 152 bytes: the limit of 100 counts only the data behind the header.
  rfh.StrucLength = MQRFH_STRUC_LENGTH_FIXED_2 + 16;
  rfh.Encoding = MQENC_NATIVE;
  rfh.CodedCharSetId = 1208;
  std::memcpy(rfh.Format, MQFMT_STRING, 8);
  std::string body(reinterpret_cast<const char *>(&rfh), sizeof rfh);
  body += std::string(16, ' ') + std::string(300, 'd');
  MQHOBJ h = Open("LQ", MQOO_OUTPUT);
  MQMD md = MQMD_DEFAULT;
  md.Report = MQRO_COA_WITH_DATA;
  std::memcpy(md.Format, MQFMT_RF_HEADER_2, 8);
  SetName(md.ReplyToQ, 48, "REPLYQ");
  ASSERT_EQ(Put(h, body, MQPMO_NO_SYNCPOINT, &md), MQRC_NONE);
  Close(h);
  Got r = Take("REPLYQ");
  ASSERT_EQ(r.Reason, MQRC_NONE);
  EXPECT_EQ(r.DataLength, rfh.StrucLength + 100);
  EXPECT_EQ(Trim(r.Md.Format, 8), "MQHRF2");
}

TEST_F(ReportsTest, ReportsOfAUnitOfWorkAppearAtCommitAndVanishWithBackout) {
  // Both reports are asked for in one put, but each belongs to the unit of work that causes it:
  // COA to the put, COD to the get.
  PutAsking("LQ", "one", MQRO_COA | MQRO_COD, "REPLYQ", MQPMO_SYNCPOINT);
  EXPECT_EQ(Take("REPLYQ").Reason, MQRC_NO_MSG_AVAILABLE);
  MQLONG cc, rc;
  MQCMIT(Hc, &cc, &rc);
  ASSERT_EQ(Take("REPLYQ").Md.Feedback, MQFB_COA);

  MQHOBJ in = Open("LQ", MQOO_INPUT_SHARED);
  ASSERT_EQ(Get(in, MQGMO_SYNCPOINT).Reason, MQRC_NONE);
  MQBACK(Hc, &cc, &rc);
  EXPECT_EQ(Take("REPLYQ").Reason, MQRC_NO_MSG_AVAILABLE);
  // The backout returned "one" to LQ, so the same handle can get it again. The two gets must leave
  // a single COD, which the last Take confirms.
  ASSERT_EQ(Get(in, MQGMO_SYNCPOINT).Reason, MQRC_NONE);
  MQCMIT(Hc, &cc, &rc);
  Close(in);
  EXPECT_EQ(Take("REPLYQ").Md.Feedback, MQFB_COD);
  EXPECT_EQ(Take("REPLYQ").Reason, MQRC_NO_MSG_AVAILABLE);
}

TEST_F(ReportsTest, ExpiredMessageIsReportedWhenItIsDiscarded) {
  MQHOBJ h = Open("LQ", MQOO_OUTPUT);
  MQMD md = MQMD_DEFAULT;
  md.Report = MQRO_EXPIRATION_WITH_FULL_DATA;
  md.Expiry = 1;  // a tenth of a second
  SetName(md.ReplyToQ, 48, "REPLYQ");
  std::memcpy(md.Format, MQFMT_STRING, 8);
  ASSERT_EQ(Put(h, "short-lived", MQPMO_NO_SYNCPOINT, &md), MQRC_NONE);
  Close(h);
  // Well over the 100 ms that Expiry allows, so the message has surely expired.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // A browse passes it by; the get that meets it discards it.
  MQHOBJ b = Open("LQ", MQOO_BROWSE);
  EXPECT_EQ(Get(b, MQGMO_BROWSE_FIRST).Reason, MQRC_NO_MSG_AVAILABLE);
  Close(b);
  // Passing over the expired message in the browse must not have produced the report yet.
  EXPECT_EQ(Take("REPLYQ").Reason, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(Take("LQ").Reason, MQRC_NO_MSG_AVAILABLE);
  Got r = Take("REPLYQ");
  ASSERT_EQ(r.Reason, MQRC_NONE);
  EXPECT_EQ(r.Md.Feedback, MQFB_EXPIRATION);
  EXPECT_EQ(r.Data, "short-lived");
  EXPECT_EQ(Id(r.Md.CorrelId), Id(md.MsgId));
  EXPECT_EQ(Take("REPLYQ").Reason, MQRC_NO_MSG_AVAILABLE);
}

TEST_F(ReportsTest, UndeliverableReportGoesToTheDeadLetterQueue) {
  // No reason pointer is passed, so PutAsking also checks that the put succeeds although its
  // report cannot be delivered.
  MQMD sent = PutAsking("LQ", "hello", MQRO_COA, "NO.SUCH.QUEUE");
  Got dead = Take("SYSTEM.DEAD.LETTER.QUEUE");
  ASSERT_EQ(dead.Reason, MQRC_NONE);
  EXPECT_EQ(Trim(dead.Md.Format, 8), "MQDEAD");
  EXPECT_EQ(dead.Md.MsgType, MQMT_REPORT);
  // Must hold before the copy below, which reads a full MQDLH from the data.
  ASSERT_GE(dead.Data.size(), sizeof(MQDLH));
  MQDLH dlh;
  std::memcpy(&dlh, dead.Data.data(), sizeof dlh);
  EXPECT_EQ(dlh.Reason, MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(Trim(dlh.DestQName, 48), "NO.SUCH.QUEUE");
  EXPECT_EQ(Trim(dlh.PutApplName, 28), "QMT");
  EXPECT_EQ(Id(dead.Md.CorrelId), Id(sent.MsgId));
}

TEST_F(ReportsTest, WhereNoReportIsMade) {
  // A message for another queue manager is confirmed where it arrives.
  PutAsking("RQ", "away", MQRO_COA);
  EXPECT_EQ(Take("REPLYQ").Reason, MQRC_NO_MSG_AVAILABLE);
  // A report asked for with nowhere to send it is refused.
  MQLONG reason = 0;
  PutAsking("LQ", "lost", MQRO_COD, "", MQPMO_NO_SYNCPOINT, &reason);
  EXPECT_EQ(reason, MQRC_MISSING_REPLY_TO_Q);
  // A failed put confirms nothing.
  PutAsking("TINY", "far too long for it", MQRO_COA, "REPLYQ", MQPMO_NO_SYNCPOINT, &reason);
  // The text is 19 bytes and TINY takes 10.
  EXPECT_EQ(reason, MQRC_MSG_TOO_BIG_FOR_Q);
  EXPECT_EQ(Take("REPLYQ").Reason, MQRC_NO_MSG_AVAILABLE);
}

}  // namespace
}  // namespace qmtest
