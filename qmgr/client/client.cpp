// The MQI over the wire: connections to the queue manager's server, the
// calls as flows, the replies copied back into the caller's structures.
#include "client/client.h"

#include "core/store.h"
#include "server/paths.h"
#include "wire/channel.h"
#include "wire/wire.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

extern char **environ;

namespace pelkqm::client {

using namespace wire;

namespace {

constexpr size_t kReplyLimit = 104857600 + (1 << 20);  // largest message plus its structures
constexpr int kConnectAttempts = 50;                   // after a start, while the server comes up
constexpr int kConnectRetryMs = 100;

void SetResult(PMQLONG cc, PMQLONG rc, MQLONG c, MQLONG r) {
  if (cc) *cc = c;
  if (rc) *rc = r;
}

// One connection: its socket and what the calls need of it.
struct Conn {
  explicit Conn(int fd) : Ch(fd) {}
  std::mutex Mu;       // one call at a time
  Channel Ch;
  bool Broken = false; // the server went away: every call now fails with 2009
  bool UowBegun = false; // MQBEGIN started a unit of work that MQCMIT or MQBACK has not ended
  std::string QmName;
};

std::mutex gRegistryMu;
std::unordered_map<MQHCONN, std::shared_ptr<Conn>> gConns;
std::atomic<MQHCONN> gNextHconn{1};

struct Locked {
  std::shared_ptr<Conn> C;
  std::unique_lock<std::mutex> L;
  explicit operator bool() const { return C != nullptr; }
  Conn *operator->() const { return C.get(); }
};

Locked Find(MQHCONN h) {
  Locked r;
  {
    std::lock_guard<std::mutex> g(gRegistryMu);
    auto it = gConns.find(h);
    if (it == gConns.end()) return r;
    r.C = it->second;
  }
  r.L = std::unique_lock<std::mutex>(r.C->Mu);
  return r;
}

std::string FieldText(const char *p, size_t n) {
  if (!p) return {};
  size_t len = 0;
  while (len < n && p[len] != '\0') ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  return std::string(p, len);
}

std::string ProgramName() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, MQ_APPL_NAME_LENGTH);
}

std::string OwnUser() {
  struct passwd pw{};
  struct passwd *res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res) return res->pw_name;
  return std::to_string(geteuid());
}

std::span<const unsigned char> Bytes(const std::string &s) {
  return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// ---- Starting the server ----

bool IsFile(const std::string &p) { return access(p.c_str(), X_OK) == 0; }

// The pelkqm program: next to this library (build tree), two levels up in
// bin (installed as <prefix>/lib/pelk), next to the running program, or on
// the PATH.
std::string ServerProgram() {
  Dl_info info{};
  std::vector<std::string> dirs;
  if (dladdr(reinterpret_cast<void *>(&ServerProgram), &info) && info.dli_fname) {
    std::string lib = info.dli_fname;
    size_t slash = lib.rfind('/');
    if (slash != std::string::npos) {
      std::string dir = lib.substr(0, slash);
      dirs.push_back(dir);
      dirs.push_back(dir + "/../../bin");
    }
  }
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, static_cast<size_t>(n));
    dirs.push_back(exe.substr(0, exe.rfind('/')));
  }
  for (const std::string &d : dirs) {
    if (IsFile(d + "/pelkqm")) return d + "/pelkqm";
  }
  return "pelkqm";
}

