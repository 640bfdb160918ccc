// Connections: MQCONN, MQCONNX, MQDISC, MQCMIT, MQBACK, the handle
// registry and the helpers the other calls share.
#include "core/qm.h"
#include "core/subscriptions.h"
#include "core/server_hooks.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <shared_mutex>
#include <unordered_map>

namespace pelkqm {

namespace {

std::shared_mutex gRegistryMu;  // guards gConnections: looked up by every call, changed by connect and disconnect
std::unordered_map<MQHCONN, std::shared_ptr<Connection>> gConnections;  // live connections
std::atomic<MQHCONN> gNextHconn{1};                                  // never 0 (default) or -1 (unusable)

// Validates the MQCNO and its MQCSP; the reason code, or MQRC_NONE.
MQLONG CheckConnectOptions(const MQCNO *cno, std::string &applName) {
  // A null MQCNO is valid: the connection then goes ahead without options.
  if (!cno) return MQRC_NONE;
  if (std::memcmp(cno->StrucId, MQCNO_STRUC_ID, 4) != 0 || cno->Version < MQCNO_VERSION_1 ||
      cno->Version > MQCNO_CURRENT_VERSION) {
    return MQRC_CNO_ERROR;
  }
  // The later fields are read only when the version says the caller's structure has them; reading
  // them from a shorter one would run past its end.
  if (cno->Version >= MQCNO_VERSION_5) {
    const MQCSP *csp = cno->SecurityParmsPtr;
    // The pointer wins over the offset, which counts from the start of the MQCNO.
    if (!csp && cno->SecurityParmsOffset > 0) {
      csp = reinterpret_cast<const MQCSP *>(reinterpret_cast<const char *>(cno) + cno->SecurityParmsOffset);
    }
    if (csp && (std::memcmp(csp->StrucId, MQCSP_STRUC_ID, 4) != 0 || csp->Version < 1 || csp->Version > 3)) {
      return MQRC_CSP_ERROR;
    }
  }
  if (cno->Version >= MQCNO_VERSION_7) {
    std::string n = FromField(cno->ApplName, sizeof cno->ApplName);
    // A blank name keeps the one the caller of this function had already chosen.
    if (!n.empty()) applName = n;
  }
  return MQRC_NONE;
}

// Converts the stored hex queue manager identifier into bytes.
void HexToBytes(const std::string &hex, MQBYTE *out, size_t n) {
  // Takes two digits for each output byte and writes 0 where the text has run out. With "0A1F" and
  // n = 3 the bytes are 0x0A, 0x1F and 0.
  for (size_t i = 0; i < n; ++i) {
    unsigned v = 0;
    if (2 * i + 1 < hex.size()) std::sscanf(hex.c_str() + 2 * i, "%2x", &v);
    out[i] = static_cast<MQBYTE>(v);
  }
}

// Commits or backs out the connection's unit of work.
MQLONG EndUnitOfWork(Connection &c, bool commit) {
  // Declared before the lock and so destroyed after it: C++ destroys locals in reverse order,
  // which puts the end of wakes after the mutex is released. Keep the two lines in this order.
  DeferredWakes wakes;
  StoreLock l(*c.S);
  if (c.Uow.Empty()) return MQRC_NONE;
  if (!commit) {
    c.S->BackoutUnit(c.ConnId, c.Uow);
    return MQRC_NONE;
  }
  // The lock object itself is handed to CommitUnit, along with the unit of work it guards.
  return c.S->CommitUnit(l, c.ConnId, c.Uow);
}

// Ends a connection: its unit of work committed (MQDISC) or backed out
// (broken), its handles closed, its record gone.
MQLONG CloseConnection(Connection &c, bool commit) {
  // The unit of work ends first, while the handles are still open. EndUnitOfWork and ReleaseHandle
  // lock the store themselves, so no lock is held here around them. A failed commit does not stop
  // the closing; its reason is returned at the end.
  MQLONG r = EndUnitOfWork(c, commit);
  if (!commit) r = MQRC_NONE;
  for (auto &[hobj, h] : c.Handles) ReleaseHandle(c, *h, MQCO_NONE);
  c.Handles.clear();
  {
    StoreLock g(*c.S);
    c.S->Conns.erase(c.ConnId);
  }
  // FindConnection tests this mark after it gets the connection's mutex, so a call that was
  // waiting during the disconnect is turned away.
  c.Hconn = MQHC_UNUSABLE_HCONN;  // the store closes with the last Connection object
  return r;
}

}  // namespace

// Turns a handle into a reference that holds the connection's mutex, so calls on one connection
// run one at a time. An unknown or ended handle gives an empty reference, which callers report as
// MQRC_HCONN_ERROR.
ConnRef FindConnection(MQHCONN h) {
  ConnRef r;
  {
    std::shared_lock<std::shared_mutex> g(gRegistryMu);
    auto it = gConnections.find(h);
    if (it == gConnections.end()) return r;
    // The copied pointer keeps the connection alive after the registry lock is dropped, even if a
    // disconnect erases the entry. Waiting for the connection's mutex happens outside that lock,
    // so one busy connection does not hold up connects and lookups of others.
    r.C = it->second;
  }
  r.L = std::unique_lock<std::mutex>(r.C->Mu);
  if (r.C->Hconn == MQHC_UNUSABLE_HCONN) {  // disconnected while we waited
    // Unlock before the reset: this may be the last pointer, and the mutex lives inside the object
    // it would destroy.
    r.L.unlock();
    r.C.reset();
  }
  return r;
}

// Reads a fixed-width field up to the first zero byte or n, then drops trailing blanks. The 8
// characters "QM1     " give "QM1"; leading blanks stay, and a null pointer gives an empty string.
std::string FromField(const char *p, size_t n) {
  if (!p) return {};
  size_t len = 0;
  while (len < n && p[len] != '\0') ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  return std::string(p, len);
}

// Fills the whole field and adds no terminator. With n = 4, "AB" becomes "AB" and two blanks,
// while "ABCDE" is cut to "ABCD".
void ToField(char *p, size_t n, std::string_view s) {
  size_t k = std::min(n, s.size());
  std::memcpy(p, s.data(), k);
  std::memset(p + k, ' ', n - k);
}

bool IsBlankField(const char *p, size_t n) { return FromField(p, n).empty(); }

bool IsZero(const void *p, size_t n) {
  const auto *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i]) return false;
  }
  return true;
}

