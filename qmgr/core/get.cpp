// MQGET: delivery order, match options, browse cursors and locks,
// truncation, syncpoint, expiry and waiting for a message.
#include "core/qm.h"
#include "command/event_hooks.h"
#include "core/server_hooks.h"

#include "core/convert_get.h"
#include "core/pack.h"
#include "core/properties.h"
#include "core/reports.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace pelkqm {

namespace {

constexpr MQLONG kBrowse = MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT | MQGMO_BROWSE_MSG_UNDER_CURSOR;
constexpr MQLONG kSync = MQGMO_SYNCPOINT | MQGMO_NO_SYNCPOINT | MQGMO_SYNCPOINT_IF_PERSISTENT;
constexpr MQLONG kGetKnown = kBrowse | kSync | MQGMO_WAIT | MQGMO_MSG_UNDER_CURSOR | MQGMO_LOCK | MQGMO_UNLOCK |
                             MQGMO_ACCEPT_TRUNCATED_MSG | MQGMO_FAIL_IF_QUIESCING | MQGMO_CONVERT |
                             MQGMO_LOGICAL_ORDER | MQGMO_COMPLETE_MSG | MQGMO_ALL_MSGS_AVAILABLE |
                             MQGMO_ALL_SEGMENTS_AVAILABLE | MQGMO_MARK_SKIP_BACKOUT | MQGMO_NO_PROPERTIES |
                             MQGMO_PROPERTIES_IN_HANDLE | MQGMO_PROPERTIES_FORCE_MQRFH2 |
                             MQGMO_PROPERTIES_COMPATIBILITY;
constexpr MQLONG kMatchKnown = MQMO_MATCH_MSG_ID | MQMO_MATCH_CORREL_ID | MQMO_MATCH_GROUP_ID |
                               MQMO_MATCH_MSG_SEQ_NUMBER | MQMO_MATCH_OFFSET;

enum class Mode { Get, BrowseFirst, BrowseNext, BrowseUnder, GetUnder };

// What one MQGET asks for, checked and decoded.
struct Request {
  MQLONG Options = 0;
  Mode M = Mode::Get;
  bool Lock = false;           // MQGMO_LOCK with a browse
  bool MatchMsgId = false, MatchCorrelId = false, MatchGroupId = false;
  bool MatchSeq = false, MatchOffset = false;
  MQMD In{};                   // the caller's descriptor (match values)
  PropertyDelivery Properties = PropertyDelivery::AsStored;  // how the message's properties are delivered
};

// The message a get found.
struct Found {
  MsgPtr Msg;         // holds the data until it is copied out
  int64_t Id = 0;     // its rowid, for the message token
  MQMD Md{};
  size_t Len = 0;     // full data length
  size_t Copied = 0;  // bytes to place in the buffer
  std::shared_ptr<const std::vector<unsigned char>> Data;  // the data as delivered (the stored body, or reshaped)
  PropertyList Properties;  // for the message handle of the get
};

// Decodes and checks the get options against the handle.
MQLONG ReadRequest(const Handle &h, const MQGMO &g, const MQMD &md, Request &q) {
  MQLONG o = g.Options;
  q.Options = o;
  q.In = md;
  if ((o & ~kGetKnown) != 0) return MQRC_OPTIONS_ERROR;
  if (std::popcount(static_cast<uint32_t>(o & kBrowse)) > 1) return MQRC_OPTIONS_ERROR;
  if (std::popcount(static_cast<uint32_t>(o & kSync)) > 1) return MQRC_OPTIONS_ERROR;
  bool browse = (o & kBrowse) != 0;
  if (browse && (o & (MQGMO_SYNCPOINT | MQGMO_SYNCPOINT_IF_PERSISTENT | MQGMO_MSG_UNDER_CURSOR))) return MQRC_OPTIONS_ERROR;
  if ((o & MQGMO_LOCK) && (!browse || (o & MQGMO_UNLOCK))) return MQRC_OPTIONS_ERROR;
  if ((o & MQGMO_UNLOCK) && (o & (kBrowse | MQGMO_MSG_UNDER_CURSOR | MQGMO_SYNCPOINT | MQGMO_SYNCPOINT_IF_PERSISTENT))) {
    return MQRC_OPTIONS_ERROR;
  }
  if ((o & MQGMO_WAIT) && g.WaitInterval < MQWI_UNLIMITED) return MQRC_WAIT_INTERVAL_ERROR;
  q.Lock = (o & MQGMO_LOCK) != 0;
  q.M = (o & MQGMO_BROWSE_FIRST) ? Mode::BrowseFirst
        : (o & MQGMO_BROWSE_NEXT) ? Mode::BrowseNext
        : (o & MQGMO_BROWSE_MSG_UNDER_CURSOR) ? Mode::BrowseUnder
        : (o & MQGMO_MSG_UNDER_CURSOR) ? Mode::GetUnder
                                       : Mode::Get;
  if (h.Kind != ObjKind::Queue) return MQRC_NOT_OPEN_FOR_INPUT;
  bool needBrowse = browse || q.M == Mode::GetUnder;
  bool needInput = !browse;
  if (needBrowse && (h.Options & MQOO_BROWSE) == 0) return MQRC_NOT_OPEN_FOR_BROWSE;
  if (needInput && (o & MQGMO_UNLOCK) == 0 &&
      (h.Options & (MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE)) == 0) {
    return MQRC_NOT_OPEN_FOR_INPUT;
  }
  MQLONG match = g.Version >= MQGMO_VERSION_2 ? g.MatchOptions : (MQMO_MATCH_MSG_ID | MQMO_MATCH_CORREL_ID);
  if ((match & ~kMatchKnown) != 0) return MQRC_MATCH_OPTIONS_ERROR;
  bool v2 = md.Version >= MQMD_VERSION_2;
  q.MatchMsgId = (match & MQMO_MATCH_MSG_ID) && !IsZero(md.MsgId, 24);
  q.MatchCorrelId = (match & MQMO_MATCH_CORREL_ID) && !IsZero(md.CorrelId, 24);
  q.MatchGroupId = v2 && (match & MQMO_MATCH_GROUP_ID) && !IsZero(md.GroupId, 24);
  q.MatchSeq = v2 && (match & MQMO_MATCH_MSG_SEQ_NUMBER);
  q.MatchOffset = v2 && (match & MQMO_MATCH_OFFSET);
  return MQRC_NONE;
}

bool IsBrowse(Mode m) { return m == Mode::BrowseFirst || m == Mode::BrowseNext || m == Mode::BrowseUnder; }

// True when the handle may see the message: in the queue, or locked by it.
bool VisibleTo(const StoredMsg &m, const Connection &c, const Handle &h) {
  return m.State == MsgState::Ready || (m.State == MsgState::Locked && m.Owner == c.ConnId && m.LockHobj == h.Hobj);
}

// Looks for the message the request names; expired messages met on the way
// are listed for removal. A match on MsgId or CorrelId walks only the
// messages with that identifier. The queue's lock held.
MsgPtr FindMessage(Connection &c, const Handle &h, LiveQueue &q, const Request &r, std::vector<MsgPtr> &expired) {
  int64_t now = NowMs();
  auto live = [&](const MsgPtr &m) {
    if (!VisibleTo(*m, c, h)) return false;
    if (m->ExpiryMs && m->ExpiryMs <= now) {
      expired.push_back(m);
      return false;
    }
    return true;
  };
  if (r.M == Mode::BrowseUnder || r.M == Mode::GetUnder) {
    if (!h.CursorSet) return nullptr;
    auto it = q.Ready.find(h.CursorId);
    return it != q.Ready.end() && live(it->second) ? it->second : nullptr;
  }
  auto matches = [&](const MsgPtr &m) {
    const MQMD &md = m->Md;
    if (r.MatchMsgId && std::memcmp(md.MsgId, r.In.MsgId, 24) != 0) return false;
    if (r.MatchCorrelId && std::memcmp(md.CorrelId, r.In.CorrelId, 24) != 0) return false;
    if (r.MatchGroupId && std::memcmp(md.GroupId, r.In.GroupId, 24) != 0) return false;
    if (r.MatchSeq && md.MsgSeqNumber != r.In.MsgSeqNumber) return false;
    if (r.MatchOffset && md.Offset != r.In.Offset) return false;
    return live(m) && (!h.Sel.Tree || SelectsStored(h.Sel, *m));
  };
  bool after = r.M == Mode::BrowseNext && h.CursorSet;
  const std::set<int64_t> *keys = nullptr;
  SelectorIndexKey selected;
  if (r.MatchMsgId || r.MatchCorrelId) {
    auto &index = r.MatchMsgId ? q.ByMsgId : q.ByCorrelId;
    auto it = index.find(ToId24(r.MatchMsgId ? r.In.MsgId : r.In.CorrelId));
    if (it == index.end()) return nullptr;
    keys = &it->second;
  } else if (SelectorIndex(h.Sel, selected)) {
    // The selector asks for one identifier: its index serves.
    auto &index = selected.MsgId ? q.ByMsgId : q.ByCorrelId;
    auto it = index.find(selected.Id);
    if (it == index.end()) return nullptr;
    keys = &it->second;
  }
  if (keys) {
    for (auto k = after ? keys->upper_bound(h.CursorId) : keys->begin(); k != keys->end(); ++k) {
      auto it = q.Ready.find(*k);
      if (it != q.Ready.end() && matches(it->second)) return it->second;
    }
    return nullptr;
  }
  for (auto it = after ? q.Ready.upper_bound(h.CursorId) : q.Ready.begin(); it != q.Ready.end(); ++it) {
    if (matches(it->second)) return it->second;
  }
  return nullptr;
}

// The queue of the handle, when it still exists. The store's lock held.
LiveQueue *HandleQueue(Connection &c, const Handle &h) {
  LiveQueue *q = c.S->QueueById(h.Target.Qid);
  return q && q->Def.Name == h.Target.StoreName ? q : nullptr;
}

// Reason the queue refuses gets now: inhibited (also through the alias opened).
MQLONG GetAllowed(Connection &c, const Handle &h, const LiveQueue &q) {
  if (q.Def.InhibitGet == MQQA_GET_INHIBITED) return MQRC_GET_INHIBITED;
  if (h.ObjQid != h.Target.Qid) {
    LiveQueue *alias = c.S->QueueById(h.ObjQid);
    if (alias && alias->Def.InhibitGet == MQQA_GET_INHIBITED) return MQRC_GET_INHIBITED;
  }
  return MQRC_NONE;
}

// Moves the handle's lock to the message.
void MoveLock(Connection &c, Handle &h, LiveQueue &q, const MsgPtr &m) {
  if (h.Locked && h.Locked != m) c.S->UnlockMsg(q, h.Locked);
  c.S->LockMsg(q, m, c.ConnId, h.Hobj);
  h.Locked = m;
}

// One attempt at the get. Returns MQRC_NO_MSG_AVAILABLE when nothing matches.
MQLONG Attempt(Connection &c, StoreLock &l, Handle &h, LiveQueue &q, const Request &r,
               size_t bufLen, Found &f, bool &syncpoint) {
  bool browse = IsBrowse(r.M);
  if (MQLONG a = GetAllowed(c, h, q); a != MQRC_NONE) {
    command::GetOutcome(c, q, a, false);
    return a;
  }
  std::vector<MsgPtr> expired;
  MsgPtr m = FindMessage(c, h, q, r, expired);
  if (!browse && !expired.empty()) {
    if (!l.Exclusive()) return kNeedsExclusive;  // removing them may report to another queue
    std::vector<LogOp> ops;
    std::vector<MsgPtr> reported;
    for (const MsgPtr &e : expired) {
      if (e->State != MsgState::Ready || !q.Ready.count(e->Key)) continue;
      c.S->DiscardMsg(q, e, ops);
      if (WantsReport(e->Md.Report, MQFB_EXPIRATION)) reported.push_back(e);
    }
    c.S->Log.Submit(std::move(ops), false);
    if (!reported.empty()) {
      // A persistent report waits for the log without the lock, when
      // another getter may take the message found: look again after.
      for (const MsgPtr &e : reported) ReportExpired(c, l, e->Md, e->Body);
      expired.clear();
      m = FindMessage(c, h, q, r, expired);
    }
  }
  if (!m) return (r.M == Mode::BrowseUnder || r.M == Mode::GetUnder) ? MQRC_NO_MSG_UNDER_CURSOR : MQRC_NO_MSG_AVAILABLE;
  // Taking a persistent message waits for the log, and a report on
  // delivery goes to another queue: both need the whole store.
  if (!browse && !l.Exclusive() &&
      (m->InLog || (q.Def.Usage != MQUS_TRANSMISSION && WantsReport(m->Md.Report, MQFB_COD)))) {
    return kNeedsExclusive;
  }
  f.Msg = m;
  f.Id = m->RowId();
  f.Md = m->Md;
  f.Md.BackoutCount = m->Backout;
  if (m->ExpiryMs && f.Md.Expiry > 0) {
    f.Md.Expiry = static_cast<MQLONG>(std::max<int64_t>(1, (m->ExpiryMs - NowMs()) / 100));
  }
  f.Data = m->Body;
  if (DeliveredData d; m->Body && ReshapeForDelivery(m->Md, *m->Body, r.Properties, d)) {
    f.Md.Encoding = d.Encoding;
    f.Md.CodedCharSetId = d.Ccsid;
    std::memcpy(f.Md.Format, d.Format, sizeof f.Md.Format);
    f.Properties = std::move(d.Properties);
    f.Data = std::make_shared<const std::vector<unsigned char>>(std::move(d.Data));
  }
  f.Len = f.Data ? f.Data->size() : 0;
  f.Copied = std::min(f.Len, bufLen);
  if (f.Len > bufLen && !(r.Options & MQGMO_ACCEPT_TRUNCATED_MSG)) return MQRC_TRUNCATED_MSG_FAILED;  // it stays
  if (browse) {
    if (r.Lock) MoveLock(c, h, q, m);
    return MQRC_NONE;
  }
  syncpoint = (r.Options & MQGMO_SYNCPOINT) || ((r.Options & MQGMO_SYNCPOINT_IF_PERSISTENT) && m->Persistent);
  if (h.Locked == m) h.Locked.reset();
  MQLONG taken = c.S->TakeMsg(l, q, m, syncpoint, c.ConnId, c.Uow);
  command::GetOutcome(c, q, taken, true);
  // The channel's own gets from a transmission queue confirm nothing.
  if (taken == MQRC_NONE && q.Def.Usage != MQUS_TRANSMISSION) ReportOnDelivery(c, l, f.Md, m->Body, syncpoint);
  return taken;
}

// Releases the handle's lock (MQGMO_UNLOCK).
MQLONG Unlock(Connection &c, Handle &h) {
  if (!h.Locked) return MQRC_NO_MSG_LOCKED;
  DeferredWakes wakes;
  StoreLock g(*c.S);
  if (LiveQueue *q = HandleQueue(c, h)) c.S->UnlockMsg(*q, h.Locked);
  h.Locked.reset();
  return MQRC_NONE;
}

// Gets, waiting as asked: a waiter sleeps on its own signal, without the
// store's lock, until a put or commit hands it a message that matches, the
// wait ends, the queue changes, the queue manager quiesces or the
// connection breaks.
MQLONG GetWithWait(Connection &c, Handle &h, const Request &r, const MQGMO &g, size_t bufLen, Found &f,
                   bool &syncpoint) {
  Store &st = *c.S;
  DeferredWakes wakes;  // what this get wakes is signalled once the lock is let go
  StoreLock l(st, StoreLock::Shared);
  if (MQLONG end = WaitEndReason(r.Options); end != MQRC_NONE && (r.Options & MQGMO_WAIT)) return end;
  LiveQueue *qp = HandleQueue(c, h);
  if (!qp) return MQRC_Q_DELETED;
  QueuePtr keep = st.ById.find(qp->Def.Id)->second;  // lives through waits
  LiveQueue &q = *qp;
  l.Take(q);
  // One look at the queue; with the whole store when the message found needs it.
  auto look = [&] {
    if (q.Deleted) return MQRC_Q_DELETED;
    MQLONG got = Attempt(c, l, h, q, r, bufLen, f, syncpoint);
    if (got != kNeedsExclusive) return got;
    l.Escalate();
    return q.Deleted ? MQRC_Q_DELETED : Attempt(c, l, h, q, r, bufLen, f, syncpoint);
  };
  bool wait = (r.Options & MQGMO_WAIT) != 0;
  bool unlimited = wait && g.WaitInterval == MQWI_UNLIMITED;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait && !unlimited ? g.WaitInterval : 0);
  std::shared_ptr<Waiter> w;  // made when the get first has to wait
  Store::WaiterPos at;
  bool watching = false;
  MQLONG result;
  for (;;) {
    result = look();
    if (result != MQRC_NO_MSG_AVAILABLE || !wait) break;
    if (MQLONG end = WaitEndReason(r.Options); end != MQRC_NONE) {
      result = end;  // the server quiesces or stops, or the client has gone
      break;
    }
    if (!w) {
      w = std::make_shared<Waiter>();
      w->Browse = IsBrowse(r.M);
      w->HasMsgId = r.MatchMsgId;
      w->HasCorrelId = r.MatchCorrelId;
      if (w->HasMsgId) w->MsgId = ToId24(r.In.MsgId);
      if (w->HasCorrelId) w->CorrelId = ToId24(r.In.CorrelId);
      if (h.Sel.Tree) w->Sel = &h.Sel;
      w->PollWake = WaitWakeFd();
      at = st.AddWaiter(q, *w);
    }
    w->Notified = false;
    bool expired = false, ended = false;
    // Registered before the lock is let go, so a put meanwhile signals it. A
    // signal left from an earlier round wakes it for nothing: it sleeps again.
    while (!w->Notified && !expired && !ended) {
      l.unlock();
      wakes.Flush();
      if (!watching && !w->PollWake) {
        NotifyWaitStart();  // the server watches the client's socket from now on
        watching = true;
      }
      ended = WaitEndReason(r.Options) != MQRC_NONE;  // the client sent or went before the watch began
      bool signalled = ended || (w->PollWake ? SleepInWait(*w, unlimited, deadline) : w->Sleep(unlimited, deadline));
      l.lock();
      ended = ended || WaitEndReason(r.Options) != MQRC_NONE;
      expired = !signalled && !w->Notified;
    }
    if (expired) {
      result = look();  // one last look
      break;
    }
    // Ended while it slept: no message is taken for a client that has gone
    // or wants to go on, nor once the queue manager ends the wait.
    if (ended && (result = WaitEndReason(r.Options)) != MQRC_NONE) break;
  }
  if (w) {
    st.RemoveWaiter(q, at);
    // Woken for a message it did not take: another waiter may want it.
    if (w->Notified && result != MQRC_NONE && !w->Browse && !q.Ready.empty()) st.WakeAll(q);
  }
  return result;
}