// Runs `pelkqm start NAME --autostart` and waits for it: it returns once
// the server listens, or has failed.
bool StartServer(const std::string &qm) {
  std::string prog = ServerProgram();
  std::vector<std::string> args = {prog, "start", qm, "--autostart"};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = -1;
  int rc = prog.find('/') == std::string::npos ? posix_spawnp(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ)
                                                : posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool AutostartEnabled() {
  const char *v = std::getenv("PELK_QMGR_AUTOSTART");
  return !(v && std::strcmp(v, "0") == 0);
}

// A socket to the queue manager's server, starting it when allowed.
int OpenSocket(const std::string &qm, MQLONG &reason) {
  std::string dir = QmgrDir(qm);
  int fd = server::ConnectSocket(dir);
  if (fd >= 0) return fd;
  if (errno == EACCES) {
    // The socket is the owner's (and its group's): nobody else even reaches it.
    reason = MQRC_NOT_AUTHORIZED;
    return -1;
  }
  if (!AutostartEnabled()) {
    reason = MQRC_Q_MGR_NOT_AVAILABLE;
    return -1;
  }
  if (!StartServer(qm)) {
    reason = QmgrExists(qm) ? MQRC_Q_MGR_NOT_AVAILABLE : MQRC_Q_MGR_NAME_ERROR;
    return -1;
  }
  for (int i = 0; i < kConnectAttempts; ++i) {
    if ((fd = server::ConnectSocket(dir)) >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
  }
  reason = MQRC_Q_MGR_NOT_AVAILABLE;
  return -1;
}

// ---- Flows ----

// Sends a call and receives its reply (answering heartbeats meanwhile). A
// failure breaks the connection.
bool Exchange(Conn &c, uint8_t type, std::string &head, std::span<const unsigned char> data, SegHeader &rh,
              std::string &reply) {
  if (c.Broken) return false;
  // ReplyLength of a request: the flow's own length.
  size_t total = (c.Ch.Multiplexed ? kTshmLength : kTshLength) + head.size() + data.size();
  Store32(reinterpret_cast<unsigned char *>(head.data()), static_cast<uint32_t>(total), kBigEndian);
  if (c.Ch.Send(type, kFirst | kLast, head, data) != IoResult::Ok) return !(c.Broken = true);
  for (;;) {
    if (c.Ch.Recv(rh, reply, kReplyLimit) != IoResult::Ok) return !(c.Broken = true);
    if (rh.Type == kHeartbeat) {
      if ((rh.Flags1 & kConfirmRequest) && c.Ch.Send(kHeartbeat, 0, "") != IoResult::Ok) return !(c.Broken = true);
      continue;
    }
    if (rh.Type != (type | kReplyBit)) return !(c.Broken = true);
    return true;
  }
}

// The same for MQGET, whose reply data goes straight into the caller's buffer.
bool ExchangeInto(Conn &c, uint8_t type, std::string &head, size_t replyHead, std::span<unsigned char> data,
                  SegHeader &rh, std::string &reply, size_t &dataGot) {
  if (c.Broken) return false;
  size_t total = (c.Ch.Multiplexed ? kTshmLength : kTshLength) + head.size();
  Store32(reinterpret_cast<unsigned char *>(head.data()), static_cast<uint32_t>(total), kBigEndian);
  if (c.Ch.Send(type, kFirst | kLast, head) != IoResult::Ok) return !(c.Broken = true);
  for (;;) {
    if (c.Ch.RecvInto(rh, reply, replyHead, data, dataGot, kReplyLimit) != IoResult::Ok) return !(c.Broken = true);
    if (rh.Type == kHeartbeat) {
      if ((rh.Flags1 & kConfirmRequest) && c.Ch.Send(kHeartbeat, 0, "") != IoResult::Ok) return !(c.Broken = true);
      continue;
    }
    if (rh.Type != (type | kReplyBit)) return !(c.Broken = true);
    return true;
  }
}

Writer RequestHead(MQLONG hobj) {
  Writer w;
  PutApi(w, ApiHeader{0, 0, 0, hobj});
  return w;
}

void Broken(PMQLONG cc, PMQLONG rc) { SetResult(cc, rc, MQCC_FAILED, MQRC_CONNECTION_BROKEN); }

// ---- Structures with records ----

size_t PmrSize(MQLONG fields) {
  size_t n = 0;
  if (fields & MQPMRF_MSG_ID) n += 24;
  if (fields & MQPMRF_CORREL_ID) n += 24;
  if (fields & MQPMRF_GROUP_ID) n += 24;
  if (fields & MQPMRF_FEEDBACK) n += 4;
  if (fields & MQPMRF_ACCOUNTING_TOKEN) n += 32;
  return n;
}

// The caller's MQOD on its way out and back.
struct OdOut {
  MQOD *Caller = nullptr;
  MQOD Zero{};             // sent in place of a null MQOD, which the server refuses
  int Version = 1;
  MQOR *Ors = nullptr;
  MQRR *Rrs = nullptr;
  MQLONG N = 0;
};

// Checks the records of a distribution list as the queue manager would,
// where only the caller's memory can tell.
MQLONG PrepareOd(void *odv, OdOut &o) {
  o.Caller = static_cast<MQOD *>(odv);
  const MQOD *od = o.Caller ? o.Caller : &o.Zero;
  o.Version = WireVersion(kOdLayout, od, MQOD_STRUC_ID);
  if (o.Caller && o.Version >= 2 && od->RecsPresent > 0) {
    auto *base = reinterpret_cast<char *>(o.Caller);
    if ((od->ObjectRecPtr != nullptr) == (od->ObjectRecOffset != 0)) return MQRC_OBJECT_RECORDS_ERROR;
    if (od->ResponseRecPtr != nullptr && od->ResponseRecOffset != 0) return MQRC_RESPONSE_RECORDS_ERROR;
    o.N = od->RecsPresent;
    o.Ors = od->ObjectRecPtr ? static_cast<MQOR *>(od->ObjectRecPtr)
                             : reinterpret_cast<MQOR *>(base + od->ObjectRecOffset);
    o.Rrs = od->ResponseRecPtr ? static_cast<MQRR *>(od->ResponseRecPtr)
            : od->ResponseRecOffset ? reinterpret_cast<MQRR *>(base + od->ResponseRecOffset)
                                    : nullptr;
  }
  return MQRC_NONE;
}

void WriteOd(Writer &w, OdOut &o) {
  size_t start = w.Size();
  MQOD od = o.Caller ? *o.Caller : o.Zero;
  if (o.N > 0) {
    size_t size = WireSize(kOdLayout, o.Version);
    od.ObjectRecOffset = static_cast<MQLONG>(size);
    od.ResponseRecOffset = o.Rrs ? static_cast<MQLONG>(size + 96 * static_cast<size_t>(o.N)) : 0;
  }
  // The string fields of version 4 travel empty: their pointers and offsets
  // mean nothing on the far side.
  if (o.Version >= 4) od.ObjectString = od.SelectionString = od.ResObjectString = MQCHARV{};
  PutStruct(w, kOdLayout, &od, o.Version);
  for (MQLONG i = 0; i < o.N; ++i) {
    w.Bytes(o.Ors[i].ObjectName, 48);
    w.Bytes(o.Ors[i].ObjectQMgrName, 48);
  }
  for (MQLONG i = 0; o.Rrs && i < o.N; ++i) {
    w.Long(o.Rrs[i].CompCode);
    w.Long(o.Rrs[i].Reason);
  }
  (void)start;
}

// Copies the reply's MQOD into the caller's, keeping what the caller's
// memory alone holds (pointers, record offsets, strings).
bool ReadOd(Reader &r, OdOut &o) {
  MQOD out = o.Caller ? *o.Caller : o.Zero;
  MQOD keep = out;
  if (!GetStruct(r, kOdLayout, &out, o.Version)) return false;
  if (o.N > 0) {
    r.Skip(96 * static_cast<size_t>(o.N));
    for (MQLONG i = 0; o.Rrs && i < o.N; ++i) {
      o.Rrs[i].CompCode = r.Long();
      o.Rrs[i].Reason = r.Long();
    }
  }
  if (!r.Ok() || !o.Caller) return r.Ok();
  out.ObjectRecOffset = keep.ObjectRecOffset;
  out.ResponseRecOffset = keep.ResponseRecOffset;
  out.ObjectRecPtr = keep.ObjectRecPtr;
  out.ResponseRecPtr = keep.ResponseRecPtr;
  out.ObjectString = keep.ObjectString;
  out.SelectionString = keep.SelectionString;
  out.ResObjectString = keep.ResObjectString;
  std::memcpy(o.Caller, &out, kOdLayout.MemSizes[static_cast<size_t>(o.Version - 1)]);
  return true;
}

// The caller's MQPMO on its way out and back.
struct PmoOut {
  MQPMO *Caller = nullptr;
  MQPMO Zero{};
  int Version = 1;
  unsigned char *Pmrs = nullptr;
  MQRR *Rrs = nullptr;
  MQLONG N = 0;
  size_t PmrBytes = 0;
};

void PreparePmo(void *pmov, PmoOut &p) {
  p.Caller = static_cast<MQPMO *>(pmov);
  const MQPMO *pmo = p.Caller ? p.Caller : &p.Zero;
  p.Version = WireVersion(kPmoLayout, pmo, MQPMO_STRUC_ID);
  if (p.Caller && p.Version >= 2 && pmo->RecsPresent > 0) {
    auto *base = reinterpret_cast<unsigned char *>(p.Caller);
    p.N = pmo->RecsPresent;
    p.PmrBytes = PmrSize(pmo->PutMsgRecFields);
    if (p.PmrBytes > 0) {
      p.Pmrs = pmo->PutMsgRecPtr ? static_cast<unsigned char *>(pmo->PutMsgRecPtr)
               : pmo->PutMsgRecOffset ? base + pmo->PutMsgRecOffset
                                      : nullptr;
    }
    p.Rrs = pmo->ResponseRecPtr ? static_cast<MQRR *>(pmo->ResponseRecPtr)
            : pmo->ResponseRecOffset ? reinterpret_cast<MQRR *>(base + pmo->ResponseRecOffset)
                                     : nullptr;
  }
}

void WritePmo(Writer &w, PmoOut &p) {
  MQPMO pmo = p.Caller ? *p.Caller : p.Zero;
  size_t size = WireSize(kPmoLayout, p.Version);
  size_t pmrTotal = p.Pmrs ? p.PmrBytes * static_cast<size_t>(p.N) : 0;
  if (p.N > 0) {
    pmo.PutMsgRecOffset = p.Pmrs ? static_cast<MQLONG>(size) : 0;
    pmo.ResponseRecOffset = p.Rrs ? static_cast<MQLONG>(size + pmrTotal) : 0;
  }
  PutStruct(w, kPmoLayout, &pmo, p.Version);
  if (p.Pmrs) w.Bytes(p.Pmrs, pmrTotal);
  for (MQLONG i = 0; p.Rrs && i < p.N; ++i) {
    w.Long(p.Rrs[i].CompCode);
    w.Long(p.Rrs[i].Reason);
  }
}

bool ReadPmo(Reader &r, PmoOut &p) {
  MQPMO out = p.Caller ? *p.Caller : p.Zero;
  MQPMO keep = out;
  if (!GetStruct(r, kPmoLayout, &out, p.Version)) return false;
  if (p.Pmrs) r.Bytes(p.Pmrs, p.PmrBytes * static_cast<size_t>(p.N));
  for (MQLONG i = 0; p.Rrs && i < p.N; ++i) {
    p.Rrs[i].CompCode = r.Long();
    p.Rrs[i].Reason = r.Long();
  }
  if (!r.Ok() || !p.Caller) return r.Ok();
  out.PutMsgRecOffset = keep.PutMsgRecOffset;
  out.ResponseRecOffset = keep.ResponseRecOffset;
  out.PutMsgRecPtr = keep.PutMsgRecPtr;
  out.ResponseRecPtr = keep.ResponseRecPtr;
  std::memcpy(p.Caller, &out, kPmoLayout.MemSizes[static_cast<size_t>(p.Version - 1)]);
  return true;
}

// An MQMD or MQGMO: sent at the caller's version, copied back whole.
template <typename T>
struct PlainOut {
  T *Caller = nullptr;
  T Zero{};
  int Version = 1;
  const WireLayout *L = nullptr;
  PlainOut(void *p, const WireLayout &l, const char *id) : Caller(static_cast<T *>(p)), L(&l) {
    Version = WireVersion(l, Caller ? static_cast<const void *>(Caller) : &Zero, id);
  }
  void Write(Writer &w) const { PutStruct(w, *L, Caller ? static_cast<const void *>(Caller) : &Zero, Version); }
  bool Read(Reader &r) {
    T out = Caller ? *Caller : Zero;
    if (!GetStruct(r, *L, &out, Version)) return false;
    if (Caller) std::memcpy(Caller, &out, L->MemSizes[static_cast<size_t>(Version - 1)]);
    return true;
  }
};

void Unregister(MQHCONN h) {
  std::lock_guard<std::mutex> g(gRegistryMu);
  gConns.erase(h);
}

// The handshake of a new socket: initial data, user id, credentials.
MQLONG Handshake(Conn &c, const std::string &qm, const MQCNO *cno) {
  InitialData id;
  id.ChannelName = "";
  id.QMgrName = qm;
  id.ProcessId = static_cast<int32_t>(getpid());
  id.ThreadId = 1;
  id.ProductId = kClientProductId;
  id.MQMId = "";
  if (c.Ch.Send(kInitialData, kConfirmRequest | kFirst | kLast, EncodeInitialData(id)) != IoResult::Ok) {
    return MQRC_Q_MGR_NOT_AVAILABLE;
  }
  SegHeader h;
  std::string body;
  if (c.Ch.Recv(h, body, kMaxTransmissionSize) != IoResult::Ok || h.Type != kInitialData) {
    return MQRC_Q_MGR_NOT_AVAILABLE;
  }
  Reader r(Bytes(body), h.ByteOrder);
  InitialData theirs;
  if (!DecodeInitialData(r, theirs) || (h.Flags1 & kFlagError)) return MQRC_Q_MGR_NOT_AVAILABLE;
  c.Ch.MaxSegment = std::clamp(theirs.MaxTransmissionSize, kMinTransmissionSize, kMaxTransmissionSize);
  c.Ch.Multiplexed = theirs.ConvPerSocket > 0;
  if (c.Ch.Send(kUserIdData, kFirst | kLast, EncodeUserId(OwnUser())) != IoResult::Ok) return MQRC_Q_MGR_NOT_AVAILABLE;
  // Credentials of MQCSP: the user id goes to the server, which compares it
  // with the socket's peer; the password is not sent, since on a local
  // socket the kernel has already told the server who the client is.
  if (cno && cno->Version >= MQCNO_VERSION_5) {
    const MQCSP *csp = cno->SecurityParmsPtr;
    if (!csp && cno->SecurityParmsOffset > 0) {
      csp = reinterpret_cast<const MQCSP *>(reinterpret_cast<const char *>(cno) + cno->SecurityParmsOffset);
    }
    if (csp && csp->AuthenticationType == MQCSP_AUTH_USER_ID_AND_PWD && csp->CSPUserIdLength > 0) {
      const char *user = csp->CSPUserIdPtr ? static_cast<const char *>(csp->CSPUserIdPtr)
                                           : reinterpret_cast<const char *>(csp) + csp->CSPUserIdOffset;
      ConAuth a;
      a.UserId.assign(user, strnlen(user, static_cast<size_t>(csp->CSPUserIdLength)));
      if (c.Ch.Send(kConAuthInfo, kFirst | kLast, EncodeConAuth(a)) != IoResult::Ok ||
          c.Ch.Recv(h, body, kMaxTransmissionSize) != IoResult::Ok || h.Type != kStatusData) {
        return MQRC_Q_MGR_NOT_AVAILABLE;
      }
      if (!body.empty()) return MQRC_NOT_AUTHORIZED;
    }
  }
  return MQRC_NONE;
}

// Checks the connect options as the queue manager does: they are not sent
// whole, so a malformed one must be refused here.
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
    std::string n = FieldText(cno->ApplName, sizeof cno->ApplName);
    if (!n.empty()) applName = n;
  }
  return MQRC_NONE;
}

}  // namespace

