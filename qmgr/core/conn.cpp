// Connections: MQCONN, MQCONNX, MQDISC, MQCMIT, MQBACK, the handle
// registry and the helpers the other calls share.
#include "core/qm.h"
#include "core/server_hooks.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <unordered_map>

namespace pelkqm {

namespace {

std::mutex gRegistryMu;                                              // guards gConnections
std::unordered_map<MQHCONN, std::shared_ptr<Connection>> gConnections;  // live connections
std::atomic<MQHCONN> gNextHconn{1};                                  // never 0 (default) or -1 (unusable)

// Validates the MQCNO and its MQCSP; the reason code, or MQRC_NONE.
MQLONG CheckConnectOptions(const MQCNO *cno, std::string &applName) {
  if (!cno) return MQRC_NONE;
  if (std::memcmp(cno->StrucId, MQCNO_STRUC_ID, 4) != 0 || cno->Version < MQCNO_VERSION_1 ||
      cno->Version > MQCNO_CURRENT_VERSION) {
    return MQRC_CNO_ERROR;
  }
  if (cno->Version >= MQCNO_VERSION_5) {
    const MQCSP *csp = cno->SecurityParmsPtr;
    if (!csp && cno->SecurityParmsOffset > 0) {
      csp = reinterpret_cast<const MQCSP *>(reinterpret_cast<const char *>(cno) + cno->SecurityParmsOffset);
    }
    if (csp && (std::memcmp(csp->StrucId, MQCSP_STRUC_ID, 4) != 0 || csp->Version < 1 || csp->Version > 3)) {
      return MQRC_CSP_ERROR;
    }
  }
  if (cno->Version >= MQCNO_VERSION_7) {
    std::string n = FromField(cno->ApplName, sizeof cno->ApplName);
    if (!n.empty()) applName = n;
  }
  return MQRC_NONE;
}

// Converts the stored hex queue manager identifier into bytes.
void HexToBytes(const std::string &hex, MQBYTE *out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned v = 0;
    if (2 * i + 1 < hex.size()) std::sscanf(hex.c_str() + 2 * i, "%2x", &v);
    out[i] = static_cast<MQBYTE>(v);
  }
}

// Registers the connection in the connections table.
bool RegisterConnection(Connection &c) {
  WriteTxn txn(c.Db_, c.Lock);
  if (!txn.Ok()) return false;
  Stmt s = c.Db_.Prep("INSERT INTO connections(token, pid, appl, started) VALUES(?1, ?2, ?3, ?4)");
  if (!s.Bind(1, c.Alive.Token()).Bind(2, static_cast<int64_t>(getpid())).Bind(3, c.ApplName).Bind(4, TimeStamp()).Run()) {
    return false;
  }
  c.ConnId = c.Db_.LastId();
  return txn.Commit();
}

// Opens the queue manager for a new connection; the reason code.
MQLONG OpenConnection(Connection &c, const std::string &name) {
  c.QmName = name;
  c.QmDir = QmgrDir(name);
  if (!OpenQmgrDb(name, c.Db_) || !c.Lock.Open(c.QmDir)) return MQRC_Q_MGR_NOT_AVAILABLE;
  c.Wake = WakeBoard::For(c.QmDir);
  if (!c.Wake || !c.Alive.Create(c.QmDir)) return MQRC_Q_MGR_NOT_AVAILABLE;
  RecoverDeadConnections(c.Db_, c.Lock, c.QmDir);
  c.LastRecoveryMs = NowMs();
  if (!RegisterConnection(c)) {
    c.Alive.Remove();
    return MQRC_Q_MGR_NOT_AVAILABLE;
  }
  c.Ccsid = MetaInt(c.Db_, "ccsid", 1208);
  c.QmMaxMsgLen = MetaInt(c.Db_, "maxmsgl", 4194304);
  c.QmId = MetaText(c.Db_, "qmgr_id", "0000000000000000");
  return MQRC_NONE;
}

// Removes the connection's row and liveness file; the unit of work is
// finished first by the caller.
void UnregisterConnection(Connection &c) {
  {
    WriteTxn txn(c.Db_, c.Lock);
    if (txn.Ok()) {
      {
        Stmt s = c.Db_.Prep("DELETE FROM opens WHERE conn=?1");
        s.Bind(1, c.ConnId).Run();
      }
      Stmt s = c.Db_.Prep("DELETE FROM connections WHERE id=?1");
      s.Bind(1, c.ConnId).Run();
      txn.Commit();
    }
  }
  c.Alive.Remove();
}

// Commits or backs out the connection's unit of work and wakes the getters
// of every queue it touched.
MQLONG EndUnitOfWork(Connection &c, bool commit) {
  if (!c.UowActive) return MQRC_NONE;
  c.Db_.SetDurable(c.UowPersistent);  // the commit of persistent work reaches the disk
  WriteTxn txn(c.Db_, c.Lock);
  if (!txn.Ok() || !FinishUnitOfWork(c.Db_, c.ConnId, commit) || !txn.Commit()) return MQRC_RESOURCE_PROBLEM;
  for (int64_t q : c.UowQueues) c.Wake->Bump(q);
  c.UowQueues.clear();
  c.UowActive = false;
  c.UowPersistent = false;
  return MQRC_NONE;
}

}  // namespace