void NewId(Connection &c, MQBYTE *out) { c.S->NewMsgId(out); }

std::string ProgramName() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink does not terminate the buffer, so the string is built from the returned length.
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base.substr(0, MQ_APPL_NAME_LENGTH);
}

std::string OsUserName() {
  struct passwd pw{};
  struct passwd *res = nullptr;
  char buf[4096];
  // Uses the effective user id and the reentrant lookup with a local buffer, since several threads
  // may connect at once. If the lookup fails, the numeric id serves as the name; both forms are
  // cut to 12 characters.
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res) return std::string(res->pw_name).substr(0, 12);
  return std::to_string(geteuid()).substr(0, 12);
}

void UnixAccountingToken(int64_t uidValue, MQBYTE *token) {
  // The numeric user id in characters, its length in the first byte and the
  // token type in the last.
  std::memset(token, 0, MQ_ACCOUNTING_TOKEN_LENGTH);
  std::string uid = std::to_string(uidValue);
  // User id 1000 gives a first byte of 4, then the characters "1000", then zeros up to the type
  // byte.
  token[0] = static_cast<MQBYTE>(uid.size());
  std::memcpy(token + 1, uid.data(), std::min<size_t>(uid.size(), 30));
  token[MQ_ACCOUNTING_TOKEN_LENGTH - 1] = static_cast<MQBYTE>(MQACTT_UNIX_NUMERIC_ID);
}