// ---- The calls ----

void Connx(PMQCHAR name, PMQCNO cno, PMQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  if (!hconn) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  *hconn = MQHC_UNUSABLE_HCONN;
  std::string applName = ProgramName();
  if (MQLONG r = CheckConnectOptions(cno, applName); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  std::string qm = FieldText(name, MQ_Q_MGR_NAME_LENGTH);
  if (!qm.empty() && qm[0] == '*') qm = FieldText(qm.c_str() + 1, qm.size() - 1);
  if (qm.empty()) qm = DefaultQmgrName();
  if (!ValidQmgrName(qm)) return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_NAME_ERROR);
  if (!QmgrExists(qm) && qm != DefaultQmgrName()) {
    // A directory this user may not enter is another user's queue manager.
    bool foreign = access(QmgrDir(qm).c_str(), X_OK) != 0 && errno == EACCES;
    return SetResult(cc, rc, MQCC_FAILED, foreign ? MQRC_NOT_AUTHORIZED : MQRC_Q_MGR_NAME_ERROR);
  }
  MQLONG reason = MQRC_NONE;
  int fd = OpenSocket(qm, reason);
  if (fd < 0) return SetResult(cc, rc, MQCC_FAILED, reason);
  auto c = std::make_shared<Conn>(fd);
  c->QmName = qm;
  if (MQLONG r = Handshake(*c, qm, cno); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  ConnBody body;
  body.QMgrName = qm;
  body.ApplName = applName;
  body.ApplType = MQAT_DEFAULT;
  body.Options = cno ? 3 : 1;
  body.XOptions = cno ? cno->Options : 0;
  if (cno && cno->Version >= MQCNO_VERSION_3) std::memcpy(body.ConnTag, cno->ConnTag, sizeof body.ConnTag);
  body.ProductId = kClientProductId;
  Writer w = RequestHead(0);
  PutConn(w, body, false);
  SegHeader rh;
  std::string reply;
  if (!Exchange(*c, kMqConn, w.Buf(), {}, rh, reply)) return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_NOT_AVAILABLE);
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  ConnBody out;
  if (!GetApi(r, api) || !GetConn(r, out)) return SetResult(cc, rc, MQCC_FAILED, MQRC_Q_MGR_NOT_AVAILABLE);
  if (api.CompCode == MQCC_FAILED) return SetResult(cc, rc, api.CompCode, api.Reason);
  if (cno && cno->Version >= MQCNO_VERSION_5) std::memcpy(cno->ConnectionId, out.ConnectionId, 24);
  MQHCONN h = gNextHconn.fetch_add(1);
  if (h <= 0) h = gNextHconn.fetch_add(1);
  {
    std::lock_guard<std::mutex> g(gRegistryMu);
    gConns.emplace(h, c);
  }
  *hconn = h;
  SetResult(cc, rc, api.CompCode, api.Reason);
}

