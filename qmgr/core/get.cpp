// MQGET: delivery order, match options, browse cursors and locks,
// truncation, syncpoint, expiry and waiting for a message.
#include "core/qm.h"
#include "core/server_hooks.h"

#include "core/pack.h"

#include <array>
#include <bit>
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
constexpr int64_t kRecoveryCheckMs = 1000;  // a waiter looks for dead connections this often
constexpr MQLONG kRetryDurable = -1;        // internal: attempt again with a synced commit

enum class Mode { Get, BrowseFirst, BrowseNext, BrowseUnder, GetUnder };

// What one MQGET asks for, checked and decoded.
struct Request {
  MQLONG Options = 0;
  Mode M = Mode::Get;
  bool Lock = false;           // MQGMO_LOCK with a browse
  bool MatchMsgId = false, MatchCorrelId = false, MatchGroupId = false;
  bool MatchSeq = false, MatchOffset = false;
  MQMD In{};                   // the caller's descriptor (match values)
};

// The message a get found.
struct Found {
  int64_t Id = 0;
  bool Persistent = false;
  MQMD Md{};
  size_t Len = 0;     // full data length
  size_t Copied = 0;  // bytes placed in the buffer
};

// The query for each combination of match fields, from a key range: fixed
// fragments only, values always bound. ?4 and ?5 bound the keys searched
// (the queue's range, or after the browse cursor).
const char *FindSql(bool msgId, bool correlId, bool groupId) {
  static const std::array<std::string, 8> sql = [] {
    std::array<std::string, 8> a;
    for (int v = 0; v < 8; ++v) {
      std::string s =
          "SELECT id, persistent, expiry, backout, md, body FROM messages WHERE id > ?4 AND id < ?5 "
          "AND (state=0 OR (state=3 AND uow=?2 AND lockh=?3))";
      if (v & 1) s += " AND msgid=?6";
      if (v & 2) s += " AND correlid=?7";
      if (v & 4) s += " AND groupid=?8";
      s += " ORDER BY id";
      a[v] = s;
    }
    return a;
  }();
  return sql[(msgId ? 1 : 0) + (correlId ? 2 : 0) + (groupId ? 4 : 0)].c_str();
}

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

// Looks for the message the request names, copying its data into the
// buffer; expired messages met on the way are listed for removal.
bool FindMessage(Connection &c, const Handle &h, const Request &q, unsigned char *buf, size_t bufLen, Found &f,
                 std::vector<int64_t> &expired) {
  int64_t now = NowMs();
  bool under = q.M == Mode::BrowseUnder || q.M == Mode::GetUnder;
  if (under && !h.CursorSet) return false;
  bool after = q.M == Mode::BrowseNext && h.CursorSet;
  const char *sql = under ? "SELECT id, persistent, expiry, backout, md, body FROM messages WHERE id=?1 "
                            "AND (state=0 OR (state=3 AND uow=?2 AND lockh=?3))"
                            " AND id > ?4 AND id < ?5"
                          : FindSql(q.MatchMsgId, q.MatchCorrelId, q.MatchGroupId);
  Stmt s = c.Db_.Prep(sql);
  s.Bind(2, c.ConnId).Bind(3, h.Hobj);
  if (under) {
    s.Bind(1, h.CursorId).Bind(4, PutCounterKey(h.Target.Qid)).Bind(5, EndKey(h.Target.Qid));
  } else {
    // Messages lie after the queue's two counter rows.
    s.Bind(4, after ? h.CursorId : PutCounterKey(h.Target.Qid)).Bind(5, EndKey(h.Target.Qid));
    if (q.MatchMsgId) s.BindBlobStatic(6, q.In.MsgId, 24);
    if (q.MatchCorrelId) s.BindBlobStatic(7, q.In.CorrelId, 24);
    if (q.MatchGroupId) s.BindBlobStatic(8, q.In.GroupId, 24);
  }
  while (s.Step() == SQLITE_ROW) {
    if (!s.IsNull(2) && s.Int(2) <= now) {
      expired.push_back(s.Int(0));
      continue;
    }
    MQMD md = MQMD_DEFAULT;
    if (!UnpackRecord(s.Blob(4), {reinterpret_cast<unsigned char *>(&md), sizeof md})) {
      md = MQMD_DEFAULT;  // a damaged descriptor: deliver the data with a default one
    }
    if (!under && q.MatchSeq && md.MsgSeqNumber != q.In.MsgSeqNumber) continue;
    if (!under && q.MatchOffset && md.Offset != q.In.Offset) continue;
    f.Id = s.Int(0);
    f.Persistent = s.Int(1) != 0;
    md.BackoutCount = static_cast<MQLONG>(s.Int(3));
    if (!s.IsNull(2) && md.Expiry > 0) md.Expiry = static_cast<MQLONG>(std::max<int64_t>(1, (s.Int(2) - now) / 100));
    f.Md = md;
    auto body = s.Blob(5);
    f.Len = body.size();
    f.Copied = std::min(f.Len, bufLen);
    if (f.Copied) std::memcpy(buf, body.data(), f.Copied);
    return true;
  }
  return false;
}