ConnRef FindConnection(MQHCONN h) {
  ConnRef r;
  {
    std::lock_guard<std::mutex> g(gRegistryMu);
    auto it = gConnections.find(h);
    if (it == gConnections.end()) return r;
    r.C = it->second;
  }
  r.L = std::unique_lock<std::mutex>(r.C->Mu);
  if (r.C->Hconn == MQHC_UNUSABLE_HCONN) {  // disconnected while we waited
    r.L.unlock();
    r.C.reset();
  }
  return r;
}

std::string FromField(const char *p, size_t n) {
  if (!p) return {};
  size_t len = 0;
  while (len < n && p[len] != '\0') ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  return std::string(p, len);
}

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

void NewId(Connection &c, MQBYTE *out) {
  // "AMQ " + queue manager name (12) + connection id (4) + counter (4): the
  // connection id is never reused within a queue manager, so ids are unique.
  std::memcpy(out, "AMQ ", 4);
  ToField(reinterpret_cast<char *>(out + 4), 12, c.QmName.substr(0, 12));
  uint32_t conn = static_cast<uint32_t>(c.ConnId);
  uint32_t seq = ++c.MsgSeq;
  for (int i = 0; i < 4; ++i) {
    out[16 + i] = static_cast<MQBYTE>(conn >> (24 - 8 * i));
    out[20 + i] = static_cast<MQBYTE>(seq >> (24 - 8 * i));
  }
}

std::string ProgramName() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base.substr(0, MQ_APPL_NAME_LENGTH);
}

std::string OsUserName() {
  struct passwd pw{};
  struct passwd *res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res) return std::string(res->pw_name).substr(0, 12);
  return std::to_string(geteuid()).substr(0, 12);
}

void UnixAccountingToken(MQBYTE *token) {
  // The numeric user id in characters, its length in the first byte and the
  // token type in the last.
  std::memset(token, 0, MQ_ACCOUNTING_TOKEN_LENGTH);
  std::string uid = std::to_string(geteuid());
  token[0] = static_cast<MQBYTE>(uid.size());
  std::memcpy(token + 1, uid.data(), std::min<size_t>(uid.size(), 30));
  token[MQ_ACCOUNTING_TOKEN_LENGTH - 1] = static_cast<MQBYTE>(MQACTT_UNIX_NUMERIC_ID);
}

// ---- Name resolution ----

