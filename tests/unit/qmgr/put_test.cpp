// MQPUT and MQPUT1: output fields, context, queue limits and defaults,
// transmission headers.
#include "qm_fixture.h"

#include <ctime>

namespace qmtest {
namespace {

// Puts messages through the MQI and judges each call by its reason, by the descriptor and options
// it writes back, and by what a later get takes off the queue. SetUp creates the queue manager
// before it defines the queues, because the MQSC session opens QMT by name. Messages put to RQ are
// read from the local queue QM2, where they wait for transmission. Gets remove messages, so tests
// that leave several on LQ depend on the order of their puts: one more put in the middle shifts
// what the later gets return.
class PutTest : public QmgrTest {
 protected:
  void SetUp() override {
    QmgrTest::SetUp();
    // The values differ on purpose: PQ gives priority 7 and AQ gives 3, so a test can tell whose
    // default was applied. SMALL holds two messages of at most ten bytes. RQ names no transmission
    // queue, so its messages go to the one called after its queue manager, QM2.
    Mqsc("DEFINE QLOCAL(LQ)\n"
         "DEFINE QLOCAL(SMALL) MAXDEPTH(2) MAXMSGL(10)\n"
         "DEFINE QLOCAL(PQ) DEFPSIST(YES) DEFPRTY(7)\n"
         "DEFINE QALIAS(AQ) TARGET(LQ) DEFPRTY(3)\n"
         "DEFINE QLOCAL(QM2) USAGE(XMITQ)\n"
         "DEFINE QREMOTE(RQ) RNAME(THEIRQ) RQMNAME(QM2)\n");
  }
};

// Eight messages reach LQ in this order: "hello", "again", "x", "y", three times "r", then "c".
// The gets further down take 1, 3, 1, 2 and 1 of them, which adds up to eight, so a put added here
// needs a matching get.
TEST_F(PutTest, DescriptorOutputFields) {
  MQHOBJ h = Open("LQ", MQOO_OUTPUT);
  MQMD md = MQMD_DEFAULT;
  ASSERT_EQ(Put(h, "hello", MQPMO_NO_SYNCPOINT, &md), MQRC_NONE);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(md.MsgId), 4), "AMQ ");
  // A fresh descriptor is needed for the second put. Reusing md would hand its MsgId back as a
  // given one, and the two ids would be equal.
  MQMD md2 = MQMD_DEFAULT;
  ASSERT_EQ(Put(h, "again", MQPMO_NO_SYNCPOINT, &md2), MQRC_NONE);
  EXPECT_NE(std::memcmp(md.MsgId, md2.MsgId, 24), 0);
  EXPECT_EQ(md.PutApplType, MQAT_UNIX);
  EXPECT_FALSE(Trim(md.PutApplName, 28).empty());
  EXPECT_FALSE(Trim(md.UserIdentifier, 12).empty());
  // The token is 32 bytes long and its last byte, index 31, tells the token's type.
  EXPECT_EQ(md.AccountingToken[31], MQACTT_UNIX_NUMERIC_ID);
  // PutDate and PutTime are today's UTC date and a time of day.
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Eight digits and the terminating NUL.
  char today[9];
  std::strftime(today, sizeof today, "%Y%m%d", &tm);
  EXPECT_EQ(std::string(md.PutDate, 8), today);
  for (char c : std::string(md.PutTime, 8)) EXPECT_TRUE(c >= '0' && c <= '9');
  // A given MsgId is kept unless a new one is asked for; NEW_CORREL_ID fills CorrelId.
  MQMD md3 = MQMD_DEFAULT;
  std::memcpy(md3.MsgId, "MY-OWN-ID-0000000000000A", 24);
  ASSERT_EQ(Put(h, "x", MQPMO_NEW_CORREL_ID, &md3), MQRC_NONE);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(md3.MsgId), 24), "MY-OWN-ID-0000000000000A");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(md3.CorrelId), 4), "AMQ ");
  // md3 still holds the id of the application's own making, so the "AMQ " seen afterwards can only
  // come from MQPMO_NEW_MSG_ID replacing it.
  ASSERT_EQ(Put(h, "y", MQPMO_NEW_MSG_ID, &md3), MQRC_NONE);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(md3.MsgId), 4), "AMQ ");
  // A reply-to queue without its queue manager: this one, or the one a
  // remote definition of that name names; a datagram gets this one too.
  struct ReplyCase {
    const char *Queue, *QMgr;
  } replies[] = {{"REPLY.Q", "QMT"}, {"RQ", "QM2"}, {"", "QMT"}};
  for (const ReplyCase &rc : replies) {
    MQMD r = MQMD_DEFAULT;
    SetName(r.ReplyToQ, 48, rc.Queue);
    ASSERT_EQ(Put(h, "r", MQPMO_NO_SYNCPOINT, &r), MQRC_NONE);
    EXPECT_EQ(Trim(r.ReplyToQMgr, 48), rc.QMgr) << rc.Queue;
  }
  // What was put is what comes back.
  MQHOBJ in = Open("LQ", MQOO_INPUT_SHARED);
  Got g = Get(in);
  EXPECT_EQ(g.Data, "hello");
  EXPECT_EQ(std::memcmp(g.Md.MsgId, md.MsgId, 24), 0);
  EXPECT_EQ(g.Md.CodedCharSetId, 1208);  // MQCCSI_Q_MGR became the queue manager's CCSID
  for (int i = 0; i < 3; ++i) Get(in);  // "again", "x", "y"
  g = Get(in);
  EXPECT_EQ(Trim(g.Md.ReplyToQ, 48), "REPLY.Q");
  EXPECT_EQ(Trim(g.Md.ReplyToQMgr, 48), "QMT");  // stored with the message
  // Names given as C strings (NUL after the name) come back blank-padded.
  MQMD cstr = MQMD_DEFAULT;
  // SetName would pad with blanks, so the fields are zeroed by hand. The checks at the end compare
  // all 48 bytes (7 + 41 and 3 + 45), since Trim stops at a NUL and would hide wrong padding.
  std::memset(cstr.ReplyToQ, 0, 48);
  std::memcpy(cstr.ReplyToQ, "REPLY.Q", 7);
  std::memset(cstr.ReplyToQMgr, 0, 48);
  ASSERT_EQ(Put(h, "c", MQPMO_NO_SYNCPOINT, &cstr), MQRC_NONE);
  for (int i = 0; i < 2; ++i) Get(in);  // "r" to RQ and the datagram
  g = Get(in);
  ASSERT_EQ(g.Data, "c");
  EXPECT_EQ(std::string(g.Md.ReplyToQ, 48), "REPLY.Q" + std::string(41, ' '));
  EXPECT_EQ(std::string(g.Md.ReplyToQMgr, 48), "QMT" + std::string(45, ' '));
}