// ---- Name resolution ----

bool LoadQueue(Connection &c, const std::string &name, QueueRow &row) {
  LiveQueue *q = c.S->Queue(name);
  if (!q) return false;
  // The caller gets a copy, so later changes to the live queue do not reach it. When the queue is
  // not found, row is left untouched.
  row = q->Def;
  return true;
}

namespace {

// Finds the transmission queue for another queue manager: a queue manager
// alias (remote definition with no RNAME), which also renames the
// destination queue manager to its RQMNAME, or a local queue of that name.
MQLONG ResolveXmitQ(Connection &c, const std::string &explicitXmitQ, std::string &qmName, int64_t &xmitQid,
                    std::string &xmitName) {
  QueueRow row;
  // A transmission queue named by the caller is used or refused on its own merits; qmName is then
  // neither looked up nor changed.
  if (!explicitXmitQ.empty()) {
    if (!LoadQueue(c, explicitXmitQ, row)) return MQRC_UNKNOWN_XMIT_Q;
    if (row.QType != MQQT_LOCAL) return MQRC_XMIT_Q_TYPE_ERROR;
    if (row.Usage != MQUS_TRANSMISSION) return MQRC_XMIT_Q_USAGE_ERROR;
    xmitQid = row.Id;
    xmitName = row.Name;
    return MQRC_NONE;
  }
  if (!LoadQueue(c, qmName, row)) return MQRC_UNKNOWN_REMOTE_Q_MGR;
  if (row.QType == MQQT_REMOTE && row.RemoteName.empty()) {
    // For an alias B with RQMNAME C and XMITQ X, qmName becomes C and the messages go through X.
    // Without an XMITQ, the queue named C is tried. The nested call passes a nonempty name and so
    // takes the explicit branch, which ends the recursion after one step.
    if (!row.RemoteQMgr.empty()) qmName = row.RemoteQMgr;
    std::string xmitq = row.XmitQ.empty() ? row.RemoteQMgr : row.XmitQ;
    if (xmitq.empty()) return MQRC_UNKNOWN_REMOTE_Q_MGR;
    return ResolveXmitQ(c, xmitq, qmName, xmitQid, xmitName);
  }
  if (row.QType != MQQT_LOCAL) return MQRC_UNKNOWN_REMOTE_Q_MGR;
  if (row.Usage != MQUS_TRANSMISSION) return MQRC_XMIT_Q_USAGE_ERROR;
  xmitQid = row.Id;
  xmitName = row.Name;
  return MQRC_NONE;
}

// Sets the destination for a queue on another queue manager.
MQLONG ResolveRemote(Connection &c, const std::string &rname, const std::string &rqm, const std::string &xmitq,
                     Dest &d) {
  int64_t xq = 0;
  // A copy, because an alias may rename the queue manager during the lookup.
  std::string destQm = rqm;
  MQLONG r = ResolveXmitQ(c, xmitq, destQm, xq, d.StoreName);
  if (r != MQRC_NONE) return r;
  // Qid and StoreName point at the local transmission queue, where the message is stored, while
  // the remote and resolved names tell where it is bound.
  d.Qid = xq;
  d.Remote = true;
  d.RemoteQ = rname;
  d.RemoteQMgr = destQm;
  d.ResolvedQ = rname;
  d.ResolvedQMgr = destQm;
  return MQRC_NONE;
}

}  // namespace