namespace {

// Finds the transmission queue for another queue manager: a queue manager
// alias (remote definition with no RNAME), which also renames the
// destination queue manager to its RQMNAME, or a local queue of that name.
MQLONG ResolveXmitQ(Connection &c, const std::string &explicitXmitQ, std::string &qmName, int64_t &xmitQid,
                    std::string &xmitName) {
  QueueRow row;
  if (!explicitXmitQ.empty()) {
    if (!LoadQueue(c.Db_, explicitXmitQ, row)) return MQRC_UNKNOWN_XMIT_Q;
    if (row.QType != MQQT_LOCAL) return MQRC_XMIT_Q_TYPE_ERROR;
    if (row.Usage != MQUS_TRANSMISSION) return MQRC_XMIT_Q_USAGE_ERROR;
    xmitQid = row.Id;
    xmitName = row.Name;
    return MQRC_NONE;
  }
  if (!LoadQueue(c.Db_, qmName, row)) return MQRC_UNKNOWN_REMOTE_Q_MGR;
  if (row.QType == MQQT_REMOTE && row.RemoteName.empty()) {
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
  std::string destQm = rqm;
  MQLONG r = ResolveXmitQ(c, xmitq, destQm, xq, d.StoreName);
  if (r != MQRC_NONE) return r;
  d.Qid = xq;
  d.Remote = true;
  d.RemoteQ = rname;
  d.RemoteQMgr = destQm;
  d.ResolvedQ = rname;
  d.ResolvedQMgr = destQm;
  return MQRC_NONE;
}

}  // namespace

MQLONG ResolveQueue(Connection &c, const std::string &qName, const std::string &qmName, bool forInput, Dest &d,
                    int &qtype, int64_t &objQid) {
  if (qName.empty()) return MQRC_UNKNOWN_OBJECT_NAME;
  bool local = qmName.empty() || qmName == c.QmName;
  if (!local) {
    // A queue manager name that is itself a local queue manager alias
    // pointing back here resolves locally.
    QueueRow alias;
    if (LoadQueue(c.Db_, qmName, alias) && alias.QType == MQQT_REMOTE && alias.RemoteName.empty() &&
        alias.RemoteQMgr == c.QmName) {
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
  if (!LoadQueue(c.Db_, qName, row)) return MQRC_UNKNOWN_OBJECT_NAME;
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
      if (row.Target.empty() || !LoadQueue(c.Db_, row.Target, base)) return MQRC_UNKNOWN_ALIAS_BASE_Q;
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
      if (row.RemoteQMgr.empty() || row.RemoteQMgr == c.QmName) {
        QueueRow target;
        if (!LoadQueue(c.Db_, row.RemoteName, target) || target.QType != MQQT_LOCAL) return MQRC_UNKNOWN_OBJECT_NAME;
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
  WriteTxn txn(c.Db_, c.Lock);
  if (!txn.Ok()) return MQRC_RESOURCE_PROBLEM;
  bool bump = false;
  if (h.Kind == ObjKind::Queue && (closeOptions & (MQCO_DELETE | MQCO_DELETE_PURGE)) != 0) {
    // Deleting a dynamic queue: only when nobody else has it open and, without
    // purge, no message remains.
    QueueRow row;
    if (!LoadQueueById(c.Db_, h.Target.Qid, row) || row.Name != h.Target.StoreName) return MQRC_Q_DELETED;
    OpenCounts oc = CountOpens(c.Db_, row.Id);
    if (oc.Any > 1) return MQRC_OBJECT_IN_USE;
    if ((closeOptions & MQCO_DELETE_PURGE) == 0 && row.Depth > 0) return MQRC_Q_NOT_EMPTY;
    if (!DeleteQueue(c.Db_, row.Id)) return MQRC_RESOURCE_PROBLEM;
    h.OwnsTempDynamic = false;
    h.LockedId = 0;
    bump = true;
  }
  if (h.LockedId != 0) {
    Stmt s = c.Db_.Prep("UPDATE messages SET state=0, uow=NULL, lockh=NULL WHERE id=?1 AND state=3 AND uow=?2");
    s.Bind(1, h.LockedId).Bind(2, c.ConnId).Run();
    h.LockedId = 0;
    bump = true;
  }
  auto dropOpen = [&](int64_t row) {
    if (row == 0) return;
    Stmt s = c.Db_.Prep("DELETE FROM opens WHERE id=?1");
    s.Bind(1, row).Run();
  };
  dropOpen(h.Target.OpenRow);
  for (Dest &d : h.Dests) dropOpen(d.OpenRow);
  if (h.OwnsTempDynamic) {
    // A temporary dynamic queue goes with the handle that created it,
    // messages and all, committed or not.
    bool exists = false;
    {
      Stmt s = c.Db_.Prep("SELECT count(*) FROM queues WHERE id=?1 AND name=?2");
      s.Bind(1, h.Target.Qid).Bind(2, h.Target.StoreName);
      exists = s.Step() == SQLITE_ROW && s.Int(0) > 0;
    }
    if (exists) {
      if (!DeleteQueue(c.Db_, h.Target.Qid)) return MQRC_RESOURCE_PROBLEM;
      bump = true;
    }
  }
  if (!txn.Commit()) return MQRC_RESOURCE_PROBLEM;
  if (bump) c.Wake->BumpAll();
  return MQRC_NONE;
}

// ---- The calls ----

void DoConnx(PMQCHAR name, PMQCNO cno, PMQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  if (!hconn) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  *hconn = MQHC_UNUSABLE_HCONN;
  std::string applName = ProgramName();
  if (MQLONG r = CheckConnectOptions(cno, applName); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  std::string qm = FromField(name, MQ_Q_MGR_NAME_LENGTH);
  if (!qm.empty() && qm[0] == '*') qm = FromField(qm.c_str() + 1, qm.size() - 1);
  if (qm.empty()) qm = DefaultQmgrName();
  if (!ValidQmgrName(qm)) return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_NAME_ERROR);
  if (!QmgrExists(qm)) {
    if (qm != DefaultQmgrName()) return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_NAME_ERROR);
    std::string err;
    if (CreateQmgr(qm, true, err) == CreateResult::Failed) return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_NOT_AVAILABLE);
  }
  auto c = std::make_shared<Connection>();
  c->ApplName = applName;
  c->UserName = OsUserName();
  UnixAccountingToken(c->AccountingToken);
  if (const ClientIdentity *id = CurrentClientIdentity()) ApplyClientIdentity(*id, *c);
  if (MQLONG r = OpenConnection(*c, qm); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  MQHCONN h = gNextHconn.fetch_add(1);
  if (h <= 0) h = gNextHconn.fetch_add(1);  // wrapped: skip 0 and negatives once
  c->Hconn = h;
  {
    std::lock_guard<std::mutex> g(gRegistryMu);
    gConnections.emplace(h, c);
  }
  if (cno && cno->Version >= MQCNO_VERSION_5) {
    HexToBytes(c->QmId, cno->ConnectionId, 8);
    for (int i = 0; i < 8; ++i) cno->ConnectionId[8 + i] = static_cast<MQBYTE>(c->ConnId >> (56 - 8 * i));
    uint64_t pid = static_cast<uint64_t>(getpid());
    for (int i = 0; i < 8; ++i) cno->ConnectionId[16 + i] = static_cast<MQBYTE>(pid >> (56 - 8 * i));
  }
  *hconn = h;
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

void DoDisc(PMQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  if (!hconn) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  ConnRef c = FindConnection(*hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  // A normal disconnect commits the pending unit of work.
  MQLONG r = EndUnitOfWork(*c.C, true);
  for (auto &[hobj, h] : c->Handles) ReleaseHandle(*c.C, *h, MQCO_NONE);
  c->Handles.clear();
  UnregisterConnection(*c.C);
  c->Db_.Close();
  c->Hconn = MQHC_UNUSABLE_HCONN;
  {
    std::lock_guard<std::mutex> g(gRegistryMu);
    gConnections.erase(*hconn);
  }
  *hconn = MQHC_UNUSABLE_HCONN;
  if (r != MQRC_NONE) return SetResult(cc, rc, MQCC_WARNING, MQRC_BACKED_OUT);
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

void DoCmit(MQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  MQLONG r = EndUnitOfWork(*c.C, true);
  SetResult(cc, rc, CompFor(r), r);
}

void DoBack(MQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  ConnRef c = FindConnection(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  MQLONG r = EndUnitOfWork(*c.C, false);
  SetResult(cc, rc, CompFor(r), r);
}

}  // namespace pelkqm