void Disc(PMQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  if (!hconn) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  Locked c = Find(*hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  Writer w = RequestHead(0);
  SegHeader rh;
  std::string reply;
  ApiHeader api{0, MQCC_FAILED, MQRC_CONNECTION_BROKEN, 0};
  if (Exchange(*c.C, kMqDisc, w.Buf(), {}, rh, reply)) {
    Reader r(Bytes(reply), rh.ByteOrder);
    if (!GetApi(r, api)) api = {0, MQCC_FAILED, MQRC_CONNECTION_BROKEN, 0};
    // The end of the conversation; the socket closes after it.
    c->Ch.Send(kSocketAction, kFirst | kLast | kCloseChannel, EncodeSocketAction(c->Ch.ConvId, kSocketEndConv, 0, 0),
               {}, true);
  }
  c->Ch.Close();
  c->Broken = true;
  Unregister(*hconn);
  *hconn = MQHC_UNUSABLE_HCONN;
  SetResult(cc, rc, api.CompCode, api.Reason);
}

namespace {

// MQCMIT and MQBACK: the API header both ways.
void Simple(MQHCONN hconn, uint8_t type, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  Writer w = RequestHead(0);
  SegHeader rh;
  std::string reply;
  if (!Exchange(*c.C, type, w.Buf(), {}, rh, reply)) return Broken(cc, rc);
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api)) return Broken(cc, rc);
  c->UowBegun = false;  // the unit of work has ended, committed or backed out
  SetResult(cc, rc, api.CompCode, api.Reason);
}

}  // namespace