// Writes the output fields of the get options.
void WriteGmo(MQGMO *g, const Handle &h, const Found &f, bool got) {
  ToField(g->ResolvedQName, sizeof g->ResolvedQName, h.Target.ResolvedQ);
  if (g->Version >= MQGMO_VERSION_2) {
    g->GroupStatus = MQGS_NOT_IN_GROUP;
    g->SegmentStatus = MQSS_NOT_A_SEGMENT;
    g->Segmentation = MQSEG_INHIBITED;
  }
  if (g->Version >= MQGMO_VERSION_3) {
    std::memset(g->MsgToken, 0, sizeof g->MsgToken);
    for (int i = 0; i < 8 && got; ++i) g->MsgToken[i] = static_cast<MQBYTE>(f.Id >> (56 - 8 * i));
    g->ReturnedLength = got ? static_cast<MQLONG>(f.Copied) : MQRL_UNDEFINED;
  }
}

}  // namespace

void DoGet(MQHCONN hconn, MQHOBJ hobj, PMQVOID mdv, PMQVOID gmov, MQLONG len, PMQVOID buf, PMQLONG dataLen, PMQLONG cc,
           PMQLONG rc, std::vector<unsigned char> *properties) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  auto it = c->Handles.find(hobj);
  if (it == c->Handles.end()) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  Handle &h = *it->second;
  auto *md = static_cast<MQMD *>(mdv);
  auto *gmo = static_cast<MQGMO *>(gmov);
  if (!md || std::memcmp(md->StrucId, MQMD_STRUC_ID, 4) != 0 || md->Version < MQMD_VERSION_1 ||
      md->Version > MQMD_VERSION_2) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_MD_ERROR);
  }
  if (!gmo || std::memcmp(gmo->StrucId, MQGMO_STRUC_ID, 4) != 0 || gmo->Version < MQGMO_VERSION_1 ||
      gmo->Version > MQGMO_VERSION_4) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_GMO_ERROR);
  }
  if (len < 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_LENGTH_ERROR);
  if (!buf && len > 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  if (!dataLen) return SetResult(cc, rc, MQCC_FAILED, MQRC_DATA_LENGTH_ERROR);
  MQMD in = MQMD_DEFAULT;
  std::memcpy(&in, md, md->Version >= MQMD_VERSION_2 ? sizeof(MQMD) : sizeof(MQMD1));
  Request q;
  if (MQLONG r = ReadRequest(h, *gmo, in, q); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  q.Properties = DeliveryFor(q.Options, properties && gmo->Version >= MQGMO_VERSION_4 && gmo->MsgHandle != MQHM_NONE);
  if (q.Options & MQGMO_UNLOCK) {
    MQLONG r = Unlock(*c.C, h);
    return SetResult(cc, rc, r == MQRC_NO_MSG_LOCKED ? MQCC_WARNING : CompFor(r), r);
  }
  Found f;
  bool syncpoint = false;
  MQLONG r = GetWithWait(*c.C, h, q, *gmo, static_cast<size_t>(len), f, syncpoint);
  bool got = r == MQRC_NONE || r == MQRC_TRUNCATED_MSG_FAILED;
  if (!got) {
    WriteGmo(gmo, h, f, false);
    return SetResult(cc, rc, CompFor(r), r);
  }
  bool browse = IsBrowse(q.M);
  bool truncatedOk = f.Len > static_cast<size_t>(len);  // only reached with ACCEPT_TRUNCATED when r is 0
  // Conversion and the copy work on the delivered data without the store's lock.
  GetConversion conv;
  MQLONG wantCcsid = in.CodedCharSetId == MQCCSI_Q_MGR ? static_cast<MQLONG>(c->S->Ccsid) : in.CodedCharSetId;
  if ((q.Options & MQGMO_CONVERT) && r == MQRC_NONE && f.Data) {
    conv = ConvertOnGet(*f.Data, static_cast<size_t>(len), f.Md, wantCcsid, in.Encoding);
  }
  if (conv.Converted) {
    f.Copied = conv.Data.size();
    if (f.Copied) std::memcpy(buf, conv.Data.data(), f.Copied);
    // A truncated message cut at a character leaves bytes that mean nothing.
    size_t filled = std::min(static_cast<size_t>(len), conv.DataLength);
    if (filled > f.Copied) std::memset(static_cast<unsigned char *>(buf) + f.Copied, 0, filled - f.Copied);
  } else if (f.Copied) {
    std::memcpy(buf, f.Data->data(), f.Copied);
  }
  if (r == MQRC_NONE) {
    if (browse) {
      h.CursorSet = true;
      h.CursorId = f.Msg->Key;
    }
    if (h.Options & MQOO_SAVE_ALL_CONTEXT) {
      h.SavedMd = f.Md;
      h.HasContext = true;
    }
  }
  if (conv.Converted) {
    f.Md.CodedCharSetId = wantCcsid;
    f.Md.Encoding = in.Encoding;
  }
  MQLONG version = md->Version;
  std::memcpy(md, &f.Md, version >= MQMD_VERSION_2 ? sizeof(MQMD) : sizeof(MQMD1));
  md->Version = version;
  *dataLen = static_cast<MQLONG>(conv.Converted ? conv.DataLength : f.Len);
  if (properties && !f.Properties.empty() && r == MQRC_NONE) *properties = HandlePropertiesHeader(f.Properties, *md);
  WriteGmo(gmo, h, f, true);
  if (r == MQRC_TRUNCATED_MSG_FAILED) return SetResult(cc, rc, MQCC_WARNING, r);
  // A conversion that failed says so before the truncation it follows.
  if (conv.Reason != MQRC_NONE) return SetResult(cc, rc, MQCC_WARNING, conv.Reason);
  if (truncatedOk) return SetResult(cc, rc, MQCC_WARNING, MQRC_TRUNCATED_MSG_ACCEPTED);
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

}  // namespace pelkqm