// Finds where messages for a name are stored. objQid and FirstQid identify the object that was
// named, d.Qid the queue that holds the messages: for alias A over local queue B, the first two
// are A's id and the last is B's. Input is allowed only where the name leads to a local queue.
MQLONG ResolveQueue(Connection &c, const std::string &qName, const std::string &qmName, bool forInput, Dest &d,
                    int &qtype, int64_t &objQid) {
  if (qName.empty()) return MQRC_UNKNOWN_OBJECT_NAME;
  bool local = qmName.empty() || qmName == c.QmName;
  if (!local) {
    // A queue manager name that is itself a local queue manager alias
    // pointing back here resolves locally.
    QueueRow alias;
    if (LoadQueue(c, qmName, alias) && alias.QType == MQQT_REMOTE && alias.RemoteName.empty() &&
        alias.RemoteQMgr == c.QmName) {
      // The empty queue manager name counts as local, so this recursion goes one level deep.
      return ResolveQueue(c, qName, "", forInput, d, qtype, objQid);
    }
    if (forInput) return MQRC_OPTION_NOT_VALID_FOR_TYPE;
    qtype = MQQT_REMOTE;
    MQLONG r = ResolveRemote(c, qName, qmName, "", d);
    objQid = d.Qid;
    d.FirstQid = d.Qid;
    return r;
  }
  QueueRow row;
  if (!LoadQueue(c, qName, row)) return MQRC_UNKNOWN_OBJECT_NAME;
  qtype = row.QType;
  objQid = row.Id;
  d.FirstQid = row.Id;
  switch (row.QType) {
    case MQQT_LOCAL:
      d.Qid = row.Id;
      d.StoreName = row.Name;
      d.TempDynamic = row.Definition == MQQDT_TEMPORARY_DYNAMIC;
      d.ResolvedQ = row.Name;
      d.ResolvedQMgr = c.QmName;
      return MQRC_NONE;
    case MQQT_ALIAS: {
      QueueRow base;
      // Just one step is followed: an alias whose base is another alias ends in
      // MQRC_ALIAS_BASE_Q_TYPE_ERROR below.
      if (row.Target.empty() || !LoadQueue(c, row.Target, base)) return MQRC_UNKNOWN_ALIAS_BASE_Q;
      if (base.QType == MQQT_LOCAL) {
        d.Qid = base.Id;
        d.StoreName = base.Name;
        d.TempDynamic = base.Definition == MQQDT_TEMPORARY_DYNAMIC;
        d.ResolvedQ = base.Name;
        d.ResolvedQMgr = c.QmName;
        return MQRC_NONE;
      }
      if (base.QType != MQQT_REMOTE) return MQRC_ALIAS_BASE_Q_TYPE_ERROR;
      if (forInput) return MQRC_OPTION_NOT_VALID_FOR_TYPE;
      if (base.RemoteName.empty()) return MQRC_ALIAS_BASE_Q_TYPE_ERROR;
      return ResolveRemote(c, base.RemoteName, base.RemoteQMgr, base.XmitQ, d);
    }
    case MQQT_REMOTE: {
      if (forInput) return MQRC_OPTION_NOT_VALID_FOR_TYPE;
      if (row.RemoteName.empty()) return MQRC_UNKNOWN_OBJECT_NAME;  // a queue manager alias is no queue
      // A remote definition that leads back to this queue manager needs no transmission queue, but
      // its target must be a local queue, not an alias or another remote definition.
      if (row.RemoteQMgr.empty() || row.RemoteQMgr == c.QmName) {
        QueueRow target;
        if (!LoadQueue(c, row.RemoteName, target) || target.QType != MQQT_LOCAL) return MQRC_UNKNOWN_OBJECT_NAME;
        d.Qid = target.Id;
        d.StoreName = target.Name;
        d.ResolvedQ = target.Name;
        d.ResolvedQMgr = c.QmName;
        return MQRC_NONE;
      }
      return ResolveRemote(c, row.RemoteName, row.RemoteQMgr, row.XmitQ, d);
    }
    default:
      return MQRC_UNKNOWN_OBJECT_NAME;  // models are opened by the caller
  }
}

// ---- Releasing a handle ----