// MQBEGIN: the queue manager coordinates the unit of work alone, as IBM's
// does when no external resource manager is configured: the unit begins
// and the call warns that nothing else takes part. Puts and gets under
// syncpoint then join it as they would without MQBEGIN.
void Begin(MQHCONN hconn, PMQVOID bov, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  if (c->Broken) return SetResult(cc, rc, MQCC_FAILED, MQRC_CONNECTION_BROKEN);
  if (bov) {
    MQBO bo;
    std::memcpy(&bo, bov, sizeof bo);
    if (std::memcmp(bo.StrucId, MQBO_STRUC_ID, 4) != 0 || bo.Version != MQBO_VERSION_1) {
      return SetResult(cc, rc, MQCC_FAILED, MQRC_BO_ERROR);
    }
    if (bo.Options != MQBO_NONE) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  }
  if (c->UowBegun) return SetResult(cc, rc, MQCC_FAILED, MQRC_UOW_IN_PROGRESS);
  c->UowBegun = true;
  SetResult(cc, rc, MQCC_WARNING, MQRC_NO_EXTERNAL_PARTICIPANTS);
}

void Cmit(MQHCONN hconn, PMQLONG cc, PMQLONG rc) { Simple(hconn, kMqCmit, cc, rc); }
void Back(MQHCONN hconn, PMQLONG cc, PMQLONG rc) { Simple(hconn, kMqBack, cc, rc); }