TEST_F(PutTest, ReasonsFromTheQueueAndTheDescriptor) {
  // MQOO_SET is asked for here because the MQSET at the end of the test uses this same handle.
  MQHOBJ small = Open("SMALL", MQOO_OUTPUT | MQOO_SET);
  // Eleven bytes against a limit of ten. The refused message takes up no room: "a" and "b" still
  // fit the depth of two, and "c" is the first to find the queue full.
  EXPECT_EQ(Put(small, "01234567890"), MQRC_MSG_TOO_BIG_FOR_Q);
  EXPECT_EQ(Put(small, "a"), MQRC_NONE);
  EXPECT_EQ(Put(small, "b"), MQRC_NONE);
  EXPECT_EQ(Put(small, "c"), MQRC_Q_FULL);
  struct Case {
    // Each row breaks one field and leaves the others valid, so the reason can be traced to that
    // field. The values just outside the legal ones matter: -1 means "as the queue defines" for
    // Priority and "unlimited" for Expiry, so -2 and -5 are errors. Priority 12 is well formed but
    // above the queue manager's maximum, and has a reason of its own.
    MQLONG Priority, Persistence, Expiry, Reason;
  } cases[] = {
      {-2, MQPER_NOT_PERSISTENT, MQEI_UNLIMITED, MQRC_PRIORITY_ERROR},
      {0, 5, MQEI_UNLIMITED, MQRC_PERSISTENCE_ERROR},
      {0, MQPER_NOT_PERSISTENT, 0, MQRC_EXPIRY_ERROR},
      {0, MQPER_NOT_PERSISTENT, -5, MQRC_EXPIRY_ERROR},
      {12, MQPER_NOT_PERSISTENT, MQEI_UNLIMITED, MQRC_PRIORITY_EXCEEDS_MAXIMUM},
  };
  MQHOBJ lq = Open("LQ", MQOO_OUTPUT);
  for (const Case &c : cases) {
    MQMD md = MQMD_DEFAULT;
    md.Priority = c.Priority;
    md.Persistence = c.Persistence;
    md.Expiry = c.Expiry;
    EXPECT_EQ(Put(lq, "v", MQPMO_NO_SYNCPOINT, &md), c.Reason) << c.Priority << "/" << c.Persistence << "/" << c.Expiry;
  }
  MQHOBJ in = Open("LQ", MQOO_INPUT_SHARED);
  EXPECT_EQ(Put(in, "no"), MQRC_NOT_OPEN_FOR_OUTPUT);
  MQMD badMd = MQMD_DEFAULT;
  badMd.Version = 3;
  EXPECT_EQ(Put(lq, "v", MQPMO_NO_SYNCPOINT, &badMd), MQRC_MD_ERROR);
  EXPECT_EQ(Put(lq, "v", MQPMO_SYNCPOINT | MQPMO_NO_SYNCPOINT), MQRC_OPTIONS_ERROR);
  // Alternate user authority belongs to the open: MQPUT1 takes it, MQPUT does not.
  EXPECT_EQ(Put(lq, "v", MQPMO_ALTERNATE_USER_AUTHORITY), MQRC_OPTIONS_ERROR);
  {
    MQOD od = MQOD_DEFAULT;
    SetName(od.ObjectName, 48, "LQ");
    // The alternate user goes in the object descriptor, which MQPUT1 reads for the open it does
    // itself.
    SetName(od.AlternateUserId, 12, "someone");
    MQMD md = MQMD_DEFAULT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_ALTERNATE_USER_AUTHORITY | MQPMO_NO_SYNCPOINT;
    MQLONG cc, rc;
    char one[] = "1";
    MQPUT1(Hc, &od, &md, &pmo, 1, one, &cc, &rc);
    EXPECT_EQ(rc, MQRC_NONE);
  }
  // Put inhibited through MQSET, then enabled again.
  MQLONG sel = MQIA_INHIBIT_PUT, v = MQQA_PUT_INHIBITED, cc, rc;
  MQSET(Hc, small, 1, &sel, 1, &v, 0, nullptr, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  // SMALL still holds "a" and "b" and is full, so this also fixes the order of the checks: an
  // inhibited queue is reported ahead of a full one.
  EXPECT_EQ(Put(small, "z"), MQRC_PUT_INHIBITED);
}

// Put is called without a descriptor, so it sends MQMD_DEFAULT, whose persistence and priority say
// "as queue definition". The get must return the values these resolved to, not the placeholders.
TEST_F(PutTest, PersistenceAndPriorityAsQueueDefinition) {
  MQHOBJ pq = Open("PQ", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  ASSERT_EQ(Put(pq, "d"), MQRC_NONE);
  Got g = Get(pq);
  EXPECT_EQ(g.Md.Persistence, MQPER_PERSISTENT);
  EXPECT_EQ(g.Md.Priority, 7);
  // Through an alias the alias's own defaults apply.
  MQHOBJ aq = Open("AQ", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  ASSERT_EQ(Put(aq, "e"), MQRC_NONE);
  g = Get(aq);
  EXPECT_EQ(g.Md.Priority, 3);
  EXPECT_EQ(g.Md.Persistence, MQPER_NOT_PERSISTENT);
}

// id must point to at least 24 bytes, the length of message, correlation and group ids alike.
bool IsZeroId(const MQBYTE *id) {
  for (int i = 0; i < 24; ++i) {
    if (id[i]) return false;
  }
  return true;
}

TEST_F(PutTest, RemoteQueueGetsTransmissionHeader) {
  MQHOBJ rq = Open("RQ", MQOO_OUTPUT);
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, MQFMT_STRING, 8);
  md.Report = MQRO_COA | MQRO_EXCEPTION;
  md.Priority = 6;
  md.Persistence = MQPER_PERSISTENT;
  SetName(md.ReplyToQ, 48, "REPLIES");
  SetName(md.ReplyToQMgr, 48, "QM2");
  MQPMO pmo = MQPMO_DEFAULT;
  MQLONG cc, rc;
  char data[] = "payload";
  // MQPUT is called directly because the Put helper keeps its MQPMO to itself, and the resolved
  // names come back in there.
  MQPUT(Hc, rq, &md, &pmo, 7, data, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Trim(pmo.ResolvedQName, 48), "THEIRQ");
  EXPECT_EQ(Trim(pmo.ResolvedQMgrName, 48), "QM2");
  // The handle is not kept; the disconnect in TearDown closes it.
  Got g = Get(Open("QM2", MQOO_INPUT_SHARED), MQGMO_NO_SYNCPOINT, 1024);
  ASSERT_EQ(g.Reason, MQRC_NONE);
  EXPECT_EQ(std::string(g.Md.Format, 8), MQFMT_XMIT_Q_HEADER);
  ASSERT_EQ(g.Data.size(), sizeof(MQXQH) + 7);
  MQXQH x;
  // Copied out rather than cast, as the string's buffer need not be aligned for the structure.
  std::memcpy(&x, g.Data.data(), sizeof x);
  EXPECT_EQ(std::string(x.StrucId, 4), MQXQH_STRUC_ID);
  EXPECT_EQ(Trim(x.RemoteQName, 48), "THEIRQ");
  EXPECT_EQ(Trim(x.RemoteQMgrName, 48), "QM2");
  EXPECT_EQ(std::string(x.MsgDesc.Format, 8), MQFMT_STRING);
  EXPECT_EQ(std::memcmp(x.MsgDesc.MsgId, md.MsgId, 24), 0);
  EXPECT_EQ(x.MsgDesc.Version, MQMD_VERSION_1);
  EXPECT_EQ(x.MsgDesc.Report, MQRO_COA | MQRO_EXCEPTION);
  EXPECT_EQ(x.MsgDesc.PutApplType, MQAT_UNIX);
  EXPECT_EQ(std::memcmp(x.MsgDesc.UserIdentifier, md.UserIdentifier, 12), 0);
  EXPECT_EQ(g.Data.substr(sizeof(MQXQH)), "payload");
  // The transmission queue's own descriptor: a message of the queue
  // manager, correlated with the original, with no arrival report asked.
  EXPECT_NE(std::memcmp(g.Md.MsgId, md.MsgId, 24), 0);
  EXPECT_EQ(std::memcmp(g.Md.CorrelId, md.MsgId, 24), 0);
  // The application asked for COA and EXCEPTION. COA stays in the embedded descriptor only; left
  // here as well, it would confirm arrival on the transmission queue instead of at the
  // destination.
  EXPECT_EQ(g.Md.Report, MQRO_EXCEPTION);
  EXPECT_EQ(g.Md.PutApplType, MQAT_QMGR);
  EXPECT_EQ(Trim(g.Md.PutApplName, 28), "QMT");
  EXPECT_EQ(Trim(g.Md.ApplOriginData, 4), "");
  EXPECT_EQ(std::memcmp(g.Md.UserIdentifier, md.UserIdentifier, 12), 0);
  EXPECT_EQ(Trim(g.Md.ReplyToQ, 48), "REPLIES");
  EXPECT_EQ(Trim(g.Md.ReplyToQMgr, 48), "QM2");
  EXPECT_EQ(g.Md.Priority, 6);
  EXPECT_EQ(g.Md.Persistence, MQPER_PERSISTENT);
  EXPECT_EQ(g.Md.Encoding, MQENC_NATIVE);
  EXPECT_EQ(g.Md.CodedCharSetId, 1208);
  // A message in a group: its group fields follow the MQXQH in an MQMDE
  // that carries the format of the data.
  MQMD gm = MQMD_DEFAULT;
  gm.Version = MQMD_VERSION_2;
  std::memcpy(gm.Format, MQFMT_STRING, 8);
  // 437 differs from the queue manager's 1208 to show which header describes what. Each descriptor
  // describes the part right after it: MsgDesc says 1208 for the MQMDE, and the MQMDE says 437 for
  // the text. The formats chain the same way, from the MQXQH to the MQMDE to the string.
  gm.CodedCharSetId = 437;
  std::memcpy(gm.GroupId, "GROUP-ID-000000000000001", 24);
  gm.MsgSeqNumber = 3;
  gm.MsgFlags = MQMF_MSG_IN_GROUP;
  ASSERT_EQ(Put(rq, "in group", MQPMO_NO_SYNCPOINT, &gm), MQRC_NONE);
  g = Get(Open("QM2", MQOO_INPUT_SHARED), MQGMO_NO_SYNCPOINT, 1024);
  ASSERT_EQ(g.Data.size(), sizeof(MQXQH) + sizeof(MQMDE) + 8);
  std::memcpy(&x, g.Data.data(), sizeof x);
  EXPECT_EQ(std::string(x.MsgDesc.Format, 8), MQFMT_MD_EXTENSION);
  EXPECT_EQ(x.MsgDesc.CodedCharSetId, 1208);
  MQMDE e;
  std::memcpy(&e, g.Data.data() + sizeof x, sizeof e);
  EXPECT_EQ(std::string(e.StrucId, 4), MQMDE_STRUC_ID);
  EXPECT_EQ(e.StrucLength, MQMDE_LENGTH_2);
  EXPECT_EQ(std::string(e.Format, 8), MQFMT_STRING);
  EXPECT_EQ(e.CodedCharSetId, 437);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(e.GroupId), 24), "GROUP-ID-000000000000001");
  EXPECT_EQ(e.MsgSeqNumber, 3);
  EXPECT_EQ(e.MsgFlags, MQMF_MSG_IN_GROUP);
  EXPECT_EQ(e.OriginalLength, MQOL_UNDEFINED);
  EXPECT_EQ(g.Data.substr(sizeof x + sizeof e), "in group");
  EXPECT_TRUE(IsZeroId(g.Md.GroupId));  // the transmission message itself is in no group
}

