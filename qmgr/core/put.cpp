// MQPUT and MQPUT1: descriptor output fields, context, persistence and
// priority as the queue defines them, transmission headers for other
// queue managers, distribution lists, units of work.
#include "core/qm.h"
#include "core/subscriptions.h"
#include "command/event_hooks.h"
#include "core/server_hooks.h"

#include "core/pack.h"
#include "core/reports.h"

#include <bit>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

namespace pelkqm {

namespace {

constexpr MQLONG kMaxPriority = 9;  // highest priority the queue manager orders by
constexpr MQLONG kPutContext = MQPMO_PASS_IDENTITY_CONTEXT | MQPMO_PASS_ALL_CONTEXT | MQPMO_SET_IDENTITY_CONTEXT |
                               MQPMO_SET_ALL_CONTEXT | MQPMO_NO_CONTEXT | MQPMO_DEFAULT_CONTEXT;
constexpr MQLONG kPutKnown = kPutContext | MQPMO_SYNCPOINT | MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID |
                             MQPMO_NEW_CORREL_ID | MQPMO_LOGICAL_ORDER | MQPMO_ALTERNATE_USER_AUTHORITY |
                             MQPMO_FAIL_IF_QUIESCING | MQPMO_RESOLVE_LOCAL_Q | MQPMO_ASYNC_RESPONSE |
                             MQPMO_SYNC_RESPONSE | MQPMO_WARN_IF_NO_SUBS_MATCHED | MQPMO_RETAIN |
                             MQPMO_MD_FOR_OUTPUT_ONLY | MQPMO_SUPPRESS_REPLYTO | MQPMO_NOT_OWN_SUBS |
                             MQPMO_SCOPE_QMGR;

// Bytes of an MQMD of the given version.
size_t MdSize(MQLONG version) { return version >= MQMD_VERSION_2 ? sizeof(MQMD) : sizeof(MQMD1); }

// Checks an MQMD and copies it into a full version-2 descriptor.
MQLONG ReadMd(const void *p, MQMD &m) {
  const auto *in = static_cast<const MQMD *>(p);
  if (!in || std::memcmp(in->StrucId, MQMD_STRUC_ID, 4) != 0 || in->Version < MQMD_VERSION_1 ||
      in->Version > MQMD_VERSION_2) {
    return MQRC_MD_ERROR;
  }
  m = MQMD_DEFAULT;
  std::memcpy(&m, in, MdSize(in->Version));
  return MQRC_NONE;
}

// Checks an MQPMO and copies it into a full current-version one.
MQLONG ReadPmo(const void *p, MQPMO &o) {
  const auto *in = static_cast<const MQPMO *>(p);
  if (!in || std::memcmp(in->StrucId, MQPMO_STRUC_ID, 4) != 0 || in->Version < MQPMO_VERSION_1 ||
      in->Version > MQPMO_VERSION_3) {
    return MQRC_PMO_ERROR;
  }
  o = MQPMO_DEFAULT;
  size_t n = in->Version == MQPMO_VERSION_1 ? offsetof(MQPMO, RecsPresent)
             : in->Version == MQPMO_VERSION_2 ? offsetof(MQPMO, OriginalMsgHandle)
                                              : sizeof(MQPMO);
  std::memcpy(&o, in, n);
  return MQRC_NONE;
}

// Writes the output fields of the PMO back into the caller's structure.
void WritePmo(void *p, const MQPMO &o) {
  auto *out = static_cast<MQPMO *>(p);
  out->KnownDestCount = o.KnownDestCount;
  out->UnknownDestCount = o.UnknownDestCount;
  out->InvalidDestCount = o.InvalidDestCount;
  std::memcpy(out->ResolvedQName, o.ResolvedQName, sizeof o.ResolvedQName);
  std::memcpy(out->ResolvedQMgrName, o.ResolvedQMgrName, sizeof o.ResolvedQMgrName);
}

// Current UTC date "YYYYMMDD" and time "HHMMSSTH".
void PutStamp(MQMD &m) {
  // Formatted once per hundredth of a second and reused within it.
  thread_local int64_t lastTick = -1;
  thread_local char d[48], h[48];
  int64_t ms = NowMs();
  if (ms / 10 != lastTick) {
    lastTick = ms / 10;
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::snprintf(d, sizeof d, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(h, sizeof h, "%02d%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>((ms % 1000) / 10));
  }
  std::memcpy(m.PutDate, d, 8);
  std::memcpy(m.PutTime, h, 8);
}

// The identity context of the connection: OS user and accounting token.
void SetIdentity(Connection &c, MQMD &m) {
  ToField(m.UserIdentifier, sizeof m.UserIdentifier, c.UserName);
  std::memcpy(m.AccountingToken, c.AccountingToken, sizeof m.AccountingToken);
  ToField(m.ApplIdentityData, sizeof m.ApplIdentityData, "");
}

// The origin context of this put: application type and name, date and time.
void SetOrigin(Connection &c, MQMD &m) {
  m.PutApplType = MQAT_UNIX;
  ToField(m.PutApplName, sizeof m.PutApplName, c.ApplName);
  PutStamp(m);
  ToField(m.ApplOriginData, sizeof m.ApplOriginData, "");
}

// Identity context passed on from a message that was got.
void CopyIdentity(MQMD &m, const MQMD &from) {
  std::memcpy(m.UserIdentifier, from.UserIdentifier, sizeof m.UserIdentifier);
  std::memcpy(m.AccountingToken, from.AccountingToken, sizeof m.AccountingToken);
  std::memcpy(m.ApplIdentityData, from.ApplIdentityData, sizeof m.ApplIdentityData);
}

// Origin context passed on from a message that was got.
void CopyOrigin(MQMD &m, const MQMD &from) {
  m.PutApplType = from.PutApplType;
  std::memcpy(m.PutApplName, from.PutApplName, sizeof m.PutApplName);
  std::memcpy(m.PutDate, from.PutDate, sizeof m.PutDate);
  std::memcpy(m.PutTime, from.PutTime, sizeof m.PutTime);
  std::memcpy(m.ApplOriginData, from.ApplOriginData, sizeof m.ApplOriginData);
}

// Fills the context fields as the put options ask, checking that the
// output handle was opened with the authority for them.
MQLONG ApplyContext(Connection &c, const Handle &h, const MQPMO &o, MQMD &m) {
  MQLONG ctx = o.Options & kPutContext;
  if (std::popcount(static_cast<uint32_t>(ctx)) > 1) return MQRC_OPTIONS_ERROR;
  MQLONG oo = h.Options;
  bool setAll = oo & MQOO_SET_ALL_CONTEXT;
  bool setId = setAll || (oo & MQOO_SET_IDENTITY_CONTEXT);
  bool passAll = setAll || (oo & MQOO_PASS_ALL_CONTEXT);
  bool passId = setId || passAll || (oo & MQOO_PASS_IDENTITY_CONTEXT);
  const Handle *src = nullptr;
  if (ctx == MQPMO_PASS_IDENTITY_CONTEXT || ctx == MQPMO_PASS_ALL_CONTEXT) {
    if (ctx == MQPMO_PASS_ALL_CONTEXT && !passAll) return MQRC_NOT_OPEN_FOR_PASS_ALL;
    if (ctx == MQPMO_PASS_IDENTITY_CONTEXT && !passId) return MQRC_NOT_OPEN_FOR_PASS_IDENT;
    auto it = c.Handles.find(o.Context);
    if (it == c.Handles.end() || (it->second->Options & MQOO_SAVE_ALL_CONTEXT) == 0) return MQRC_CONTEXT_HANDLE_ERROR;
    src = it->second.get();
  }
  switch (ctx) {
    case MQPMO_SET_ALL_CONTEXT:
      if (!setAll) return MQRC_NOT_OPEN_FOR_SET_ALL;
      return MQRC_NONE;  // every context field as the application gave it
    case MQPMO_SET_IDENTITY_CONTEXT:
      if (!setId) return MQRC_NOT_OPEN_FOR_SET_IDENT;
      SetOrigin(c, m);
      return MQRC_NONE;
    case MQPMO_NO_CONTEXT:
      ToField(m.UserIdentifier, sizeof m.UserIdentifier, "");
      std::memset(m.AccountingToken, 0, sizeof m.AccountingToken);
      ToField(m.ApplIdentityData, sizeof m.ApplIdentityData, "");
      m.PutApplType = MQAT_NO_CONTEXT;
      ToField(m.PutApplName, sizeof m.PutApplName, "");
      ToField(m.PutDate, sizeof m.PutDate, "");
      ToField(m.PutTime, sizeof m.PutTime, "");
      ToField(m.ApplOriginData, sizeof m.ApplOriginData, "");
      return MQRC_NONE;
    case MQPMO_PASS_ALL_CONTEXT:
      if (src->HasContext) {
        CopyIdentity(m, src->SavedMd);
        CopyOrigin(m, src->SavedMd);
      } else {
        SetIdentity(c, m);
        SetOrigin(c, m);
      }
      return MQRC_NONE;
    case MQPMO_PASS_IDENTITY_CONTEXT:
      if (src->HasContext) CopyIdentity(m, src->SavedMd);
      else SetIdentity(c, m);
      SetOrigin(c, m);
      return MQRC_NONE;
    default:
      SetIdentity(c, m);
      SetOrigin(c, m);
      return MQRC_NONE;
  }
}

// The reply-to names go with the message blank-padded, whatever the
// application left after them. A blank reply-to queue manager is this one,
// or the queue manager of a remote definition of the reply-to queue; a
// datagram without a reply-to queue gets this queue manager's name too.
// The name filled in goes back to the caller as well. The store's lock held.
void FillReplyTo(Connection &c, MQMD &m) {
  std::string q = FromField(m.ReplyToQ, sizeof m.ReplyToQ);
  std::string qm = FromField(m.ReplyToQMgr, sizeof m.ReplyToQMgr);
  ToField(m.ReplyToQ, sizeof m.ReplyToQ, q);
  if (qm.empty()) {
    qm = c.QmName;
    // Looked at in place: a copy of the definition would cost every request its allocations under the lock.
    const LiveQueue *row = q.empty() ? nullptr : c.S->Queue(q);
    if (row && row->Def.QType == MQQT_REMOTE && !row->Def.RemoteQMgr.empty()) qm = row->Def.RemoteQMgr;
  }
  ToField(m.ReplyToQMgr, sizeof m.ReplyToQMgr, qm);
}

// The checks of the descriptor's values that do not depend on the queue.
MQLONG CheckMdValues(const MQMD &m) {
  if (m.Priority < MQPRI_PRIORITY_AS_Q_DEF) return MQRC_PRIORITY_ERROR;
  if (m.Persistence != MQPER_PERSISTENT && m.Persistence != MQPER_NOT_PERSISTENT &&
      m.Persistence != MQPER_PERSISTENCE_AS_Q_DEF) {
    return MQRC_PERSISTENCE_ERROR;
  }
  if (m.Expiry == 0 || m.Expiry < MQEI_UNLIMITED) return MQRC_EXPIRY_ERROR;
  return MQRC_NONE;
}

// True when a descriptor's version-2 fields differ from their defaults.
bool HasGroupFields(const MQMD &m) {
  return !IsZero(m.GroupId, sizeof m.GroupId) || m.MsgSeqNumber != 1 || m.Offset != 0 || m.MsgFlags != MQMF_NONE ||
         m.OriginalLength != MQOL_UNDEFINED;
}

// The descriptor of a message on a transmission queue, built from the
// original one as a queue manager does: a new MsgId, the original MsgId as
// CorrelId, the queue manager as the origin, no report of arrival or
// delivery on the transmission queue, version-2 fields at their defaults.
MQMD XmitDescriptor(Connection &c, const MQMD &orig) {
  MQMD x = MQMD_DEFAULT;
  x.Report = orig.Report & ~MQRO_ACCEPT_UNSUP_IF_XMIT_MASK;
  x.MsgType = orig.MsgType;
  x.Expiry = orig.Expiry;
  x.Feedback = orig.Feedback;
  x.Encoding = MQENC_NATIVE;
  x.CodedCharSetId = static_cast<MQLONG>(c.S->Ccsid);
  std::memcpy(x.Format, MQFMT_XMIT_Q_HEADER, 8);
  x.Priority = orig.Priority;
  x.Persistence = orig.Persistence;
  NewId(c, x.MsgId);
  std::memcpy(x.CorrelId, orig.MsgId, sizeof x.CorrelId);
  x.BackoutCount = 0;
  std::memcpy(x.ReplyToQ, orig.ReplyToQ, sizeof x.ReplyToQ);
  std::memcpy(x.ReplyToQMgr, orig.ReplyToQMgr, sizeof x.ReplyToQMgr);
  std::memcpy(x.UserIdentifier, orig.UserIdentifier, sizeof x.UserIdentifier);
  std::memcpy(x.AccountingToken, orig.AccountingToken, sizeof x.AccountingToken);
  std::memcpy(x.ApplIdentityData, orig.ApplIdentityData, sizeof x.ApplIdentityData);
  x.PutApplType = MQAT_QMGR;
  ToField(x.PutApplName, sizeof x.PutApplName, c.QmName.substr(0, MQ_APPL_NAME_LENGTH));
  PutStamp(x);
  ToField(x.ApplOriginData, sizeof x.ApplOriginData, "");
  return x;
}

using Body = std::shared_ptr<const std::vector<unsigned char>>;

}  // namespace

// Stores one message on one destination; plain is the caller's data,
// copied once and shared by every local destination. Returns the reason;
// warning 2049 when the priority exceeds 9, kNeedsExclusive when l holds
// the store shared and the message is persistent (nothing is stored then).
MQLONG StoreMessage(Connection &c, StoreLock &l, const Dest &d, const MQMD &m, const Body &plain,
                    bool syncpoint) {
  Store &st = *c.S;
  LiveQueue *qp = st.QueueById(d.Qid);
  if (!qp || qp->Def.Name != d.StoreName) return MQRC_Q_DELETED;
  QueuePtr keep = st.ById.find(d.Qid)->second;  // lives through a wait for the log
  LiveQueue &q = *qp;
  const QueueRow *def = &q.Def;
  if (d.FirstQid != 0 && d.FirstQid != d.Qid) {
    LiveQueue *first = st.QueueById(d.FirstQid);
    if (!first) return MQRC_Q_DELETED;
    if (first->Def.InhibitPut == MQQA_PUT_INHIBITED) return MQRC_PUT_INHIBITED;
    def = &first->Def;
  }
  if (q.Def.InhibitPut == MQQA_PUT_INHIBITED) return MQRC_PUT_INHIBITED;
  MQMD s = m;
  s.Version = MQMD_VERSION_2;
  s.BackoutCount = 0;
  if (s.Persistence == MQPER_PERSISTENCE_AS_Q_DEF) s.Persistence = def->DefPersistence;
  if (s.Priority == MQPRI_PRIORITY_AS_Q_DEF) s.Priority = def->DefPriority;
  if (s.CodedCharSetId == MQCCSI_Q_MGR) s.CodedCharSetId = static_cast<MQLONG>(st.Ccsid);
  if (s.Persistence == MQPER_PERSISTENT && d.TempDynamic) return MQRC_PERSISTENT_NOT_ALLOWED;
  if (s.Persistence == MQPER_PERSISTENT && !l.Exclusive()) return kNeedsExclusive;  // it waits for the log
  size_t len = plain ? plain->size() : 0;
  bool extension = d.Remote && HasGroupFields(s);
  size_t total = len + (d.Remote ? sizeof(MQXQH) : 0) + (extension ? sizeof(MQMDE) : 0);
  if (static_cast<int64_t>(total) > st.MaxMsgLen) return MQRC_MSG_TOO_BIG_FOR_Q_MGR;
  if (static_cast<int64_t>(total) > q.Def.MaxMsgLen) return MQRC_MSG_TOO_BIG_FOR_Q;
  Body body = plain;
  MQMD stored = s;
  if (d.Remote) {
    // The transmission queue holds an MQXQH naming the destination and
    // carrying the original descriptor, then the data.
    auto wrapped = std::make_shared<std::vector<unsigned char>>(total);
    MQXQH x = MQXQH_DEFAULT;
    ToField(x.RemoteQName, sizeof x.RemoteQName, d.RemoteQ);
    ToField(x.RemoteQMgrName, sizeof x.RemoteQMgrName, d.RemoteQMgr);
    std::memcpy(&x.MsgDesc, &s, sizeof(MQMD1));
    x.MsgDesc.Version = MQMD_VERSION_1;
    size_t at = sizeof x;
    if (extension) {
      // The embedded descriptor is a version 1 one: the group and segment
      // fields travel in an MQMDE between it and the data.
      MQMDE e = MQMDE_DEFAULT;
      e.Encoding = s.Encoding;
      e.CodedCharSetId = s.CodedCharSetId;
      std::memcpy(e.Format, s.Format, sizeof e.Format);
      std::memcpy(e.GroupId, s.GroupId, sizeof e.GroupId);
      e.MsgSeqNumber = s.MsgSeqNumber;
      e.Offset = s.Offset;
      e.MsgFlags = s.MsgFlags;
      e.OriginalLength = s.OriginalLength;
      x.MsgDesc.Encoding = MQENC_NATIVE;
      x.MsgDesc.CodedCharSetId = static_cast<MQLONG>(st.Ccsid);
      std::memcpy(x.MsgDesc.Format, MQFMT_MD_EXTENSION, 8);
      std::memcpy(wrapped->data() + at, &e, sizeof e);
      at += sizeof e;
    }
    std::memcpy(wrapped->data(), &x, sizeof x);
    if (len) std::memcpy(wrapped->data() + at, plain->data(), len);
    body = std::move(wrapped);
    stored = XmitDescriptor(c, s);
  }
  // The queue's own state from here: what was built above (a whole copy of
  // the data for a transmission queue) did not hold up its other users.
  l.Take(q);
  if (q.Depth >= q.Def.MaxDepth) return MQRC_Q_FULL;
  if (q.NextSeq > kMaxSeq) return MQRC_Q_FULL;  // sequence used up: 68 billion messages
  MsgPtr msg = st.NewMessage(q, stored, body);
  if (syncpoint) {
    st.PutPending(q, msg, c.ConnId, c.Uow);
  } else if (MQLONG r = st.PutReady(l, q, msg); r != MQRC_NONE) {
    return r;
  }
  return s.Priority > kMaxPriority ? MQRC_PRIORITY_EXCEEDS_MAXIMUM : MQRC_NONE;
}

namespace {

// Size of one put message record for the fields chosen.
size_t PmrSize(MQLONG fields) {
  size_t n = 0;
  if (fields & MQPMRF_MSG_ID) n += 24;
  if (fields & MQPMRF_CORREL_ID) n += 24;
  if (fields & MQPMRF_GROUP_ID) n += 24;
  if (fields & MQPMRF_FEEDBACK) n += 4;
  if (fields & MQPMRF_ACCOUNTING_TOKEN) n += 32;
  return n;
}

// The put message record of destination i, or null.
unsigned char *PmrRecord(void *pmoIn, const MQPMO &o, MQLONG i) {
  if (o.Version < MQPMO_VERSION_2 || o.RecsPresent <= i || o.PutMsgRecFields == 0) return nullptr;
  unsigned char *base = o.PutMsgRecPtr ? static_cast<unsigned char *>(o.PutMsgRecPtr)
                        : o.PutMsgRecOffset ? static_cast<unsigned char *>(pmoIn) + o.PutMsgRecOffset
                                            : nullptr;
  return base ? base + PmrSize(o.PutMsgRecFields) * static_cast<size_t>(i) : nullptr;
}

// Applies a put message record to the descriptor of one destination;
// generates a MsgId when the record asks for none.
void ApplyPmr(Connection &c, unsigned char *rec, MQLONG fields, const MQPMO &o, MQMD &m) {
  if (!rec) return;
  unsigned char *p = rec;
  if (fields & MQPMRF_MSG_ID) {
    if ((o.Options & MQPMO_NEW_MSG_ID) || IsZero(p, 24)) NewId(c, p);
    std::memcpy(m.MsgId, p, 24);
    p += 24;
  }
  if (fields & MQPMRF_CORREL_ID) {
    if (o.Options & MQPMO_NEW_CORREL_ID) NewId(c, p);
    std::memcpy(m.CorrelId, p, 24);
    p += 24;
  }
  if (fields & MQPMRF_GROUP_ID) {
    std::memcpy(m.GroupId, p, 24);
    p += 24;
  }
  if (fields & MQPMRF_FEEDBACK) {
    std::memcpy(&m.Feedback, p, 4);
    p += 4;
  }
  if (fields & MQPMRF_ACCOUNTING_TOKEN) std::memcpy(m.AccountingToken, p, 32);
}

// The response record array of an MQPMO, or null.
MQRR *PmoResponses(void *pmoIn, const MQPMO &o) {
  if (o.Version < MQPMO_VERSION_2 || o.RecsPresent <= 0) return nullptr;
  if (o.ResponseRecPtr) return static_cast<MQRR *>(o.ResponseRecPtr);
  if (o.ResponseRecOffset) return reinterpret_cast<MQRR *>(static_cast<unsigned char *>(pmoIn) + o.ResponseRecOffset);
  return nullptr;
}

// The put of a topic handle: one copy for each matching subscription.
void PutOnTopic(Connection &c, const Handle &h, const MQPMO &in, MQMD &m, const Body &plain, bool syncpoint,
                PMQVOID mdv, PMQVOID pmov, PMQLONG cc, PMQLONG rc) {
  MQPMO o = in;
  MQLONG r;
  {
    StoreLock l(*c.S);
    if (QueueManagerQuiescing() && (o.Options & MQPMO_FAIL_IF_QUIESCING)) {
      return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_QUIESCING);
    }
    FillReplyTo(c, m);
    r = Publish(c, l, h, o, m, plain, syncpoint);
  }
  if (r != MQRC_NONE && r != MQRC_NO_SUBS_MATCHED) return SetResult(cc, rc, MQCC_FAILED, r);
  auto *outMd = static_cast<MQMD *>(mdv);
  std::memcpy(outMd, &m, MdSize(outMd->Version));
  o.KnownDestCount = o.UnknownDestCount = o.InvalidDestCount = 0;
  ToField(o.ResolvedQName, sizeof o.ResolvedQName, "");
  ToField(o.ResolvedQMgrName, sizeof o.ResolvedQMgrName, "");
  WritePmo(pmov, o);
  SetResult(cc, rc, r == MQRC_NONE ? MQCC_OK : MQCC_WARNING, r);
}

}  // namespace

// The put on an open handle; shared by MQPUT and MQPUT1.
void PutOnHandle(Connection &c, Handle &h, PMQVOID mdv, PMQVOID pmov, MQLONG len, PMQVOID buf, PMQLONG cc,
                 PMQLONG rc, bool put1) {
  if (h.Kind == ObjKind::QMgr || (h.Options & MQOO_OUTPUT) == 0) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_NOT_OPEN_FOR_OUTPUT);
  }
  MQMD m;
  MQPMO o;
  if (MQLONG r = ReadMd(mdv, m); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  if (MQLONG r = ReadPmo(pmov, o); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  if (len < 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_LENGTH_ERROR);
  if (!buf && len > 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  // Alternate user authority is checked when the queue is opened, so only
  // MQPUT1 (which opens it) takes the option.
  if ((o.Options & ~kPutKnown) != 0 || ((o.Options & MQPMO_SYNCPOINT) && (o.Options & MQPMO_NO_SYNCPOINT)) ||
      (!put1 && (o.Options & MQPMO_ALTERNATE_USER_AUTHORITY))) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  }
  if (o.Version >= MQPMO_VERSION_2 && o.RecsPresent < 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_RECS_PRESENT_ERROR);
  if (o.Version >= MQPMO_VERSION_2 && (o.PutMsgRecFields & ~(MQPMRF_MSG_ID | MQPMRF_CORREL_ID | MQPMRF_GROUP_ID |
                                                               MQPMRF_FEEDBACK | MQPMRF_ACCOUNTING_TOKEN)) != 0) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_PMO_RECORD_FLAGS_ERROR);
  }
  if (MQLONG r = CheckMdValues(m); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  if (MQLONG r = CheckReportReplyTo(m); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  if (MQLONG r = ApplyContext(c, h, o, m); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  if ((o.Options & MQPMO_NEW_MSG_ID) || IsZero(m.MsgId, sizeof m.MsgId)) NewId(c, m.MsgId);
  if (o.Options & MQPMO_NEW_CORREL_ID) NewId(c, m.CorrelId);
  bool syncpoint = (o.Options & MQPMO_SYNCPOINT) != 0;
  // The one copy of the data, made before the store is locked.
  const auto *data = static_cast<const unsigned char *>(buf);
  Body plain = std::make_shared<const std::vector<unsigned char>>(data, data + len);
  if (h.Kind == ObjKind::Topic) return PutOnTopic(c, h, o, m, plain, syncpoint, mdv, pmov, cc, rc);
  std::vector<Dest *> dests;
  if (h.Kind == ObjKind::List) {
    for (Dest &d : h.Dests) dests.push_back(&d);
  } else {
    dests.push_back(&h.Target);
  }
  if (o.Version >= MQPMO_VERSION_2 && h.Kind == ObjKind::List && o.RecsPresent > 0 &&
      o.RecsPresent != static_cast<MQLONG>(dests.size())) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_RECS_PRESENT_ERROR);
  }
  MQRR *responses = h.Kind == ObjKind::List ? PmoResponses(pmov, o) : nullptr;
  std::vector<MQLONG> reasons(dests.size(), MQRC_NONE);
  {
    DeferredWakes wakes;  // getters woken by the put are signalled after the lock is let go
    // A put to one queue that asks for no report on arrival needs only that
    // queue (and the whole store only if the message turns out persistent).
    std::optional<StoreLock> held;
    if (h.Kind == ObjKind::Queue && !WantsReport(m.Report, MQFB_COA)) {
      held.emplace(*c.S, StoreLock::Shared);
    } else {
      held.emplace(*c.S);
    }
    StoreLock &l = *held;
    if (QueueManagerQuiescing() && (o.Options & MQPMO_FAIL_IF_QUIESCING)) {
      return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_QUIESCING);
    }
    FillReplyTo(c, m);
    for (size_t i = 0; i < dests.size(); ++i) {
      Dest &d = *dests[i];
      if (d.CompCode == MQCC_FAILED) {
        reasons[i] = d.Reason;
        continue;
      }
      MQMD md = m;
      if (h.Kind == ObjKind::List) ApplyPmr(c, PmrRecord(pmov, o, static_cast<MQLONG>(i)), o.PutMsgRecFields, o, md);
      reasons[i] = StoreMessage(c, l, d, md, plain, syncpoint);
      if (reasons[i] == kNeedsExclusive) {
        l.Escalate();
        reasons[i] = StoreMessage(c, l, d, md, plain, syncpoint);
      }
      if (reasons[i] == MQRC_NONE || reasons[i] == MQRC_PRIORITY_EXCEEDS_MAXIMUM) {
        ReportOnArrival(c, l, d, md, plain, syncpoint);
      }
      command::PutOutcome(c, d, reasons[i]);
      if (reasons[i] == MQRC_RESOURCE_PROBLEM) return SetResult(cc, rc, MQCC_FAILED, MQRC_RESOURCE_PROBLEM);
    }
  }
  MQLONG known = 0, unknown = 0, invalid = 0;
  for (size_t i = 0; i < dests.size(); ++i) {
    bool stored = reasons[i] == MQRC_NONE || reasons[i] == MQRC_PRIORITY_EXCEEDS_MAXIMUM;
    if (stored) {
      ++(dests[i]->Remote ? unknown : known);
    } else {
      ++invalid;
    }
    if (responses) {
      responses[i].Reason = reasons[i];
      responses[i].CompCode = reasons[i] == MQRC_NONE ? MQCC_OK : stored ? MQCC_WARNING : MQCC_FAILED;
    }
  }
  auto *outMd = static_cast<MQMD *>(mdv);
  std::memcpy(outMd, &m, MdSize(outMd->Version));
  if (h.Kind == ObjKind::List) {
    o.KnownDestCount = known;
    o.UnknownDestCount = unknown;
    o.InvalidDestCount = invalid;
    ToField(o.ResolvedQName, sizeof o.ResolvedQName, "");
    ToField(o.ResolvedQMgrName, sizeof o.ResolvedQMgrName, "");
  } else {
    o.KnownDestCount = o.UnknownDestCount = o.InvalidDestCount = 0;
    ToField(o.ResolvedQName, sizeof o.ResolvedQName, h.Target.ResolvedQ);
    ToField(o.ResolvedQMgrName, sizeof o.ResolvedQMgrName, h.Target.ResolvedQMgr);
  }
  WritePmo(pmov, o);
  if (dests.size() == 1) {
    MQLONG r = reasons[0];
    return SetResult(cc, rc, r == MQRC_NONE ? MQCC_OK : r == MQRC_PRIORITY_EXCEEDS_MAXIMUM ? MQCC_WARNING : MQCC_FAILED, r);
  }
  if (invalid == 0) {
    bool warn = false;
    for (MQLONG r : reasons) warn = warn || r != MQRC_NONE;
    return SetResult(cc, rc, warn ? MQCC_WARNING : MQCC_OK, warn ? MQRC_MULTIPLE_REASONS : MQRC_NONE);
  }
  bool same = true;
  for (MQLONG r : reasons) same = same && r == reasons[0];
  if (invalid == static_cast<MQLONG>(dests.size())) {
    return SetResult(cc, rc, MQCC_FAILED, same ? reasons[0] : MQRC_MULTIPLE_REASONS);
  }
  SetResult(cc, rc, MQCC_WARNING, MQRC_MULTIPLE_REASONS);
}