void Open(MQHCONN hconn, PMQVOID odv, MQLONG options, PMQHOBJ hobj, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  OdOut od;
  MQLONG pre = PrepareOd(odv, od);
  if (!hobj && odv) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  if (pre != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, pre);
  Writer w = RequestHead(0);
  WriteOd(w, od);
  w.Long(options);
  SegHeader rh;
  std::string reply;
  if (!Exchange(*c.C, kMqOpen, w.Buf(), {}, rh, reply)) return Broken(cc, rc);
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api) || !ReadOd(r, od)) return Broken(cc, rc);
  if (hobj && api.CompCode != MQCC_FAILED) *hobj = api.Hobj;
  else if (hobj) *hobj = MQHO_UNUSABLE_HOBJ;
  SetResult(cc, rc, api.CompCode, api.Reason);
}

void Close(MQHCONN hconn, PMQHOBJ hobj, MQLONG options, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  if (!hobj) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  Writer w = RequestHead(*hobj);
  w.Long(options);
  SegHeader rh;
  std::string reply;
  if (!Exchange(*c.C, kMqClose, w.Buf(), {}, rh, reply)) return Broken(cc, rc);
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api)) return Broken(cc, rc);
  if (api.CompCode != MQCC_FAILED) *hobj = api.Hobj;
  SetResult(cc, rc, api.CompCode, api.Reason);
}