// Removes expired messages found by a destructive get.
bool RemoveExpired(Connection &c, int64_t qid, const std::vector<int64_t> &ids) {
  for (int64_t id : ids) {
    Stmt d = c.Db_.Prep("DELETE FROM messages WHERE id=?1 AND state=0");
    if (!d.Bind(1, id).Run()) return false;
    if (c.Db_.Changes() > 0) {
      if (!CountRemoved(c.Db_, qid, 1)) return false;
    }
  }
  return true;
}

// Reason the queue refuses gets now: deleted or inhibited (also through the alias opened).
MQLONG GetAllowed(Connection &c, const Handle &h) {
  Stmt s = c.Db_.Prep("SELECT inhibit_get, name FROM queues WHERE id=?1");
  s.Bind(1, h.Target.Qid);
  if (s.Step() != SQLITE_ROW || s.Text(1) != h.Target.StoreName) return MQRC_Q_DELETED;
  if (s.Int(0) == MQQA_GET_INHIBITED) return MQRC_GET_INHIBITED;
  if (h.ObjQid != h.Target.Qid) {
    Stmt a = c.Db_.Prep("SELECT inhibit_get FROM queues WHERE id=?1");
    a.Bind(1, h.ObjQid);
    if (a.Step() == SQLITE_ROW && a.Int(0) == MQQA_GET_INHIBITED) return MQRC_GET_INHIBITED;
  }
  return MQRC_NONE;
}

// Changes the lock of a handle to the message id (0 releases it).
bool MoveLock(Connection &c, Handle &h, int64_t id) {
  if (h.LockedId != 0 && h.LockedId != id) {
    Stmt s = c.Db_.Prep("UPDATE messages SET state=0, uow=NULL, lockh=NULL WHERE id=?1 AND state=3 AND uow=?2");
    if (!s.Bind(1, h.LockedId).Bind(2, c.ConnId).Run()) return false;
  }
  if (id != 0) {
    Stmt s = c.Db_.Prep("UPDATE messages SET state=3, uow=?2, lockh=?3 WHERE id=?1");
    if (!s.Bind(1, id).Bind(2, c.ConnId).Bind(3, h.Hobj).Run()) return false;
  }
  h.LockedId = id;
  return true;
}