MQLONG ReleaseHandle(Connection &c, Handle &h, MQLONG closeOptions) {
  // Subscriptions are handed over before the store lock is taken here.
  if (h.Kind == ObjKind::Sub) return CloseSubscription(c, h, closeOptions);
  Store &st = *c.S;
  StoreLock g(st);
  std::string error;
  // Both the id and the name must match, so a handle whose queue has gone does not touch the
  // counts or messages of some other queue.
  auto live = [&](const Dest &d) -> LiveQueue * {
    LiveQueue *q = st.QueueById(d.Qid);
    return q && q->Def.Name == d.StoreName ? q : nullptr;
  };
  if (h.Kind == ObjKind::Queue && (closeOptions & (MQCO_DELETE | MQCO_DELETE_PURGE)) != 0) {
    // Deleting a dynamic queue: only when nobody else has it open and, without
    // purge, no message remains.
    LiveQueue *q = live(h.Target);
    if (!q) return MQRC_Q_DELETED;
    // Any includes this handle's own open, so 1 means nobody else. These refusals return before
    // any count or lock has changed, and the handle stays as it was.
    if (q->Opens.Any > 1) return MQRC_OBJECT_IN_USE;
    if ((closeOptions & MQCO_DELETE_PURGE) == 0 && q->Depth > 0) return MQRC_Q_NOT_EMPTY;
    if (st.RemoveQueue(*q, error) != MQRC_NONE) return MQRC_RESOURCE_PROBLEM;
    // The queue is gone, so clearing these keeps the steps below from removing it again or
    // unlocking a message on it.
    h.OwnsTempDynamic = false;
    h.Locked.reset();
  }
  if (h.Locked) {
    if (LiveQueue *q = live(h.Target)) st.UnlockMsg(*q, h.Locked);
    h.Locked.reset();
  }
  // Takes back the counts of one destination. Counted is cleared first, so a second release
  // subtracts nothing. A handle opened with MQOO_INPUT_EXCLUSIVE and MQOO_OUTPUT lowers Input,
  // Output, Exclusive and Any by one each.
  auto dropOpen = [&](Dest &d) {
    if (!d.Counted) return;
    d.Counted = false;
    LiveQueue *q = live(d);
    if (!q) return;
    bool input = (h.Options & (MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE)) != 0;
    q->Opens.Input -= input ? 1 : 0;
    q->Opens.Output -= (h.Options & MQOO_OUTPUT) ? 1 : 0;
    q->Opens.Exclusive -= (h.Options & MQOO_INPUT_EXCLUSIVE) ? 1 : 0;
    q->Opens.Any -= 1;
  };
  dropOpen(h.Target);
  for (Dest &d : h.Dests) dropOpen(d);
  if (h.OwnsTempDynamic) {
    // A temporary dynamic queue goes with the handle that created it,
    // messages and all, committed or not.
    if (LiveQueue *q = live(h.Target)) {
      if (st.RemoveQueue(*q, error) != MQRC_NONE) return MQRC_RESOURCE_PROBLEM;
    }
    h.OwnsTempDynamic = false;
  }
  return MQRC_NONE;
}

// ---- The calls ----