void Put(MQHCONN hconn, MQHOBJ hobj, PMQVOID mdv, PMQVOID pmov, MQLONG len, PMQVOID buf, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  if (len > 0 && !buf) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  PlainOut<MQMD> md(mdv, kMdLayout, MQMD_STRUC_ID);
  PmoOut pmo;
  PreparePmo(pmov, pmo);
  Writer w = RequestHead(hobj);
  md.Write(w);
  WritePmo(w, pmo);
  w.Long(len);
  std::span<const unsigned char> data;
  if (len > 0) data = {static_cast<const unsigned char *>(buf), static_cast<size_t>(len)};
  SegHeader rh;
  std::string reply;
  if (!Exchange(*c.C, kMqPut, w.Buf(), data, rh, reply)) return Broken(cc, rc);
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api) || !md.Read(r) || !ReadPmo(r, pmo)) return Broken(cc, rc);
  SetResult(cc, rc, api.CompCode, api.Reason);
}

void Put1(MQHCONN hconn, PMQVOID odv, PMQVOID mdv, PMQVOID pmov, MQLONG len, PMQVOID buf, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  if (len > 0 && !buf) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  OdOut od;
  if (MQLONG pre = PrepareOd(odv, od); pre != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, pre);
  PlainOut<MQMD> md(mdv, kMdLayout, MQMD_STRUC_ID);
  PmoOut pmo;
  PreparePmo(pmov, pmo);
  Writer w = RequestHead(0);
  WriteOd(w, od);
  md.Write(w);
  WritePmo(w, pmo);
  w.Long(len);
  std::span<const unsigned char> data;
  if (len > 0) data = {static_cast<const unsigned char *>(buf), static_cast<size_t>(len)};
  SegHeader rh;
  std::string reply;
  if (!Exchange(*c.C, kMqPut1, w.Buf(), data, rh, reply)) return Broken(cc, rc);
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api) || !ReadOd(r, od) || !md.Read(r) || !ReadPmo(r, pmo)) return Broken(cc, rc);
  SetResult(cc, rc, api.CompCode, api.Reason);
}