// One attempt at the get. Returns MQRC_NO_MSG_AVAILABLE when nothing matches.
MQLONG Attempt(Connection &c, Handle &h, const Request &q, unsigned char *buf, size_t bufLen, Found &f,
               bool &syncpoint, bool &bumpAll) {
  bool browse = q.M == Mode::BrowseFirst || q.M == Mode::BrowseNext || q.M == Mode::BrowseUnder;
  std::vector<int64_t> expired;
  if (browse && !q.Lock) {
    if (MQLONG r = GetAllowed(c, h); r != MQRC_NONE) return r;
    if (!FindMessage(c, h, q, buf, bufLen, f, expired)) {
      return q.M == Mode::BrowseUnder ? MQRC_NO_MSG_UNDER_CURSOR : MQRC_NO_MSG_AVAILABLE;
    }
    return f.Len > bufLen && !(q.Options & MQGMO_ACCEPT_TRUNCATED_MSG) ? MQRC_TRUNCATED_MSG_FAILED : MQRC_NONE;
  }
  // The commit syncs the log when it removes a persistent message outside
  // syncpoint. Whether it will is known only once the message is found, so
  // the level follows the last get and a wrong guess is redone.
  bool durable = !browse && h.ExpectPersistent;
  c.Db_.SetDurable(durable);
  WriteTxn txn(c.Db_, c.Lock);
  if (!txn.Ok()) return MQRC_RESOURCE_PROBLEM;
  if (MQLONG r = GetAllowed(c, h); r != MQRC_NONE) return r;
  bool found = FindMessage(c, h, q, buf, bufLen, f, expired);
  if (found && !browse) {
    bool sync = (q.Options & MQGMO_SYNCPOINT) || ((q.Options & MQGMO_SYNCPOINT_IF_PERSISTENT) && f.Persistent);
    bool needDurable = f.Persistent && !sync;
    h.ExpectPersistent = needDurable;
    if (needDurable && !durable) return kRetryDurable;  // rolled back; the caller runs it again
  }
  if (!browse && !RemoveExpired(c, h.Target.Qid, expired)) return MQRC_RESOURCE_PROBLEM;
  MQLONG reason = MQRC_NONE;
  if (!found) {
    reason = (q.M == Mode::BrowseUnder || q.M == Mode::GetUnder) ? MQRC_NO_MSG_UNDER_CURSOR : MQRC_NO_MSG_AVAILABLE;
  } else if (f.Len > bufLen && !(q.Options & MQGMO_ACCEPT_TRUNCATED_MSG)) {
    reason = MQRC_TRUNCATED_MSG_FAILED;  // the message stays where it is
  } else if (browse) {
    if (!MoveLock(c, h, f.Id)) return MQRC_RESOURCE_PROBLEM;
  } else {
    syncpoint = (q.Options & MQGMO_SYNCPOINT) || ((q.Options & MQGMO_SYNCPOINT_IF_PERSISTENT) && f.Persistent);
    if (syncpoint) {
      Stmt s = c.Db_.Prep("UPDATE messages SET state=2, uow=?2, lockh=NULL WHERE id=?1");
      if (!s.Bind(1, f.Id).Bind(2, c.ConnId).Run()) return MQRC_RESOURCE_PROBLEM;
    } else {
      Stmt d = c.Db_.Prep("DELETE FROM messages WHERE id=?1");
      if (!d.Bind(1, f.Id).Run()) return MQRC_RESOURCE_PROBLEM;
      if (!CountRemoved(c.Db_, h.Target.Qid, 1)) return MQRC_RESOURCE_PROBLEM;
    }
    if (h.LockedId == f.Id) h.LockedId = 0;
  }
  if (!txn.Commit()) return MQRC_RESOURCE_PROBLEM;
  bumpAll = browse && found;  // a lock moved: others may now see the old message
  return reason;
}