void DoConnx(PMQCHAR name, PMQCNO cno, PMQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  // Set when the connect is made on behalf of a client; its identity then takes precedence over
  // that of this process. The application name is chosen before CheckConnectOptions, which may
  // replace it with the one in the MQCNO.
  const ClientIdentity *peer = CurrentClientIdentity();
  if (!hconn) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  *hconn = MQHC_UNUSABLE_HCONN;
  std::string applName = peer && !peer->ApplName.empty() ? peer->ApplName : ProgramName();
  if (MQLONG r = CheckConnectOptions(cno, applName); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  std::string qm = FromField(name, MQ_Q_MGR_NAME_LENGTH);
  // A leading asterisk is dropped: "*QM1" connects to QM1, and "*" alone leaves an empty name,
  // which becomes the default queue manager.
  if (!qm.empty() && qm[0] == '*') qm = FromField(qm.c_str() + 1, qm.size() - 1);
  if (qm.empty()) qm = DefaultQmgrName();
  if (!ValidQmgrName(qm)) return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_NAME_ERROR);
  if (!QmgrExists(qm)) {
    // Only the default queue manager is created on demand; another missing name is an error. Of
    // the creation results, just Failed ends the connect, and the others go on to Store::Open.
    if (qm != DefaultQmgrName()) return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_NAME_ERROR);
    std::string err;
    if (CreateQmgr(qm, true, err) == CreateResult::Failed) return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_NOT_AVAILABLE);
  }
  auto c = std::make_shared<Connection>();
  c->ApplName = applName;
  c->UserName = OsUserName();
  c->Uid = static_cast<int64_t>(geteuid());
  UnixAccountingToken(c->Uid, c->AccountingToken);
  // Comes after the process's own identity has been filled in, so that what the client supplies
  // replaces it.
  if (peer) ApplyClientIdentity(*peer, *c);
  MQLONG reason = MQRC_NONE;
  std::string error;
  c->S = Store::Open(qm, reason, error);
  if (!c->S) return SetResult(cc, rc, MQCC_FAILED, reason);
  c->QmName = qm;
  {
    StoreLock g(*c->S);
    // ConnId is numbered by the store under its lock and identifies the record in Conns. The Hconn
    // given to the application is a separate number, counted per process.
    c->ConnId = c->S->NextConnId++;
    c->QmId = c->S->Meta["qmgr_id"];
    if (c->QmId.empty()) c->QmId = "0000000000000000";
    ConnRecord rec;
    rec.Id = c->ConnId;
    rec.Pid = peer ? static_cast<int64_t>(peer->Pid) : static_cast<int64_t>(getpid());
    rec.User = c->UserName;
    rec.Appl = c->ApplName;
    rec.Started = TimeStamp();
    c->S->Conns[c->ConnId] = rec;
  }
  MQHCONN h = gNextHconn.fetch_add(1);
  if (h <= 0) h = gNextHconn.fetch_add(1);  // wrapped: skip 0 and negatives once
  // Set before the connection enters the registry, since FindConnection treats an unusable handle
  // as disconnected.
  c->Hconn = h;
  {
    std::lock_guard<std::shared_mutex> g(gRegistryMu);
    gConnections.emplace(h, c);
  }
  if (cno && cno->Version >= MQCNO_VERSION_5) {
    // The queue manager's identifier, then this connection's number.
    HexToBytes(c->QmId, cno->ConnectionId, 8);
    std::memset(cno->ConnectionId + 8, 0, 8);
    // Stores the number with its high byte first. ConnId 258 puts 1 in byte 22 and 2 in byte 23,
    // with zeros in bytes 16 to 21.
    for (int i = 0; i < 8; ++i) cno->ConnectionId[16 + i] = static_cast<MQBYTE>(c->ConnId >> (56 - 8 * i));
  }
  *hconn = h;
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

void DoDisc(PMQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  if (!hconn) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  ConnRef c = FindConnection(*hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  // A normal disconnect commits the pending unit of work.
  MQLONG r = CloseConnection(*c.C, true);
  {
    // The connection's mutex is still held here. That cannot deadlock with FindConnection, which
    // lets go of the registry lock before it waits for a connection.
    std::lock_guard<std::shared_mutex> g(gRegistryMu);
    gConnections.erase(*hconn);
  }
  *hconn = MQHC_UNUSABLE_HCONN;
  // The connection is closed even when the commit failed, so the application gets a warning and
  // not a failure.
  if (r != MQRC_NONE) return SetResult(cc, rc, MQCC_WARNING, MQRC_BACKED_OUT);
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

void DoCmit(MQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  // An empty unit of work commits successfully without reaching CommitUnit.
  MQLONG r = EndUnitOfWork(*c.C, true);
  SetResult(cc, rc, CompFor(r), r);
}

void DoBack(MQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  // EndUnitOfWork returns MQRC_NONE for a backout, whether or not there was work to undo.
  MQLONG r = EndUnitOfWork(*c.C, false);
  SetResult(cc, rc, CompFor(r), r);
}

}  // namespace pelkqm