void Get(MQHCONN hconn, MQHOBJ hobj, PMQVOID mdv, PMQVOID gmov, MQLONG len, PMQVOID buf, PMQLONG dataLen, PMQLONG cc,
         PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  if (len > 0 && !buf) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  if (!dataLen) return SetResult(cc, rc, MQCC_FAILED, MQRC_DATA_LENGTH_ERROR);
  PlainOut<MQMD> md(mdv, kMdLayout, MQMD_STRUC_ID);
  PlainOut<MQGMO> gmo(gmov, kGmoLayout, MQGMO_STRUC_ID);
  Writer w = RequestHead(hobj);
  md.Write(w);
  gmo.Write(w);
  w.Long(len);
  size_t replyHead = kApiLength + WireSize(kMdLayout, md.Version) + WireSize(kGmoLayout, gmo.Version) + 4;
  std::span<unsigned char> data;
  if (len > 0) data = {static_cast<unsigned char *>(buf), static_cast<size_t>(len)};
  SegHeader rh;
  std::string reply;
  size_t got = 0;
  if (!ExchangeInto(*c.C, kMqGet, w.Buf(), replyHead, data, rh, reply, got)) return Broken(cc, rc);
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api) || !md.Read(r) || !gmo.Read(r)) return Broken(cc, rc);
  MQLONG dl = r.Long();
  if (!r.Ok()) return Broken(cc, rc);
  *dataLen = dl;
  SetResult(cc, rc, api.CompCode, api.Reason);
}

namespace {

MQLONG CheckArrays(MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen, PMQCHAR chars) {
  if (count < 0 || count > 256) return MQRC_SELECTOR_COUNT_ERROR;
  if (count > 0 && !sel) return MQRC_SELECTOR_ERROR;
  if (intCount < 0) return MQRC_INT_ATTR_COUNT_ERROR;
  if (intCount > 0 && !ints) return MQRC_INT_ATTRS_ARRAY_ERROR;
  if (charLen < 0) return MQRC_CHAR_ATTR_LENGTH_ERROR;
  if (charLen > 0 && !chars) return MQRC_CHAR_ATTRS_ERROR;
  return MQRC_NONE;
}

}  // namespace

void Inq(MQHCONN hconn, MQHOBJ hobj, MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen,
         PMQCHAR chars, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  if (MQLONG r = CheckArrays(count, sel, intCount, ints, charLen, chars); r != MQRC_NONE) {
    return SetResult(cc, rc, MQCC_FAILED, r);
  }
  Writer w = RequestHead(hobj);
  w.Long(count);
  w.Long(intCount);
  w.Long(charLen);
  for (MQLONG i = 0; i < count; ++i) w.Long(sel[i]);
  SegHeader rh;
  std::string reply;
  if (!Exchange(*c.C, kMqInq, w.Buf(), {}, rh, reply)) return Broken(cc, rc);
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api)) return Broken(cc, rc);
  MQLONG n = r.Long(), ni = r.Long(), nc = r.Long();
  if (!r.Ok() || n != count || ni < 0 || nc < 0 || ni > intCount || nc > charLen) return Broken(cc, rc);
  r.Skip(4 * static_cast<size_t>(n));
  for (MQLONG i = 0; i < ni; ++i) ints[i] = r.Long();
  if (nc > 0) r.Bytes(chars, static_cast<size_t>(nc));
  if (!r.Ok()) return Broken(cc, rc);
  SetResult(cc, rc, api.CompCode, api.Reason);
}

void Set(MQHCONN hconn, MQHOBJ hobj, MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen,
         PMQCHAR chars, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  if (MQLONG r = CheckArrays(count, sel, intCount, ints, charLen, chars); r != MQRC_NONE) {
    return SetResult(cc, rc, MQCC_FAILED, r);
  }
  // No selector takes more than one integer or more characters than a
  // name, so what lies beyond those is not sent.
  MQLONG ni = std::min(intCount, count), nc = std::min<MQLONG>(charLen, 256 * 1024);
  Writer w = RequestHead(hobj);
  w.Long(count);
  w.Long(ni);
  w.Long(nc);
  for (MQLONG i = 0; i < count; ++i) w.Long(sel[i]);
  for (MQLONG i = 0; i < ni; ++i) w.Long(ints[i]);
  if (nc > 0) w.Bytes(chars, static_cast<size_t>(nc));
  SegHeader rh;
  std::string reply;
  if (!Exchange(*c.C, kMqSet, w.Buf(), {}, rh, reply)) return Broken(cc, rc);
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api)) return Broken(cc, rc);
  SetResult(cc, rc, api.CompCode, api.Reason);
}

}  // namespace pelkqm::client