// Releases the handle's lock (MQGMO_UNLOCK).
MQLONG Unlock(Connection &c, Handle &h) {
  if (h.LockedId == 0) return MQRC_NO_MSG_LOCKED;
  WriteTxn txn(c.Db_, c.Lock);
  if (!txn.Ok() || !MoveLock(c, h, 0) || !txn.Commit()) return MQRC_RESOURCE_PROBLEM;
  c.Wake->Bump(h.Target.Qid);
  return MQRC_NONE;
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
           PMQLONG rc) {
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
  if (q.Options & MQGMO_UNLOCK) {
    MQLONG r = Unlock(*c.C, h);
    return SetResult(cc, rc, r == MQRC_NO_MSG_LOCKED ? MQCC_WARNING : CompFor(r), r);
  }
  bool wait = (q.Options & MQGMO_WAIT) != 0;
  bool unlimited = wait && gmo->WaitInterval == MQWI_UNLIMITED;
  int64_t deadline = NowMs() + (wait && !unlimited ? gmo->WaitInterval : 0);
  auto *out = static_cast<unsigned char *>(buf);
  Found f;
  bool syncpoint = false, bumpAll = false;
  MQLONG r;
  auto attempt = [&] {
    MQLONG a = Attempt(*c.C, h, q, out, static_cast<size_t>(len), f, syncpoint, bumpAll);
    return a == kRetryDurable ? Attempt(*c.C, h, q, out, static_cast<size_t>(len), f, syncpoint, bumpAll) : a;
  };
  for (;;) {
    uint32_t seen = wait ? c->Wake->Arm(h.Target.Qid) : 0;
    r = attempt();
    if (r == MQRC_NO_MSG_AVAILABLE && NowMs() - c->LastRecoveryMs >= kRecoveryCheckMs) {
      // Messages of a process that died under syncpoint come back only by
      // recovery; a getter that finds nothing looks now and then.
      c->LastRecoveryMs = NowMs();
      if (RecoverDeadConnections(c->Db_, c->Lock, c->QmDir) > 0) r = attempt();
    }
    int64_t now = NowMs();
    if (MQLONG end = wait && r == MQRC_NO_MSG_AVAILABLE ? WaitEndReason(q.Options) : MQRC_NONE; end != MQRC_NONE) {
      r = end;  // the server quiesces or stops, or the client has gone
    }
    if (r != MQRC_NO_MSG_AVAILABLE || !wait || (!unlimited && now >= deadline)) {
      if (wait) c->Wake->Disarm(h.Target.Qid);
      break;
    }
    int64_t slice = unlimited ? kRecoveryCheckMs : std::min(deadline - now, kRecoveryCheckMs);
    // A process that died holding this queue's messages cannot wake us, so
    // the sleep is cut into slices after which the loop looks for dead
    // connections (above).
    c->Wake->Wait(h.Target.Qid, seen, slice);
    c->Wake->Disarm(h.Target.Qid);
  }
  if (bumpAll) c->Wake->Bump(h.Target.Qid);
  bool got = r == MQRC_NONE || r == MQRC_TRUNCATED_MSG_FAILED;
  if (!got) {
    WriteGmo(gmo, h, f, false);
    return SetResult(cc, rc, CompFor(r), r);
  }
  bool browse = q.M == Mode::BrowseFirst || q.M == Mode::BrowseNext || q.M == Mode::BrowseUnder;
  bool truncatedOk = f.Len > static_cast<size_t>(len);  // only reached with ACCEPT_TRUNCATED when r is 0
  if (r == MQRC_NONE) {
    if (browse) {
      h.CursorSet = true;
      h.CursorId = f.Id;
    }
    if (syncpoint) {
      c->UowActive = true;
      c->UowPersistent = c->UowPersistent || f.Persistent;
      c->UowQueues.insert(h.Target.Qid);
    }
    if (h.Options & MQOO_SAVE_ALL_CONTEXT) {
      h.SavedMd = f.Md;
      h.HasContext = true;
    }
  }
  // Data conversion is not done here: a message asked for in another CCSID
  // or encoding comes back as stored, with the warning that says so.
  MQLONG wantCcsid = in.CodedCharSetId == MQCCSI_Q_MGR ? static_cast<MQLONG>(c->Ccsid) : in.CodedCharSetId;
  bool notConverted = (q.Options & MQGMO_CONVERT) && !IsBlankField(f.Md.Format, sizeof f.Md.Format) &&
                      (f.Md.CodedCharSetId != wantCcsid || f.Md.Encoding != in.Encoding);
  MQLONG version = md->Version;
  std::memcpy(md, &f.Md, version >= MQMD_VERSION_2 ? sizeof(MQMD) : sizeof(MQMD1));
  md->Version = version;
  *dataLen = static_cast<MQLONG>(f.Len);
  WriteGmo(gmo, h, f, true);
  if (r == MQRC_TRUNCATED_MSG_FAILED) return SetResult(cc, rc, MQCC_WARNING, r);
  if (truncatedOk) return SetResult(cc, rc, MQCC_WARNING, MQRC_TRUNCATED_MSG_ACCEPTED);
  if (notConverted) return SetResult(cc, rc, MQCC_WARNING, MQRC_NOT_CONVERTED);
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

}  // namespace pelkqm