MQLONG StoreOnDest(Connection &c, StoreLock &l, const Dest &d, const MQMD &m, const MsgBody &data,
                   bool syncpoint) {
  return StoreMessage(c, l, d, m, data, syncpoint);
}

void DoPut(MQHCONN hconn, MQHOBJ hobj, PMQVOID md, PMQVOID pmo, MQLONG len, PMQVOID buf, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  auto it = c->Handles.find(hobj);
  if (it == c->Handles.end()) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  PutOnHandle(*c.C, *it->second, md, pmo, len, buf, cc, rc, false);
}

namespace {

// The put of MQPUT1 on the handle it has just opened.
void PutForPut1(MQHCONN hconn, MQHOBJ hobj, PMQVOID md, PMQVOID pmo, MQLONG len, PMQVOID buf, PMQLONG cc,
                PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  auto it = c->Handles.find(hobj);
  if (it == c->Handles.end()) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  PutOnHandle(*c.C, *it->second, md, pmo, len, buf, cc, rc, true);
}

}  // namespace

void DoPut1(MQHCONN hconn, PMQVOID od, PMQVOID md, PMQVOID pmo, MQLONG len, PMQVOID buf, PMQLONG cc, PMQLONG rc) {
  MQPMO o;
  if (MQLONG r = ReadPmo(pmo, o); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  // The open options follow the put's context and authority options.
  MQLONG oo = MQOO_OUTPUT;
  if (o.Options & MQPMO_PASS_IDENTITY_CONTEXT) oo |= MQOO_PASS_IDENTITY_CONTEXT;
  if (o.Options & MQPMO_PASS_ALL_CONTEXT) oo |= MQOO_PASS_ALL_CONTEXT;
  if (o.Options & MQPMO_SET_IDENTITY_CONTEXT) oo |= MQOO_SET_IDENTITY_CONTEXT;
  if (o.Options & MQPMO_SET_ALL_CONTEXT) oo |= MQOO_SET_ALL_CONTEXT;
  if (o.Options & MQPMO_ALTERNATE_USER_AUTHORITY) oo |= MQOO_ALTERNATE_USER_AUTHORITY;
  if (o.Options & MQPMO_FAIL_IF_QUIESCING) oo |= MQOO_FAIL_IF_QUIESCING;
  MQHOBJ h = MQHO_UNUSABLE_HOBJ;
  MQLONG occ = MQCC_OK, orc = MQRC_NONE;
  DoOpen(hconn, od, oo, &h, &occ, &orc);
  if (occ == MQCC_FAILED) return SetResult(cc, rc, occ, orc);
  MQLONG pcc = MQCC_OK, prc = MQRC_NONE;
  PutForPut1(hconn, h, md, pmo, len, buf, &pcc, &prc);
  MQLONG ccc = MQCC_OK, crc = MQRC_NONE;
  DoClose(hconn, &h, MQCO_NONE, &ccc, &crc);
  if (pcc == MQCC_OK && occ == MQCC_WARNING) return SetResult(cc, rc, occ, orc);
  SetResult(cc, rc, pcc, prc);
}

}  // namespace pelkqm