TEST_F(PutTest, ContextOptions) {
  MQHOBJ out = Open("LQ", MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT);
  MQMD md = MQMD_DEFAULT;
  SetName(md.UserIdentifier, 12, "alice");
  SetName(md.PutApplName, 28, "CUSTOM APP");
  SetName(md.ApplIdentityData, 32, "ident");
  std::memcpy(md.PutDate, "20200101", 8);
  std::memcpy(md.PutTime, "12000000", 8);
  md.PutApplType = MQAT_USER;
  ASSERT_EQ(Put(out, "ctx", MQPMO_SET_ALL_CONTEXT, &md), MQRC_NONE);
  // Pass all: the context of the message got through a saving handle.
  MQHOBJ in = Open("LQ", MQOO_INPUT_SHARED | MQOO_SAVE_ALL_CONTEXT);
  // This get is what stores the context in the handle. It has to come before the puts that name
  // the handle in pmo.Context, and the handle has to stay open until the last of them.
  Got g = Get(in);
  ASSERT_EQ(g.Reason, MQRC_NONE);
  EXPECT_EQ(Trim(g.Md.UserIdentifier, 12), "alice");
  MQHOBJ pass = Open("LQ", MQOO_OUTPUT | MQOO_PASS_ALL_CONTEXT);
  MQMD md2 = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_PASS_ALL_CONTEXT;
  pmo.Context = in;
  MQLONG cc, rc;
  char d[] = "passed";
  MQPUT(Hc, pass, &md2, &pmo, 6, d, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Trim(md2.UserIdentifier, 12), "alice");
  EXPECT_EQ(Trim(md2.PutApplName, 28), "CUSTOM APP");
  EXPECT_EQ(std::string(md2.PutDate, 8), "20200101");
  // Pass identity keeps who, not where from.
  pmo.Options = MQPMO_PASS_IDENTITY_CONTEXT;
  MQMD md3 = MQMD_DEFAULT;
  MQPUT(Hc, pass, &md3, &pmo, 6, d, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Trim(md3.UserIdentifier, 12), "alice");
  EXPECT_EQ(Trim(md3.ApplIdentityData, 32), "ident");
  EXPECT_NE(Trim(md3.PutApplName, 28), "CUSTOM APP");
  // Reasons for options that the handle was not opened for.
  struct Case {
    // Context is a flag, not a handle: 1 stands for the saving handle opened above, 0 for none.
    // The rows that test a missing open option pass a good handle, so that only the open option is
    // at fault; the CONTEXT_HANDLE_ERROR row does the reverse. Opening for identity context is not
    // enough to pass all.
    MQLONG OpenOptions, PutOptions, Context, Reason;
  } cases[] = {
      {MQOO_OUTPUT, MQPMO_SET_ALL_CONTEXT, 0, MQRC_NOT_OPEN_FOR_SET_ALL},
      {MQOO_OUTPUT, MQPMO_SET_IDENTITY_CONTEXT, 0, MQRC_NOT_OPEN_FOR_SET_IDENT},
      {MQOO_OUTPUT, MQPMO_PASS_ALL_CONTEXT, 1, MQRC_NOT_OPEN_FOR_PASS_ALL},
      {MQOO_OUTPUT | MQOO_PASS_IDENTITY_CONTEXT, MQPMO_PASS_ALL_CONTEXT, 1, MQRC_NOT_OPEN_FOR_PASS_ALL},
      {MQOO_OUTPUT | MQOO_PASS_ALL_CONTEXT, MQPMO_PASS_ALL_CONTEXT, 0, MQRC_CONTEXT_HANDLE_ERROR},
      {MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT, MQPMO_SET_ALL_CONTEXT | MQPMO_NO_CONTEXT, 0, MQRC_OPTIONS_ERROR},
      {MQOO_OUTPUT, MQPMO_NO_CONTEXT, 0, MQRC_NONE},
  };
  for (const Case &c : cases) {
    MQHOBJ h = Open("LQ", c.OpenOptions);
    MQMD m = MQMD_DEFAULT;
    MQPMO p = MQPMO_DEFAULT;
    p.Options = c.PutOptions;
    p.Context = c.Context ? in : 0;
    MQPUT(Hc, h, &m, &p, 1, d, &cc, &rc);
    EXPECT_EQ(rc, c.Reason) << c.OpenOptions << " " << c.PutOptions;
    Close(h);
  }
}

TEST_F(PutTest, Put1OpensPutsAndCloses) {
  MQOD od = MQOD_DEFAULT;
  SetName(od.ObjectName, 48, "AQ");
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  MQLONG cc, rc;
  char d[] = "one-shot";
  MQPUT1(Hc, &od, &md, &pmo, 8, d, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Trim(pmo.ResolvedQName, 48), "LQ");
  // InqInt opens the queue for inquiry only and so does not add to the count. Zero means that
  // MQPUT1 left no output handle behind.
  EXPECT_EQ(InqInt("LQ", MQIA_OPEN_OUTPUT_COUNT), 0);
  EXPECT_EQ(Get(Open("LQ", MQOO_INPUT_SHARED)).Data, "one-shot");
  SetName(od.ObjectName, 48, "NOSUCH");
  MQPUT1(Hc, &od, &md, &pmo, 8, d, &cc, &rc);
  EXPECT_EQ(rc, MQRC_UNKNOWN_OBJECT_NAME);
}

}  // namespace
}  // namespace qmtest
