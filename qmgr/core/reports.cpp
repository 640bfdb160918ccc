// Report messages (COA, COD, expiration, exception) and dead letters.
#include "core/reports.h"

#include "core/qm.h"

#include <cstring>
#include <ctime>

namespace pelkqm {

namespace {

// The report options of one kind of report.
struct ReportKind {
  MQLONG Feedback;  // 0: an exception report, whose feedback is a reason code
  MQLONG Asked;     // the bit that asks for it
  MQLONG WithData;  // the bits that ask for 100 bytes of data
  MQLONG FullData;  // the bits that ask for all of it
};
constexpr ReportKind kKinds[] = {
    {MQFB_COA, MQRO_COA, MQRO_COA_WITH_DATA, MQRO_COA_WITH_FULL_DATA},
    {MQFB_COD, MQRO_COD, MQRO_COD_WITH_DATA, MQRO_COD_WITH_FULL_DATA},
    {MQFB_EXPIRATION, MQRO_EXPIRATION, MQRO_EXPIRATION_WITH_DATA, MQRO_EXPIRATION_WITH_FULL_DATA},
    {0, MQRO_EXCEPTION, MQRO_EXCEPTION_WITH_DATA, MQRO_EXCEPTION_WITH_FULL_DATA},
};

const ReportKind &KindOf(MQLONG feedback) {
  for (const ReportKind &k : kKinds) {
    if (k.Feedback == feedback) return k;
  }
  return kKinds[3];
}

constexpr size_t kReportDataBytes = 100;  // application data a _WITH_DATA report keeps

// Headers that chain by the Format of their fields at offsets 8 (length),
// 12, 16 and 20: what a _WITH_DATA report keeps whole in front of its 100 bytes.
constexpr const char *kChained[] = {MQFMT_RF_HEADER_2, MQFMT_RF_HEADER, MQFMT_CICS, MQFMT_IMS, MQFMT_DIST_HEADER,
                                    MQFMT_WORK_INFO_HEADER, MQFMT_REF_MSG_HEADER, MQFMT_MD_EXTENSION};
constexpr size_t kChainedMin = 36;  // the fixed part every chained header has

bool IsChained(const char *format) {
  for (const char *f : kChained) {
    if (std::memcmp(format, f, 8) == 0) return true;
  }
  return false;
}

// A 4-byte integer of a header in the message's integer encoding.
int64_t HeaderLong(const unsigned char *p, MQLONG encoding) {
  uint32_t v = 0;
  if ((encoding & MQENC_INTEGER_MASK) == MQENC_INTEGER_NORMAL) {
    v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  } else {
    v = (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }
  return static_cast<int32_t>(v);
}

// Bytes taken by the MQ headers at the front of the data; a header cut
// short or of an impossible length ends the walk where it starts.
size_t HeaderBytes(const MQMD &md, const unsigned char *data, size_t len) {
  char format[8];
  std::memcpy(format, md.Format, 8);
  MQLONG encoding = md.Encoding;
  size_t at = 0;
  for (int depth = 0; depth < 16; ++depth) {
    const unsigned char *h = data + at;
    size_t left = len - at;
    if (std::memcmp(format, MQFMT_DEAD_LETTER_HEADER, 8) == 0 && left >= sizeof(MQDLH)) {
      encoding = static_cast<MQLONG>(HeaderLong(h + offsetof(MQDLH, Encoding), encoding));
      std::memcpy(format, h + offsetof(MQDLH, Format), 8);
      at += sizeof(MQDLH);
      continue;
    }
    if (!IsChained(format) || left < kChainedMin) break;
    int64_t n = HeaderLong(h + 8, encoding);
    if (n < static_cast<int64_t>(kChainedMin) || static_cast<uint64_t>(n) > left) break;
    encoding = static_cast<MQLONG>(HeaderLong(h + 12, encoding));
    std::memcpy(format, h + 20, 8);
    at += static_cast<size_t>(n);
  }
  return at;
}

// Current UTC date "YYYYMMDD" and time "HHMMSSTH" into a descriptor or header.
void Stamp(char *date, char *time) {
  int64_t ms = NowMs();
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char d[32], h[32];
  std::snprintf(d, sizeof d, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::snprintf(h, sizeof h, "%02d%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>((ms % 1000) / 10));
  std::memcpy(date, d, 8);
  std::memcpy(time, h, 8);
}

// The dead-letter queue of the queue manager, resolved; false when it has
// none or it names no local queue. The store held exclusively.
bool DeadLetterDest(Connection &c, Dest &d) {
  auto it = c.S->Meta.find("deadq");
  if (it == c.S->Meta.end() || it->second.empty()) return false;
  int qtype = 0;
  int64_t objQid = 0;
  return ResolveQueue(c, it->second, "", false, d, qtype, objQid) == MQRC_NONE && !d.Remote;
}

// Puts a report (or a message the queue manager writes) to the queue it
// names, else to the dead-letter queue; dropped when neither takes it.
void Deliver(Connection &c, StoreLock &l, const MQMD &md, const MsgBody &body,
             const std::string &q, const std::string &qm, bool syncpoint) {
  Dest d;
  int qtype = 0;
  int64_t objQid = 0;
  MQLONG r = ResolveQueue(c, q, qm, false, d, qtype, objQid);
  if (r == MQRC_NONE) r = StoreOnDest(c, l, d, md, body, syncpoint);
  if (r == MQRC_NONE || r == MQRC_PRIORITY_EXCEEDS_MAXIMUM || r == MQRC_RESOURCE_PROBLEM) return;
  Dest dlq;
  if (!DeadLetterDest(c, dlq)) return;
  MQDLH h = DeadLetterHeader(md, r, q, qm.empty() ? c.QmName : qm, MQAT_QMGR, c.QmName);
  auto dead = std::make_shared<std::vector<unsigned char>>(sizeof h + (body ? body->size() : 0));
  std::memcpy(dead->data(), &h, sizeof h);
  if (body && !body->empty()) std::memcpy(dead->data() + sizeof h, body->data(), body->size());
  MQMD dm = md;
  dm.Encoding = MQENC_NATIVE;
  dm.CodedCharSetId = static_cast<MQLONG>(c.S->Ccsid);
  std::memcpy(dm.Format, MQFMT_DEAD_LETTER_HEADER, 8);
  StoreOnDest(c, l, dlq, dm, dead, syncpoint);
}

// Forms and sends the report of this feedback when the original asks for it.
void SendReport(Connection &c, StoreLock &l, const MQMD &orig, const MsgBody &data,
                MQLONG feedback, bool syncpoint) {
  if (!WantsReport(orig.Report, feedback)) return;
  std::string q = FromField(orig.ReplyToQ, sizeof orig.ReplyToQ);
  std::string qm = FromField(orig.ReplyToQMgr, sizeof orig.ReplyToQMgr);
  if (q.empty()) return;  // nowhere to send it
  const unsigned char *p = data ? data->data() : nullptr;
  size_t len = data ? data->size() : 0;
  size_t keep = ReportDataLength(orig, feedback, p, len);
  const ReportKind &k = KindOf(feedback);
  bool withData = (orig.Report & k.WithData) == k.WithData;
  MQBYTE id[24];
  NewId(c, id);
  MQMD r = ReportDescriptor(orig, feedback, c.QmName, id, withData);
  MsgBody body = keep == len && data ? data : std::make_shared<const std::vector<unsigned char>>(p, p + keep);
  Deliver(c, l, r, body, q, qm, syncpoint);
}

}  // namespace

bool WantsReport(MQLONG report, MQLONG feedback) { return (report & KindOf(feedback).Asked) != 0; }

size_t ReportDataLength(const MQMD &orig, MQLONG feedback, const unsigned char *data, size_t len) {
  const ReportKind &k = KindOf(feedback);
  if (!data || len == 0) return 0;
  if ((orig.Report & k.FullData) == k.FullData) return len;
  if ((orig.Report & k.WithData) != k.WithData) return 0;
  size_t headers = HeaderBytes(orig, data, len);
  return std::min(len, headers + kReportDataBytes);
}

MQMD ReportDescriptor(const MQMD &orig, MQLONG feedback, const std::string &qmName, const MQBYTE *newMsgId,
                      bool withData) {
  MQMD r = MQMD_DEFAULT;
  r.Version = MQMD_VERSION_2;
  r.MsgType = MQMT_REPORT;
  r.Feedback = feedback;
  r.Report = MQRO_NONE;
  r.Expiry = MQEI_UNLIMITED;
  if (orig.Report & MQRO_PASS_DISCARD_AND_EXPIRY) {
    r.Report = orig.Report & MQRO_DISCARD_MSG;
    r.Expiry = orig.Expiry;
  }
  if (withData) {
    r.Encoding = orig.Encoding;
    r.CodedCharSetId = orig.CodedCharSetId;
    std::memcpy(r.Format, orig.Format, sizeof r.Format);
  } else {
    r.Encoding = MQENC_NATIVE;
    r.CodedCharSetId = MQCCSI_Q_MGR;
    std::memcpy(r.Format, MQFMT_NONE, sizeof r.Format);
  }
  r.Priority = orig.Priority;
  r.Persistence = orig.Persistence;
  std::memcpy(r.MsgId, (orig.Report & MQRO_PASS_MSG_ID) ? orig.MsgId : newMsgId, sizeof r.MsgId);
  std::memcpy(r.CorrelId, (orig.Report & MQRO_PASS_CORREL_ID) ? orig.CorrelId : orig.MsgId, sizeof r.CorrelId);
  ToField(r.ReplyToQ, sizeof r.ReplyToQ, "");
  ToField(r.ReplyToQMgr, sizeof r.ReplyToQMgr, qmName);
  std::memcpy(r.UserIdentifier, orig.UserIdentifier, sizeof r.UserIdentifier);
  std::memcpy(r.AccountingToken, orig.AccountingToken, sizeof r.AccountingToken);
  std::memcpy(r.ApplIdentityData, orig.ApplIdentityData, sizeof r.ApplIdentityData);
  r.PutApplType = MQAT_QMGR;
  ToField(r.PutApplName, sizeof r.PutApplName, qmName.substr(0, MQ_APPL_NAME_LENGTH));
  Stamp(r.PutDate, r.PutTime);
  ToField(r.ApplOriginData, sizeof r.ApplOriginData, "");
  return r;
}

MQDLH DeadLetterHeader(const MQMD &orig, MQLONG reason, const std::string &destQ, const std::string &destQMgr,
                       MQLONG putApplType, const std::string &putApplName) {
  MQDLH h = MQDLH_DEFAULT;
  h.Reason = reason;
  ToField(h.DestQName, sizeof h.DestQName, destQ);
  ToField(h.DestQMgrName, sizeof h.DestQMgrName, destQMgr);
  h.Encoding = orig.Encoding;
  h.CodedCharSetId = orig.CodedCharSetId;
  std::memcpy(h.Format, orig.Format, sizeof h.Format);
  h.PutApplType = putApplType;
  ToField(h.PutApplName, sizeof h.PutApplName, putApplName.substr(0, MQ_APPL_NAME_LENGTH));
  Stamp(h.PutDate, h.PutTime);
  return h;
}

void ReportOnArrival(Connection &c, StoreLock &l, const Dest &d, const MQMD &md,
                     const MsgBody &data, bool syncpoint) {
  if (d.Remote || !WantsReport(md.Report, MQFB_COA)) return;
  LiveQueue *q = c.S->QueueById(d.Qid);
  if (!q || q->Def.Usage == MQUS_TRANSMISSION) return;
  // The report inherits what the queue gave the message.
  const LiveQueue *named = d.FirstQid ? c.S->QueueById(d.FirstQid) : nullptr;
  const QueueRow &def = named ? named->Def : q->Def;
  MQMD m = md;
  if (m.Persistence == MQPER_PERSISTENCE_AS_Q_DEF) m.Persistence = def.DefPersistence;
  if (m.Priority == MQPRI_PRIORITY_AS_Q_DEF) m.Priority = def.DefPriority;
  SendReport(c, l, m, data, MQFB_COA, syncpoint);
}

void ReportOnDelivery(Connection &c, StoreLock &l, const MQMD &md, const MsgBody &data,
                      bool syncpoint) {
  SendReport(c, l, md, data, MQFB_COD, syncpoint);
}

void ReportExpired(Connection &c, StoreLock &l, const MQMD &md, const MsgBody &data) {
  if (std::memcmp(md.Format, MQFMT_XMIT_Q_HEADER, 8) != 0) return SendReport(c, l, md, data, MQFB_EXPIRATION, false);
  if (!data || data->size() < sizeof(MQXQH)) return;
  MQXQH x;
  std::memcpy(&x, data->data(), sizeof x);
  MQMD inner = MQMD_DEFAULT;
  std::memcpy(&inner, &x.MsgDesc, sizeof(MQMD1));
  inner.Version = MQMD_VERSION_2;
  auto rest = std::make_shared<const std::vector<unsigned char>>(data->begin() + sizeof x, data->end());
  SendReport(c, l, inner, rest, MQFB_EXPIRATION, false);
}

MQLONG CheckReportReplyTo(const MQMD &m) {
  constexpr MQLONG kAsks = MQRO_COA | MQRO_COD | MQRO_EXPIRATION | MQRO_EXCEPTION;
  return (m.Report & kAsks) && IsBlankField(m.ReplyToQ, sizeof m.ReplyToQ) ? MQRC_MISSING_REPLY_TO_Q : MQRC_NONE;
}

}  // namespace pelkqm
