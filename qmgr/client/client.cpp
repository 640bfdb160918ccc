// The MQI over the wire: connections to the queue manager's server, the
// calls as flows, the replies copied back into the caller's structures, and
// reconnection when the server goes and the connection asked for it.
#include "client/client.h"

#include "client/client_channel.h"
#include "client/conn.h"
#include "client/message_handles.h"
#include "client/tcp.h"
#include "core/store.h"
#include "server/paths.h"
#include "wire/channel.h"
#include "wire/wire.h"
#include "wire/subscribe.h"
#include "core/subscriptions.h"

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
constexpr int kFirstReconnectDelayMs = 100;            // then doubled up to the next
constexpr int kMaxReconnectDelayMs = 2000;
constexpr double kDefaultReconnectTimeout = 1800;      // seconds, as IBM's clients
constexpr int kMaxAsyncPending = 64;                   // replies of asynchronous puts left unread
constexpr int kNegotiationRounds = 3;                  // ID exchanges before the client gives up

void SetResult(PMQLONG cc, PMQLONG rc, MQLONG c, MQLONG r) {
  if (cc) *cc = c;
  if (rc) *rc = r;
}

std::mutex gRegistryMu;
std::unordered_map<MQHCONN, std::shared_ptr<Conn>> gConns;
std::atomic<MQHCONN> gNextHconn{1};

// A connection found for a call, with its wire held.
struct Locked {
  std::shared_ptr<Conn> C;
  std::unique_lock<std::mutex> L;
  MQLONG Refused = MQRC_HCONN_ERROR;  // why C is null
  explicit operator bool() const { return C != nullptr; }
  Conn *operator->() const { return C.get(); }
};

// The connection of a handle for a call: refused while its consumers run
// on another thread (MQRC_HCONN_ASYNC_ACTIVE), else locked for the call.
Locked Find(MQHCONN h, bool checkAsync = true) {
  Locked r;
  std::shared_ptr<Conn> c;
  {
    std::lock_guard<std::mutex> g(gRegistryMu);
    auto it = gConns.find(h);
    if (it == gConns.end()) return r;
    c = it->second;
  }
  if (checkAsync) {
    if (MQLONG busy = AsyncActive(*c); busy != MQRC_NONE) {
      r.Refused = busy;
      return r;
    }
  }
  r.L = std::unique_lock<std::mutex>(c->Mu);
  r.C = std::move(c);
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

Writer RequestHead(MQLONG hobj) {
  Writer w;
  PutApi(w, ApiHeader{0, 0, 0, hobj});
  return w;
}

// Reads one reply of an earlier asynchronous put and counts its result.
bool ReadAsyncReply(Conn &c) {
  SegHeader rh;
  std::string reply;
  for (;;) {
    if (c.Ch->Recv(rh, reply, kReplyLimit) != IoResult::Ok) return false;
    if (rh.Type == kNotification) {
      TakeNotification(c, rh, reply);
      continue;
    }
    if (rh.Type == kAsyncMessage) {
      if (!SetAsideAsync(c, rh, reply)) return false;
      continue;
    }
    if (rh.Type != kHeartbeat) break;
    if ((rh.Flags1 & kConfirmRequest) && c.Ch->Send(kHeartbeat, kFirst | kLast, "") != IoResult::Ok) return false;
  }
  if (rh.Type != (kMqPut | kReplyBit)) return false;
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api)) return false;
  MQMD md{};
  int mdv = std::clamp<int>(r.Left() >= 8 ? static_cast<int32_t>(Load32(r.Here() + 4, r.Order())) : 1, 1,
                            kMdLayout.MaxVersion());
  (void)GetStruct(r, kMdLayout, &md, mdv);
  MQPMO pmo{};
  int pmov = std::clamp<int>(r.Left() >= 8 ? static_cast<int32_t>(Load32(r.Here() + 4, r.Order())) : 1, 1,
                             kPmoLayout.MaxVersion());
  bool names = GetStruct(r, kPmoLayout, &pmo, pmov);
  --c.AsyncPending;
  std::lock_guard<std::mutex> g(c.StateMu);
  MQLONG &count = api.CompCode == MQCC_OK ? c.AsyncSuccess : api.CompCode == MQCC_WARNING ? c.AsyncWarning : c.AsyncFailure;
  ++count;
  // The first problem since the last MQSTAT is the one reported.
  if (api.CompCode != MQCC_OK && c.AsyncCompCode == MQCC_OK) {
    c.AsyncCompCode = api.CompCode;
    c.AsyncReason = api.Reason;
    c.AsyncObject = names ? FieldText(pmo.ResolvedQName, sizeof pmo.ResolvedQName) : "";
    c.AsyncQMgr = names ? FieldText(pmo.ResolvedQMgrName, sizeof pmo.ResolvedQMgrName) : "";
  }
  return true;
}


// Puts whose replies were not read when the connection went count as
// failed: nobody can say whether they were done.
void LoseAsync(Conn &c) {
  if (c.AsyncPending == 0) return;
  std::lock_guard<std::mutex> g(c.StateMu);
  c.AsyncFailure += c.AsyncPending;
  if (c.AsyncCompCode == MQCC_OK) {
    c.AsyncCompCode = MQCC_FAILED;
    c.AsyncReason = MQRC_CONNECTION_BROKEN;
  }
  c.AsyncPending = 0;
}

void StampLength(Conn &c, std::string &head, size_t dataBytes) {
  // ReplyLength of a request: the flow's own length.
  size_t total = (c.Ch->Multiplexed ? kTshmLength : kTshLength) + head.size() + dataBytes;
  Store32(reinterpret_cast<unsigned char *>(head.data()), static_cast<uint32_t>(total), kBigEndian);
}

// Waits for the next segment of a reply. A server silent for a heartbeat
// interval is asked for a heartbeat, unless it holds a waiting get (a
// request would end the wait, and the server beats by itself meanwhile);
// silence for a second interval is a lost connection, so a server that
// vanished without closing the socket is noticed in bounded time.
bool AwaitTraffic(Conn &c, bool serverWaits) {
  if (c.HeartbeatSeconds <= 0) return true;
  int ms = c.HeartbeatSeconds * 1000;
  for (int round = 0; round < 2; ++round) {
    if (c.Ch->WaitReadable(ms)) return true;
    if (round == 0 && !serverWaits && c.Ch->Send(kHeartbeat, kConfirmRequest | kFirst | kLast, "") != IoResult::Ok) {
      return false;
    }
  }
  return false;
}

// Receives the reply of type, answering heartbeats on the way.
template <typename RecvFn>
Exch AwaitReply(Conn &c, uint8_t type, SegHeader &rh, const std::string &reply, bool serverWaits, RecvFn recv) {
  for (;;) {
    if (!AwaitTraffic(c, serverWaits) || recv() != IoResult::Ok) return Exch::Lost;
    if (rh.Type == kNotification) {  // sent by the server unasked, between replies
      TakeNotification(c, rh, reply);
      continue;
    }
    if (rh.Type == kAsyncMessage) {  // a consumer's message, read on the way to the reply
      std::string body = reply;
      if (!SetAsideAsync(c, rh, body)) return Exch::Lost;
      continue;
    }
    if (rh.Type == kHeartbeat) {
      if ((rh.Flags1 & kConfirmRequest) && c.Ch->Send(kHeartbeat, kFirst | kLast, "") != IoResult::Ok) {
        return Exch::Lost;
      }
      continue;
    }
    return rh.Type == (type | kReplyBit) ? Exch::Ok : Exch::Lost;
  }
}

}  // namespace

bool DrainAsync(Conn &c) {
  while (c.AsyncPending > 0) {
    if (!c.Ch || !ReadAsyncReply(c)) return false;
  }
  return true;
}

Exch Exchange(Conn &c, uint8_t type, std::string &head, std::span<const unsigned char> data, SegHeader &rh,
              std::string &reply) {
  if (!c.Ch || !DrainAsync(c)) return Exch::Lost;
  StampLength(c, head, data.size());
  if (c.Ch->Send(type, kFirst | kLast, head, data) != IoResult::Ok) return Exch::Lost;
  return AwaitReply(c, type, rh, reply, false, [&] { return c.Ch->Recv(rh, reply, kReplyLimit); });
}

Exch ExchangeInto(Conn &c, uint8_t type, std::string &head, size_t replyHead, std::span<unsigned char> data,
                  SegHeader &rh, std::string &reply, size_t &dataGot, bool waits, bool serverWaits) {
  if (!c.Ch || !DrainAsync(c)) return Exch::Lost;
  StampLength(c, head, 0);
  if (c.Ch->Send(type, kFirst | kLast, head) != IoResult::Ok) return Exch::Lost;
  if (waits) {
    // From here MQCTL on another thread may end this wait: it sends a
    // heartbeat, which the server takes as the end of the wait. If it
    // changed the state before we got here, it could not know; we send it.
    std::lock_guard<std::mutex> g(c.StateMu);
    c.InWait = true;
    if (c.State != Dispatch::Started || c.Quit) c.Ch->Send(kHeartbeat, kConfirmRequest | kFirst | kLast, "");
  }
  Exch e = AwaitReply(c, type, rh, reply, serverWaits || waits,
                      [&] {
                        // A consumer's message may come first; it must not land in the caller's buffer.
                        IoResult ahead = TakeAsyncAhead(c);
                        return ahead != IoResult::Ok ? ahead
                                                     : c.Ch->RecvInto(rh, reply, replyHead, data, dataGot, kReplyLimit);
                      });
  if (waits) {
    std::lock_guard<std::mutex> g(c.StateMu);
    c.InWait = false;
  }
  return e;
}

MQHOBJ ServerHobj(const Conn &c, MQHOBJ hobj) {
  auto it = c.Opens.find(hobj);
  return it == c.Opens.end() ? hobj : it->second.ServerHobj;
}

MQLONG LinkReason(Conn &c) {
  std::lock_guard<std::mutex> g(c.StateMu);
  switch (c.Link) {
    case LinkState::Up: return MQRC_NONE;
    case LinkState::Failed: return MQRC_RECONNECT_FAILED;
    case LinkState::Broken:
    case LinkState::Reconnecting: return MQRC_CONNECTION_BROKEN;
  }
  return MQRC_CONNECTION_BROKEN;
}

namespace {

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
  // mean nothing on the far side. A topic's ObjectString is sent after the
  // records, at the offset its VSOffset gives.
  // The SelectionString follows it the same way.
  std::string objectString, selection;
  if (o.Version >= 4) {
    const void *base = o.Caller ? static_cast<const void *>(o.Caller) : &o.Zero;
    objectString = CharvText(od.ObjectString, base);
    selection = CharvText(od.SelectionString, base);
    od.ObjectString = od.SelectionString = od.ResObjectString = MQCHARV{};
    size_t at = WireSize(kOdLayout, o.Version) + 96 * static_cast<size_t>(o.N) +
                (o.Rrs ? 8 * static_cast<size_t>(o.N) : 0);
    if (!objectString.empty()) {
      od.ObjectString.VSOffset = static_cast<MQLONG>(at);
      od.ObjectString.VSLength = od.ObjectString.VSBufSize = static_cast<MQLONG>(objectString.size());
    }
    if (!selection.empty()) {
      od.SelectionString.VSOffset = static_cast<MQLONG>(at + objectString.size());
      od.SelectionString.VSLength = od.SelectionString.VSBufSize = static_cast<MQLONG>(selection.size());
    }
  }
  PutStruct(w, kOdLayout, &od, o.Version);
  for (MQLONG i = 0; i < o.N; ++i) {
    w.Bytes(o.Ors[i].ObjectName, 48);
    w.Bytes(o.Ors[i].ObjectQMgrName, 48);
  }
  for (MQLONG i = 0; o.Rrs && i < o.N; ++i) {
    w.Long(o.Rrs[i].CompCode);
    w.Long(o.Rrs[i].Reason);
  }
  w.Bytes(objectString.data(), objectString.size());
  w.Bytes(selection.data(), selection.size());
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

// The user id of the connect's MQCSP, empty when none is given.
std::string CspUser(const MQCNO *cno) {
  if (!cno || cno->Version < MQCNO_VERSION_5) return {};
  const MQCSP *csp = cno->SecurityParmsPtr;
  if (!csp && cno->SecurityParmsOffset > 0) {
    csp = reinterpret_cast<const MQCSP *>(reinterpret_cast<const char *>(cno) + cno->SecurityParmsOffset);
  }
  if (!csp || csp->AuthenticationType != MQCSP_AUTH_USER_ID_AND_PWD || csp->CSPUserIdLength <= 0) return {};
  const char *user = csp->CSPUserIdPtr ? static_cast<const char *>(csp->CSPUserIdPtr)
                                       : reinterpret_cast<const char *>(csp) + csp->CSPUserIdOffset;
  return std::string(user, strnlen(user, static_cast<size_t>(csp->CSPUserIdLength)));
}

}  // namespace

namespace {

// Status codes a server refuses a channel or a connection with, and what
// the client's caller gets for each; first match wins, anything else is a
// queue manager that is not available.
struct StatusRow {
  uint32_t Code;
  MQLONG Reason;
};
constexpr StatusRow kStatusReasons[] = {
    {1, MQRC_UNKNOWN_CHANNEL_NAME},         // NO_CHANNEL: no such SVRCONN channel
    {2, MQRC_CHANNEL_CONFIG_ERROR},         // CHANNEL_WRONG_TYPE
    {kStatusQmUnavailable, MQRC_Q_MGR_NOT_AVAILABLE},
    {kStatusQmTerminating, MQRC_Q_MGR_NOT_AVAILABLE},
    {kStatusSecurityFailure, MQRC_NOT_AUTHORIZED},
    {22, MQRC_CHANNEL_NOT_AVAILABLE},       // CHANNEL_UNAVAILABLE: stopped, or at its instance limit
    {24, MQRC_SSL_INITIALIZATION_ERROR},    // CIPHER_SPEC
    {26, MQRC_SSL_INITIALIZATION_ERROR},    // SSL_CLIENT_CERTIFICATE
};

// The reason of a STATUS_DATA body (code at offset 4, after its length).
MQLONG ReasonOfStatus(const SegHeader &h, const std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  int32_t length = r.Long();
  int32_t code = r.Long();
  if (!r.Ok() || length < 8) return MQRC_Q_MGR_NOT_AVAILABLE;
  return StatusReason(static_cast<uint32_t>(code));
}

// Receives a control flow of the handshake; a status in its place is the
// server's refusal, whose reason goes to refused.
IoResult RecvControl(Channel &ch, SegHeader &h, std::string &body, MQLONG &refused) {
  IoResult r = ch.Recv(h, body, kMaxTransmissionSize);
  refused = r == IoResult::Ok && h.Type == kStatusData && !body.empty() ? ReasonOfStatus(h, body) : MQRC_NONE;
  return r;
}

}  // namespace

MQLONG StatusReason(uint32_t code) {
  for (const StatusRow &row : kStatusReasons) {
    if (row.Code == code) return row.Reason;
  }
  return MQRC_Q_MGR_NOT_AVAILABLE;
}

MQLONG Handshake(Channel &ch, const std::string &qm, const std::string &authUser) {
  HandshakeRequest req;
  req.QmName = qm;
  req.AuthUser = authUser;
  HandshakeResult out;
  return Handshake(ch, req, out);
}

MQLONG Handshake(Channel &ch, const HandshakeRequest &req, HandshakeResult &out) {
  InitialData id;
  id.ChannelName = req.Channel ? req.Channel->ChannelName : "";
  id.QMgrName = req.QmName;
  id.ProcessId = static_cast<int32_t>(getpid());
  id.ThreadId = 1;
  id.ProductId = kClientProductId;
  id.MQMId = "";
  if (req.Channel) {
    id.MaxMsgSize = req.Channel->MaxMsgLength;
    id.HeartbeatInterval = static_cast<uint32_t>(std::max(req.Channel->HeartbeatInterval, 0));
    id.ConvPerSocket = std::max(req.Channel->SharingConversations, 0);
  }
  if (const char *hb = std::getenv("PELK_QMGR_HBINT"); hb && *hb) id.HeartbeatInterval = static_cast<uint32_t>(std::atoi(hb));
  // The server answers with ERROR when it wants other values: its answer
  // carries what it accepts (refused capabilities in the ECapFlags, lowered
  // sizes and levels), and the client proposes those, as IBM's do.
  InitialData theirs;
  for (int round = 0;; ++round) {
    if (round == kNegotiationRounds) return MQRC_Q_MGR_NOT_AVAILABLE;
    if (ch.Send(kInitialData, kConfirmRequest | kFirst | kLast, EncodeInitialData(id)) != IoResult::Ok) {
      return MQRC_Q_MGR_NOT_AVAILABLE;
    }
    SegHeader h;
    std::string body;
    MQLONG refused = MQRC_NONE;
    if (RecvControl(ch, h, body, refused) != IoResult::Ok) return MQRC_Q_MGR_NOT_AVAILABLE;
    if (refused != MQRC_NONE) return refused;
    if (h.Type != kInitialData) return MQRC_Q_MGR_NOT_AVAILABLE;
    Reader r(Bytes(body), h.ByteOrder);
    theirs = InitialData{};
    if (!DecodeInitialData(r, theirs)) return MQRC_Q_MGR_NOT_AVAILABLE;
    // From the second ID on, the conversation's headers are used.
    ch.Multiplexed = theirs.ConvPerSocket > 0;
    if (!(h.Flags1 & kFlagError)) break;
    if (theirs.IniErrFlags1 != 0 && theirs.MaxTransmissionSize < kMinTransmissionSize) return MQRC_Q_MGR_NOT_AVAILABLE;
    id.FapLevel = std::min(id.FapLevel, theirs.FapLevel);
    id.CapFlags1 &= static_cast<uint8_t>(~theirs.ECapFlags1);
    id.CapFlags2 &= static_cast<uint8_t>(~theirs.ECapFlags2);
    id.CapFlags3 &= static_cast<uint8_t>(~theirs.ECapFlags3);
    id.MaxTransmissionSize = std::min(id.MaxTransmissionSize, theirs.MaxTransmissionSize);
    id.MaxMsgSize = std::min(id.MaxMsgSize, theirs.MaxMsgSize);
    id.HeartbeatInterval = theirs.HeartbeatInterval;
    id.ConvPerSocket = std::min(id.ConvPerSocket, theirs.ConvPerSocket);
  }
  ch.MaxSegment = std::clamp(theirs.MaxTransmissionSize, kMinTransmissionSize, kMaxTransmissionSize);
  out.ServerQmName = theirs.QMgrName;
  out.HeartbeatInterval = theirs.HeartbeatInterval;
  out.MaxMsgSize = std::min(id.MaxMsgSize, theirs.MaxMsgSize);
  // A plain name asked over a channel is the queue manager's name, or the
  // listener is another queue manager's.
  if (req.Channel && !req.QmName.empty() && theirs.QMgrName != req.QmName) return MQRC_Q_MGR_NOT_AVAILABLE;
  if (ch.Send(kUserIdData, kFirst | kLast, EncodeUserId(OwnUser())) != IoResult::Ok) return MQRC_Q_MGR_NOT_AVAILABLE;
  // Credentials of MQCSP. On the local socket only the user id goes, which
  // the server compares with the socket's peer: the kernel has already
  // told it who the client is. Over a channel the password goes too, for
  // the server's connection authentication.
  if (!req.AuthUser.empty()) {
    SegHeader h;
    std::string body;
    ConAuth a;
    a.UserId = req.AuthUser;
    if (req.Channel) a.Password = req.AuthPassword;
    MQLONG refused = MQRC_NONE;
    if (ch.Send(kConAuthInfo, kFirst | kLast, EncodeConAuth(a)) != IoResult::Ok ||
        RecvControl(ch, h, body, refused) != IoResult::Ok || h.Type != kStatusData) {
      return MQRC_Q_MGR_NOT_AVAILABLE;
    }
    if (!body.empty()) return refused == MQRC_Q_MGR_NOT_AVAILABLE ? MQRC_NOT_AUTHORIZED : refused;
  }
  return MQRC_NONE;
}

namespace {

// Sends the connection's MQCONN flow on its current channel; the reply's
// API header and body.
MQLONG ConnectFlow(Conn &c, ApiHeader &api, ConnBody &out) {
  Writer w = RequestHead(0);
  PutConn(w, c.Body, false);
  SegHeader rh;
  std::string reply;
  if (Exchange(c, kMqConn, w.Buf(), {}, rh, reply) != Exch::Ok) return MQRC_Q_MGR_NOT_AVAILABLE;
  Reader r(Bytes(reply), rh.ByteOrder);
  if (!GetApi(r, api) || !GetConn(r, out)) return MQRC_Q_MGR_NOT_AVAILABLE;
  return MQRC_NONE;
}

// Reasons after which the next address or channel is not tried: the
// application's own request is at fault, wherever it goes.
bool EndsTheList(MQLONG r) { return r == MQRC_PASSWORD_PROTECTION_ERROR || r == MQRC_SSL_INITIALIZATION_ERROR; }

// One address of a client channel: the socket, the handshake and MQCONN.
// MQRC_NONE with c.Ch set and the connect's reply in api and out (which
// may still be a refusal), else the reason this address failed.
MQLONG ClientAttempt(Conn &c, const ClientChannel &ch, const Endpoint &e, const std::string &qmName, ApiHeader &api,
                     ConnBody &out) {
  // No TLS is spoken by this client: a channel that asks for it is not
  // connected in the clear.
  if (!ch.CipherSpec.empty()) return MQRC_SSL_INITIALIZATION_ERROR;
  int fd = ConnectTcp(e);
  if (fd < 0) return MQRC_HOST_NOT_AVAILABLE;
  // Without TLS a password crosses the network as it is: only a listener
  // on this machine gets one.
  if (!c.AuthPassword.empty() && !PeerIsLoopback(fd)) {
    close(fd);
    return MQRC_PASSWORD_PROTECTION_ERROR;
  }
  c.Ch = std::make_unique<Channel>(fd);
  HandshakeRequest req;
  req.QmName = qmName;
  req.AuthUser = c.AuthUser;
  req.AuthPassword = c.AuthPassword;
  req.Channel = &ch;
  HandshakeResult got;
  MQLONG r = Handshake(*c.Ch, req, got);
  if (r == MQRC_NONE) {
    c.HeartbeatSeconds = static_cast<int>(got.HeartbeatInterval);
    c.MaxMsgLength = got.MaxMsgSize;
    c.QmName = got.ServerQmName;
    // A segment that stops half way cannot hold a call past two intervals.
    if (c.HeartbeatSeconds > 0) c.Ch->RecvTimeoutMs = c.HeartbeatSeconds * 2000;
    r = ConnectFlow(c, api, out);
  }
  if (r == MQRC_NONE && api.CompCode == MQCC_FAILED && api.Reason == MQRC_Q_MGR_NAME_ERROR) {
    // The listener belongs to another queue manager than the one asked for.
    r = MQRC_Q_MGR_NOT_AVAILABLE;
  }
  if (r != MQRC_NONE) c.Ch->Close();
  return r;
}

// A client connection over its channels: each address of each channel in
// order until one connects, to the queue manager qmName when it is not
// empty. The reason is that of the last address that was reached
// (MQRC_HOST_NOT_AVAILABLE when none was).
MQLONG OpenClient(Conn &c, const std::string &qmName, ApiHeader &api, ConnBody &out) {
  MQLONG last = MQRC_HOST_NOT_AVAILABLE;
  for (const ClientChannel &ch : c.Channels) {
    for (const Endpoint &e : ch.Endpoints) {
      MQLONG r = ClientAttempt(c, ch, e, qmName, api, out);
      if (r == MQRC_NONE && api.CompCode != MQCC_FAILED) return MQRC_NONE;
      if (r == MQRC_NONE) r = api.Reason;
      if (r != MQRC_HOST_NOT_AVAILABLE || last == MQRC_HOST_NOT_AVAILABLE) last = r;
      if (EndsTheList(r)) return last;
    }
  }
  return last;
}

// Opens a handle again on a new server connection.
MQLONG Reopen(Conn &c, OpenRecord &rec) {
  if (!rec.Reopenable) return MQRC_RECONNECT_INCOMPATIBLE;
  Writer w = RequestHead(0);
  MQOD od = rec.Od;
  int version = WireVersion(kOdLayout, &rec.Od, MQOD_STRUC_ID);
  if (!rec.Selection.empty()) {
    od.SelectionString.VSOffset = static_cast<MQLONG>(WireSize(kOdLayout, version));
    od.SelectionString.VSLength = od.SelectionString.VSBufSize = static_cast<MQLONG>(rec.Selection.size());
  }
  PutStruct(w, kOdLayout, &od, version);
  w.Bytes(rec.Selection.data(), rec.Selection.size());
  w.Long(rec.Options);
  SegHeader rh;
  std::string reply;
  if (Exchange(c, kMqOpen, w.Buf(), {}, rh, reply) != Exch::Ok) return MQRC_CONNECTION_BROKEN;
  Reader r(Bytes(reply), rh.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api)) return MQRC_CONNECTION_BROKEN;
  if (api.CompCode == MQCC_FAILED) return api.Reason;
  rec.ServerHobj = api.Hobj;
  return MQRC_NONE;
}

double ReconnectTimeout() {
  const char *v = std::getenv("PELK_QMGR_RECONNECT_TIMEOUT");
  if (!v || !*v) return kDefaultReconnectTimeout;
  char *end = nullptr;
  double s = std::strtod(v, &end);
  return end && *end == '\0' && s >= 0 ? s : kDefaultReconnectTimeout;
}

// One attempt: a socket (the server is not started for a reconnection:
// whoever stopped it may mean it), the handshake, MQCONN, every open again.
// MQRC_NONE when done; fatal is set when trying again cannot help.
MQLONG TryReconnect(Conn &c, bool &fatal, std::string &object) {
  fatal = false;
  ApiHeader api;
  ConnBody out;
  if (c.Client) {
    // Every address again, from the first: the next one of the list, or
    // the first one's server restarted; the same queue manager when the
    // connection asked for that or named it.
    bool same = c.CheckQmName || (c.Body.XOptions & MQCNO_RECONNECT_Q_MGR);
    std::string was = c.QmName;
    if (MQLONG r = OpenClient(c, same ? was : "", api, out); r != MQRC_NONE) {
      c.QmName = was;
      fatal = r == MQRC_NOT_AUTHORIZED || EndsTheList(r);
      return r;
    }
  } else {
    int fd = server::ConnectSocket(QmgrDir(c.QmName));
    if (fd < 0) return errno == EACCES ? (fatal = true, MQRC_NOT_AUTHORIZED) : MQRC_Q_MGR_NOT_AVAILABLE;
    c.Ch = std::make_unique<Channel>(fd);
    HandshakeRequest req;
    req.QmName = c.QmName;
    req.AuthUser = c.AuthUser;
    HandshakeResult got;
    if (MQLONG r = Handshake(*c.Ch, req, got); r != MQRC_NONE) {
      fatal = r == MQRC_NOT_AUTHORIZED;
      return r;
    }
    c.HeartbeatSeconds = static_cast<int>(got.HeartbeatInterval);
    if (MQLONG r = ConnectFlow(c, api, out); r != MQRC_NONE) return r;
  }
  if (api.CompCode == MQCC_FAILED) {
    // Quiescing or starting: worth another try; refused: not.
    fatal = api.Reason == MQRC_NOT_AUTHORIZED || api.Reason == MQRC_Q_MGR_NAME_ERROR;
    return api.Reason;
  }
  for (auto &[hobj, rec] : c.Opens) {
    if (MQLONG r = Reopen(c, rec); r != MQRC_NONE) {
      fatal = r != MQRC_CONNECTION_BROKEN;
      object = FieldText(rec.Od.ObjectName, sizeof rec.Od.ObjectName);
      return r;
    }
  }
  return MQRC_NONE;
}

void SetLink(Conn &c, LinkState s) {
  std::lock_guard<std::mutex> g(c.StateMu);
  c.Link = s;
  c.InWait = false;
  c.SockFd = s == LinkState::Up && c.Ch ? c.Ch->Fd() : -1;
  c.StateCv.notify_all();
}

}  // namespace

MQLONG Recover(Conn &c) {
  LoseAsync(c);
  c.Asks.clear();  // consumers' asks went with the socket: the consumers ask again
  if (c.Ch) c.Ch->Close();
  if (!c.Reconnectable) {
    bool first;
    {
      std::lock_guard<std::mutex> g(c.StateMu);
      first = c.Link == LinkState::Up;
    }
    SetLink(c, LinkState::Broken);
    if (first) PostEvent(c, {MQCC_FAILED, MQRC_CONNECTION_BROKEN, 0});
    return MQRC_CONNECTION_BROKEN;
  }
  {
    std::lock_guard<std::mutex> g(c.StateMu);
    if (c.Link == LinkState::Failed) return MQRC_RECONNECT_FAILED;
    c.BreakReason = MQRC_CONNECTION_BROKEN;
    c.ReconnectError = MQRC_NONE;
    c.ReconnectObject.clear();
  }
  SetLink(c, LinkState::Reconnecting);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(ReconnectTimeout());
  int delay = kFirstReconnectDelayMs;
  PostEvent(c, {MQCC_WARNING, MQRC_RECONNECTING, delay});
  MQLONG last = MQRC_Q_MGR_NOT_AVAILABLE;
  std::string object;
  bool fatal = false;
  while (!fatal && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    delay = std::min(delay * 2, kMaxReconnectDelayMs);
    last = TryReconnect(c, fatal, object);
    if (last == MQRC_NONE) {
      // The server backed out what the old connection had not committed.
      c.UnitLost = c.UnitLost || c.UnitPending;
      c.UnitPending = false;
      {
        std::lock_guard<std::mutex> g(c.StateMu);
        c.BreakReason = MQRC_NONE;
      }
      SetLink(c, LinkState::Up);
      PostEvent(c, {MQCC_OK, MQRC_RECONNECTED, 0});
      return MQRC_NONE;
    }
    if (c.Ch) c.Ch->Close();
  }
  {
    std::lock_guard<std::mutex> g(c.StateMu);
    c.ReconnectError = fatal ? last : MQRC_RECONNECT_TIMED_OUT;
    c.ReconnectObject = object;
  }
  SetLink(c, LinkState::Failed);
  PostEvent(c, {MQCC_FAILED, MQRC_RECONNECT_FAILED, 0});
  return MQRC_RECONNECT_FAILED;
}

namespace {

// A reconnectable connection takes the server's stopping as the loss of
// the connection: it reconnects when the server is back, as it does when
// the server dies.
bool ServerGoing(const Conn &c, const ApiHeader &api) {
  return c.Reconnectable && api.CompCode == MQCC_FAILED && api.Reason == MQRC_Q_MGR_STOPPING;
}

// Runs one call on the wire: the request is built for the current server
// connection (its handles), exchanged, and the reply parsed. A lost
// exchange reconnects when the connection may; the call is then sent again
// when repeating it cannot do it twice (MQPUT, MQPUT1 and MQCMIT cannot be
// known to have failed: they end with MQRC_CALL_INTERRUPTED).
template <typename Build, typename Parse>
void RunCall(Conn &c, uint8_t type, bool repeatable, PMQLONG cc, PMQLONG rc, Build build,
             std::span<const unsigned char> data, Parse parse) {
  for (;;) {
    if (MQLONG r = LinkReason(c); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
    Writer w = RequestHead(0);
    build(w);
    SegHeader rh;
    std::string reply;
    bool refused = false;
    if (Exchange(c, type, w.Buf(), data, rh, reply) == Exch::Ok) {
      Reader r(Bytes(reply), rh.ByteOrder);
      ApiHeader api;
      if (GetApi(r, api) && !(refused = ServerGoing(c, api)) && parse(r, api)) {
        return SetResult(cc, rc, api.CompCode, api.Reason);
      }
    }
    MQLONG r = Recover(c);
    if (r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
    // A call the stopping server refused was not done: it goes again.
    if (!repeatable && !refused) return SetResult(cc, rc, MQCC_FAILED, MQRC_CALL_INTERRUPTED);
  }
}

// Writes the handle into a request's API header.
void SetHobj(Writer &w, MQHOBJ hobj) {
  Store32(reinterpret_cast<unsigned char *>(w.Buf().data()) + 12, static_cast<uint32_t>(hobj), kLittleEndian);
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

// Whether the connect options ask for reconnection; MQRC_OPTIONS_ERROR
// when they ask for it and against it at once.
MQLONG ReconnectOption(MQLONG o, bool &reconnect) {
  MQLONG asked = o & (MQCNO_RECONNECT | MQCNO_RECONNECT_Q_MGR | MQCNO_RECONNECT_DISABLED);
  if (asked != 0 && (asked & (asked - 1)) != 0) return MQRC_OPTIONS_ERROR;
  reconnect = (o & (MQCNO_RECONNECT | MQCNO_RECONNECT_Q_MGR)) != 0;
  return MQRC_NONE;
}

}  // namespace

// ---- The calls ----

namespace {

// The password of the connect's MQCSP, empty when none is given.
std::string CspPassword(const MQCNO *cno) {
  if (!cno || cno->Version < MQCNO_VERSION_5) return {};
  const MQCSP *csp = cno->SecurityParmsPtr;
  if (!csp && cno->SecurityParmsOffset > 0) {
    csp = reinterpret_cast<const MQCSP *>(reinterpret_cast<const char *>(cno) + cno->SecurityParmsOffset);
  }
  if (!csp || csp->AuthenticationType != MQCSP_AUTH_USER_ID_AND_PWD || csp->CSPPasswordLength <= 0) return {};
  const char *pw = csp->CSPPasswordPtr ? static_cast<const char *>(csp->CSPPasswordPtr)
                                       : csp->CSPPasswordOffset > 0 ? reinterpret_cast<const char *>(csp) + csp->CSPPasswordOffset
                                                                    : nullptr;
  return pw ? std::string(pw, strnlen(pw, static_cast<size_t>(csp->CSPPasswordLength))) : std::string();
}

// The connect's options, with a channel table's reconnect default where
// the application left reconnection to the definition.
MQLONG EffectiveOptions(const MQCNO *cno, const ConnectPlan &plan) {
  MQLONG o = cno ? cno->Options : 0;
  constexpr MQLONG kReconnectBits = MQCNO_RECONNECT | MQCNO_RECONNECT_Q_MGR | MQCNO_RECONNECT_DISABLED;
  if ((o & kReconnectBits) == 0 && plan.Client && !plan.Channels.empty()) o |= plan.Channels.front().ReconnectOptions;
  return o;
}

// The socket of a local connection, handshaken. MQRC_NONE with c.Ch set.
MQLONG OpenLocal(Conn &c, const std::string &qm) {
  if (!ValidQmgrName(qm)) return MQRC_Q_MGR_NAME_ERROR;
  if (!QmgrExists(qm) && qm != DefaultQmgrName()) {
    // A directory this user may not enter is another user's queue manager.
    bool foreign = access(QmgrDir(qm).c_str(), X_OK) != 0 && errno == EACCES;
    return foreign ? MQRC_NOT_AUTHORIZED : MQRC_Q_MGR_NAME_ERROR;
  }
  MQLONG reason = MQRC_NONE;
  int fd = OpenSocket(qm, reason);
  if (fd < 0) return reason;
  c.Ch = std::make_unique<Channel>(fd);
  c.QmName = qm;
  HandshakeRequest req;
  req.QmName = qm;
  req.AuthUser = c.AuthUser;
  HandshakeResult got;
  MQLONG r = Handshake(*c.Ch, req, got);
  c.HeartbeatSeconds = static_cast<int>(got.HeartbeatInterval);
  return r;
}

}  // namespace

void Connx(PMQCHAR name, PMQCNO cno, PMQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  if (!hconn) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  *hconn = MQHC_UNUSABLE_HCONN;
  std::string applName = ProgramName();
  if (MQLONG r = CheckConnectOptions(cno, applName); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  ConnectPlan plan;
  std::string detail;
  if (MQLONG r = PlanConnect(cno, FieldText(name, MQ_Q_MGR_NAME_LENGTH), CurrentClientEnvironment(), plan, detail);
      r != MQRC_NONE) {
    return SetResult(cc, rc, MQCC_FAILED, r);
  }
  MQLONG options = EffectiveOptions(cno, plan);
  bool reconnect = false;
  if (MQLONG r = ReconnectOption(options, reconnect); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  auto c = std::make_shared<Conn>();
  c->AuthUser = CspUser(cno);
  c->Reconnectable = reconnect;
  c->Body.ApplName = applName;
  c->Body.ApplType = MQAT_DEFAULT;
  c->Body.Options = cno ? 3 : 1;
  c->Body.XOptions = options;
  if (cno && cno->Version >= MQCNO_VERSION_3) std::memcpy(c->Body.ConnTag, cno->ConnTag, sizeof c->Body.ConnTag);
  c->Body.ProductId = kClientProductId;
  ApiHeader api;
  ConnBody out;
  if (plan.Client) {
    c->Client = true;
    c->Channels = std::move(plan.Channels);
    c->CheckQmName = plan.CheckQmName;
    c->AuthPassword = CspPassword(cno);
    c->Body.QMgrName = plan.CheckQmName ? plan.QmName : "";
    if (MQLONG r = OpenClient(*c, c->Body.QMgrName, api, out); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  } else {
    std::string qm = plan.QmName.empty() ? DefaultQmgrName() : plan.QmName;
    if (MQLONG r = OpenLocal(*c, qm); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
    c->Body.QMgrName = qm;
    if (MQLONG r = ConnectFlow(*c, api, out); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  }
  if (api.CompCode == MQCC_FAILED) return SetResult(cc, rc, api.CompCode, api.Reason);
  if (cno && cno->Version >= MQCNO_VERSION_5) std::memcpy(cno->ConnectionId, out.ConnectionId, 24);
  MQHCONN h = gNextHconn.fetch_add(1);
  if (h <= 0) h = gNextHconn.fetch_add(1);
  c->Hconn = h;
  c->SockFd = c->Ch->Fd();
  {
    std::lock_guard<std::mutex> g(gRegistryMu);
    gConns.emplace(h, c);
  }
  // A reconnectable connection is watched while idle, so the server's
  // going is noticed (and the event handler told) before the next call.
  // A client connection's thread answers the server's heartbeats too,
  // which come while the application makes no call.
  if (reconnect || c->Client) StartLibraryThread(*c);
  *hconn = h;
  SetResult(cc, rc, api.CompCode, api.Reason);
}

void Disc(PMQHCONN hconn, PMQLONG cc, PMQLONG rc) {
  if (!hconn) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  std::shared_ptr<Conn> keep;
  {
    std::lock_guard<std::mutex> g(gRegistryMu);
    auto it = gConns.find(*hconn);
    if (it == gConns.end()) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
    keep = it->second;
  }
  // Consumers stop first, as MQCTL(MQOP_STOP) would stop them.
  StopForDisc(*keep);
  Locked c = Find(*hconn, false);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  ApiHeader api{0, MQCC_FAILED, MQRC_CONNECTION_BROKEN, 0};
  if (LinkReason(*c.C) == MQRC_NONE) {
    Writer w = RequestHead(0);
    SegHeader rh;
    std::string reply;
    if (Exchange(*c.C, kMqDisc, w.Buf(), {}, rh, reply) == Exch::Ok) {
      Reader r(Bytes(reply), rh.ByteOrder);
      if (!GetApi(r, api)) api = {0, MQCC_FAILED, MQRC_CONNECTION_BROKEN, 0};
      // The end of the conversation; the socket closes after it.
      c->Ch->Send(kSocketAction, kFirst | kLast | kCloseChannel,
                  EncodeSocketAction(c->Ch->ConvId, kSocketEndConv, 0, 0), {}, true);
    }
  } else if (LinkReason(*c.C) == MQRC_RECONNECT_FAILED) {
    api.Reason = MQRC_RECONNECT_FAILED;
  }
  if (c->Ch) c->Ch->Close();
  SetLink(*c.C, LinkState::Broken);
  c.L.unlock();
  // The handler is told what is pending while the handle still works.
  StopLibraryThread(*c.C);
  Unregister(*hconn);
  DropHandlesOf(*hconn);
  *hconn = MQHC_UNUSABLE_HCONN;
  SetResult(cc, rc, api.CompCode, api.Reason);
}

namespace {

// MQCMIT and MQBACK: the API header both ways.
void Simple(MQHCONN hconn, uint8_t type, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  if (c->UnitLost) {
    // The unit of work went with the old connection: a commit cannot be
    // done, and a backout has nothing left to do.
    c->UnitLost = false;
    c->UnitPending = false;
  c->UowBegun = false;  // the unit of work has ended, committed or backed out
    if (type == kMqCmit) return SetResult(cc, rc, MQCC_FAILED, MQRC_BACKED_OUT);
  }
  RunCall(*c.C, type, type == kMqBack, cc, rc, [](Writer &) {}, {}, [](Reader &, ApiHeader &) { return true; });
  c->UnitPending = false;
  c->UowBegun = false;  // the unit of work has ended, committed or backed out
}

}  // namespace

// MQBEGIN: the queue manager coordinates the unit of work alone, as IBM's
// does when no external resource manager is configured: the unit begins
// and the call warns that nothing else takes part. Puts and gets under
// syncpoint then join it as they would without MQBEGIN.
void Begin(MQHCONN hconn, PMQVOID bov, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  if (MQLONG r = LinkReason(*c.C); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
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
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  OdOut od;
  MQLONG pre = PrepareOd(odv, od);
  if (!hobj && odv) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  if (pre != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, pre);
  ApiHeader got;
  RunCall(
      *c.C, kMqOpen, true, cc, rc,
      [&](Writer &w) {
        WriteOd(w, od);
        w.Long(options);
      },
      {}, [&](Reader &r, ApiHeader &api) { got = api; return ReadOd(r, od); });
  if (!hobj) return;
  if (got.CompCode == MQCC_FAILED || (cc && *cc == MQCC_FAILED)) {
    *hobj = MQHO_UNUSABLE_HOBJ;
    return;
  }
  // The application's handle is the server's, unless a reconnection has
  // made that value another handle's.
  MQHOBJ mine = got.Hobj;
  while (c->Opens.count(mine)) ++mine;
  OpenRecord rec;
  rec.ServerHobj = got.Hobj;
  if (od.Caller) std::memcpy(&rec.Od, od.Caller, kOdLayout.MemSizes[static_cast<size_t>(od.Version - 1)]);
  rec.Od.ObjectRecPtr = rec.Od.ResponseRecPtr = nullptr;
  // The selection is kept as text, so that a reconnection opens it again.
  if (od.Caller && od.Version >= 4) rec.Selection = CharvText(od.Caller->SelectionString, od.Caller);
  rec.Od.ObjectString = rec.Od.SelectionString = rec.Od.ResObjectString = MQCHARV{};
  rec.Od.RecsPresent = 0;
  rec.Od.ObjectRecOffset = rec.Od.ResponseRecOffset = 0;
  // A topic's string is not kept, so a reconnection cannot open it again.
  rec.Reopenable = od.N == 0 && rec.Od.ObjectType != MQOT_TOPIC;
  // A model queue is opened again as the dynamic queue it made.
  rec.Options = options;
  c->Opens[mine] = rec;
  *hobj = mine;
}

void Close(MQHCONN hconn, PMQHOBJ hobj, MQLONG options, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  if (!hobj) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  ApiHeader got{0, MQCC_FAILED, 0, 0};
  RunCall(
      *c.C, kMqClose, true, cc, rc,
      [&](Writer &w) {
        SetHobj(w, ServerHobj(*c.C, *hobj));
        w.Long(options);
      },
      {}, [&](Reader &, ApiHeader &api) { got = api; return true; });
  if (got.CompCode != MQCC_FAILED) {
    MQHOBJ gone = *hobj;
    c->Opens.erase(gone);
    *hobj = MQHO_UNUSABLE_HOBJ;
    // The consumer's last calls may make calls of their own.
    c.L.unlock();
    DropConsumer(*c.C, gone);
  }
}

namespace {

// Gives the application a handle for a new server handle: the server's
// value, unless a reconnection has made that value another handle's.
MQHOBJ AddHandle(Conn &c, MQHOBJ server) {
  MQHOBJ mine = server;
  while (c.Opens.count(mine)) ++mine;
  OpenRecord rec;
  rec.ServerHobj = server;
  rec.Reopenable = false;  // a subscription is not made again on reconnection
  c.Opens[mine] = rec;
  return mine;
}

}  // namespace

void Sub(MQHCONN hconn, PMQVOID sdv, PMQHOBJ hobj, PMQHOBJ hsub, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  if (MQLONG r = LinkReason(*c.C); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  auto *sd = static_cast<MQSD *>(sdv);
  if (!sd || std::memcmp(sd->StrucId, MQSD_STRUC_ID, 4) != 0 || sd->Version != MQSD_VERSION_1) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_SD_ERROR);
  }
  if (!hobj || !hsub) return SetResult(cc, rc, MQCC_FAILED, MQRC_HOBJ_ERROR);
  SdStrings strings{CharvText(sd->ObjectString, sd), CharvText(sd->SubName, sd), CharvText(sd->SubUserData, sd),
                    CharvText(sd->SelectionString, sd)};
  MQHOBJ queue = *hobj;
  ApiHeader got{0, MQCC_FAILED, 0, 0};
  MQSD out = *sd;
  int32_t managed = 0;
  std::string resolved;
  RunCall(
      *c.C, kMqSub, false, cc, rc,
      [&](Writer &w) {
        SetHobj(w, queue == MQHO_NONE ? MQHO_NONE : ServerHobj(*c.C, queue));
        PutSdRequest(w, *sd, strings);
      },
      {},
      [&](Reader &r, ApiHeader &api) {
        got = api;
        if (!GetSdReply(r, out)) return false;
        managed = r.Long();
        int32_t n = r.Long();
        if (!r.Ok() || n < 0 || static_cast<size_t>(n) > r.Left()) return false;
        resolved.assign(reinterpret_cast<const char *>(r.Here()), static_cast<size_t>(n));
        return r.Skip(static_cast<size_t>(n));
      });
  if (got.CompCode == MQCC_FAILED || (cc && *cc == MQCC_FAILED)) {
    *hsub = MQHO_UNUSABLE_HOBJ;
    return;
  }
  // The caller's strings and buffers stay; the resolved topic string goes
  // into its ResObjectString buffer, as much as fits.
  for (MQCHARV MQSD::*f : {&MQSD::ObjectString, &MQSD::SubName, &MQSD::SubUserData, &MQSD::SelectionString}) {
    out.*f = sd->*f;
  }
  out.ResObjectString = sd->ResObjectString;
  out.ResObjectString.VSLength = static_cast<MQLONG>(resolved.size());
  if (out.ResObjectString.VSPtr && out.ResObjectString.VSBufSize > 0) {
    std::memcpy(out.ResObjectString.VSPtr, resolved.data(),
                std::min(resolved.size(), static_cast<size_t>(out.ResObjectString.VSBufSize)));
  }
  *sd = out;
  if (queue == MQHO_NONE && managed != 0) *hobj = AddHandle(*c.C, managed);
  *hsub = AddHandle(*c.C, got.Hobj);
}

void SubRq(MQHCONN hconn, MQHOBJ hsub, MQLONG action, PMQVOID srov, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  if (MQLONG r = LinkReason(*c.C); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  auto *sro = static_cast<MQSRO *>(srov);
  MQSRO in = sro ? *sro : MQSRO_DEFAULT;
  MQSRO out = in;
  RunCall(
      *c.C, kMqSubRq, false, cc, rc,
      [&](Writer &w) {
        SetHobj(w, ServerHobj(*c.C, hsub));
        w.Long(action);
        PutStruct(w, kSroLayout, &in, 1);
      },
      {},
      [&](Reader &r, ApiHeader &) {
        r.Long();
        return GetStruct(r, kSroLayout, &out, 1);
      });
  if (sro) sro->NumPubs = out.NumPubs;
}

namespace {

// Notes syncpoint work, which a reconnection loses.
void NoteUnit(Conn &c, bool syncpoint, MQLONG cc) {
  if (syncpoint && cc != MQCC_FAILED) c.UnitPending = true;
}

// A MsgId made here for an asynchronous put, which returns before the
// server has made one: "AMQ ", the queue manager's name, then the time in
// microseconds with this process's id in its top bits, counted up.
void NewAsyncMsgId(const std::string &qm, MQBYTE *out) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t base = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  uint64_t v = (base + counter.fetch_add(1)) ^ (static_cast<uint64_t>(getpid()) << 48);
  std::memcpy(out, "AMQ ", 4);
  std::memset(out + 4, ' ', 12);
  std::memcpy(out + 4, qm.data(), std::min<size_t>(qm.size(), 12));
  for (int i = 0; i < 8; ++i) out[16 + i] = static_cast<MQBYTE>(v >> (56 - 8 * i));
}

bool IsZeroId(const MQBYTE *id) {
  for (int i = 0; i < MQ_MSG_ID_LENGTH; ++i) {
    if (id[i] != 0) return false;
  }
  return true;
}

// Whether a message is longer than the client channel takes (the
// channel's negotiated MAXMSGL); the local socket has no such limit here.
bool TooBigForChannel(const Conn &c, MQLONG len) {
  return c.MaxMsgLength > 0 && len > 0 && static_cast<uint32_t>(len) > c.MaxMsgLength;
}

// Whether a put goes without waiting for its reply (MQPMO_ASYNC_RESPONSE).
bool AsyncPut(const MQPMO *pmo) {
  return pmo && (pmo->Options & MQPMO_ASYNC_RESPONSE) && !(pmo->Options & MQPMO_SYNC_RESPONSE);
}

}  // namespace

void Put(MQHCONN hconn, MQHOBJ hobj, PMQVOID mdv, PMQVOID pmov, MQLONG len, PMQVOID buf, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  if (len > 0 && !buf) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  if (TooBigForChannel(*c.C, len)) return SetResult(cc, rc, MQCC_FAILED, MQRC_MSG_TOO_BIG_FOR_CHANNEL);
  PlainOut<MQMD> md(mdv, kMdLayout, MQMD_STRUC_ID);
  PmoOut pmo;
  PreparePmo(pmov, pmo);
  std::span<const unsigned char> data;
  if (len > 0) data = {static_cast<const unsigned char *>(buf), static_cast<size_t>(len)};
  PutWithProperties withProperties;
  if (MQLONG r = withProperties.Prepare(pmo.Caller, md.Caller, data); r != MQRC_NONE) {
    return SetResult(cc, rc, MQCC_FAILED, r);
  }
  len = static_cast<MQLONG>(data.size());
  bool syncpoint = pmo.Caller && (pmo.Caller->Options & MQPMO_SYNCPOINT);
  if (AsyncPut(pmo.Caller) && pmo.N == 0 && md.Caller && std::memcmp(md.Caller->StrucId, MQMD_STRUC_ID, 4) == 0) {
    if (MQLONG r = LinkReason(*c.C); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
    // The reply is read later (by the next call or MQSTAT), so the
    // identifiers the application sees are made here.
    MQPMO sent = *pmo.Caller;
    if ((sent.Options & MQPMO_NEW_MSG_ID) || IsZeroId(md.Caller->MsgId)) {
      NewAsyncMsgId(c->QmName, md.Caller->MsgId);
      sent.Options &= ~MQPMO_NEW_MSG_ID;
    }
    if (sent.Options & MQPMO_NEW_CORREL_ID) {
      NewAsyncMsgId(c->QmName, md.Caller->CorrelId);
      sent.Options &= ~MQPMO_NEW_CORREL_ID;
    }
    if (c->AsyncPending >= kMaxAsyncPending && !DrainAsync(*c.C)) {
      if (MQLONG r = Recover(*c.C); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
    }
    Writer w = RequestHead(ServerHobj(*c.C, hobj));
    PutStruct(w, kMdLayout, md.Caller, md.Version);
    PutStruct(w, kPmoLayout, &sent, pmo.Version);
    w.Long(len);
    StampLength(*c.C, w.Buf(), data.size());
    if (c->Ch->Send(kMqPut, kFirst | kLast, w.Buf(), data) != IoResult::Ok) {
      if (MQLONG r = Recover(*c.C); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
      return SetResult(cc, rc, MQCC_FAILED, MQRC_CALL_INTERRUPTED);
    }
    ++c->AsyncPending;
    NoteUnit(*c.C, syncpoint, MQCC_OK);
    return SetResult(cc, rc, MQCC_OK, MQRC_NONE);
  }
  RunCall(
      *c.C, kMqPut, false, cc, rc,
      [&](Writer &w) {
        SetHobj(w, ServerHobj(*c.C, hobj));
        md.Write(w);
        WritePmo(w, pmo);
        w.Long(len);
      },
      data, [&](Reader &r, ApiHeader &) { return md.Read(r) && ReadPmo(r, pmo); });
  NoteUnit(*c.C, syncpoint, cc ? *cc : MQCC_OK);
}

void Put1(MQHCONN hconn, PMQVOID odv, PMQVOID mdv, PMQVOID pmov, MQLONG len, PMQVOID buf, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  if (len > 0 && !buf) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  if (TooBigForChannel(*c.C, len)) return SetResult(cc, rc, MQCC_FAILED, MQRC_MSG_TOO_BIG_FOR_CHANNEL);
  OdOut od;
  if (MQLONG pre = PrepareOd(odv, od); pre != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, pre);
  PlainOut<MQMD> md(mdv, kMdLayout, MQMD_STRUC_ID);
  PmoOut pmo;
  PreparePmo(pmov, pmo);
  std::span<const unsigned char> data;
  if (len > 0) data = {static_cast<const unsigned char *>(buf), static_cast<size_t>(len)};
  PutWithProperties withProperties;
  if (MQLONG r = withProperties.Prepare(pmo.Caller, md.Caller, data); r != MQRC_NONE) {
    return SetResult(cc, rc, MQCC_FAILED, r);
  }
  len = static_cast<MQLONG>(data.size());
  RunCall(
      *c.C, kMqPut1, false, cc, rc,
      [&](Writer &w) {
        WriteOd(w, od);
        md.Write(w);
        WritePmo(w, pmo);
        w.Long(len);
      },
      data, [&](Reader &r, ApiHeader &) { return ReadOd(r, od) && md.Read(r) && ReadPmo(r, pmo); });
  NoteUnit(*c.C, pmo.Caller && (pmo.Caller->Options & MQPMO_SYNCPOINT), cc ? *cc : MQCC_OK);
}

// The get itself, for the application and for the message consumers.
void GetLocked(Conn &c, MQHOBJ hobj, PMQVOID mdv, PMQVOID gmov, MQLONG len, PMQVOID buf, PMQLONG dataLen,
               PMQLONG cc, PMQLONG rc, bool dispatcher) {
  if (len > 0 && !buf) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  if (!dataLen) return SetResult(cc, rc, MQCC_FAILED, MQRC_DATA_LENGTH_ERROR);
  PlainOut<MQMD> md(mdv, kMdLayout, MQMD_STRUC_ID);
  PlainOut<MQGMO> gmo(gmov, kGmoLayout, MQGMO_STRUC_ID);
  // What the caller gave, to send again after a reconnection.
  MQMD mdIn = md.Caller ? *md.Caller : md.Zero;
  MQGMO gmoIn = gmo.Caller ? *gmo.Caller : gmo.Zero;
  bool waits = dispatcher && (gmoIn.Options & MQGMO_WAIT);
  size_t replyHead = kApiLength + WireSize(kMdLayout, md.Version) + WireSize(kGmoLayout, gmo.Version) + 4;
  std::span<unsigned char> data;
  if (len > 0) data = {static_cast<unsigned char *>(buf), static_cast<size_t>(len)};
  // A get into a message handle: its properties come in front of the data,
  // so the whole reply is read here and the header taken off.
  MQHMSG handle = MQHM_NONE;
  if (MQLONG r = GetHandle(gmo.Caller, handle); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  if (DeliveryFor(gmoIn.Options, true) != PropertyDelivery::Prefix) handle = MQHM_NONE;
  if (handle != MQHM_NONE) {
    replyHead = kReplyLimit;
    data = {};
  }
  for (;;) {
    if (MQLONG r = LinkReason(c); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
    Writer w = RequestHead(ServerHobj(c, hobj));
    PutStruct(w, kMdLayout, &mdIn, md.Version);
    PutStruct(w, kGmoLayout, &gmoIn, gmo.Version);
    w.Long(len);
    SegHeader rh;
    std::string reply;
    size_t got = 0;
    if (ExchangeInto(c, kMqGet, w.Buf(), replyHead, data, rh, reply, got, waits, (gmoIn.Options & MQGMO_WAIT) != 0) ==
        Exch::Ok) {
      Reader r(Bytes(reply), rh.ByteOrder);
      ApiHeader api;
      if (GetApi(r, api) && !ServerGoing(c, api) && md.Read(r) && gmo.Read(r)) {
        MQLONG dl = r.Long();
        if (r.Ok() && handle != MQHM_NONE && api.CompCode != MQCC_FAILED && api.Reason != MQRC_TRUNCATED_MSG_FAILED) {
          std::span<const unsigned char> rest(r.Here(), r.Left());
          PropertyList props;
          size_t taken = md.Caller ? TakeHandlePropertiesHeader(*md.Caller, rest, props) : 0;
          rest = rest.subspan(taken);
          size_t n = std::min(rest.size(), static_cast<size_t>(std::max<MQLONG>(len, 0)));
          if (n > 0) std::memcpy(buf, rest.data(), n);
          dl -= static_cast<MQLONG>(taken);
          SetGotProperties(handle, std::move(props));
        }
        if (r.Ok()) {
          *dataLen = dl;
          bool syncpoint = (gmoIn.Options & MQGMO_SYNCPOINT) ||
                           ((gmoIn.Options & MQGMO_SYNCPOINT_IF_PERSISTENT) && md.Caller &&
                            md.Caller->Persistence == MQPER_PERSISTENT);
          NoteUnit(c, syncpoint && !(gmoIn.Options & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT |
                                                        MQGMO_BROWSE_MSG_UNDER_CURSOR)),
                   api.CompCode);
          return SetResult(cc, rc, api.CompCode, api.Reason);
        }
      }
    }
    // A get that waited is sent again after a reconnection: it had not
    // been answered, so no message was handed to it.
    if (MQLONG r = Recover(c); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  }
}

void Get(MQHCONN hconn, MQHOBJ hobj, PMQVOID mdv, PMQVOID gmov, MQLONG len, PMQVOID buf, PMQLONG dataLen, PMQLONG cc,
         PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  GetLocked(*c.C, hobj, mdv, gmov, len, buf, dataLen, cc, rc, false);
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
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  if (MQLONG r = CheckArrays(count, sel, intCount, ints, charLen, chars); r != MQRC_NONE) {
    return SetResult(cc, rc, MQCC_FAILED, r);
  }
  RunCall(
      *c.C, kMqInq, true, cc, rc,
      [&](Writer &w) {
        SetHobj(w, ServerHobj(*c.C, hobj));
        w.Long(count);
        w.Long(intCount);
        w.Long(charLen);
        for (MQLONG i = 0; i < count; ++i) w.Long(sel[i]);
      },
      {},
      [&](Reader &r, ApiHeader &) {
        MQLONG n = r.Long(), ni = r.Long(), nc = r.Long();
        if (!r.Ok() || n != count || ni < 0 || nc < 0 || ni > intCount || nc > charLen) return false;
        r.Skip(4 * static_cast<size_t>(n));
        for (MQLONG i = 0; i < ni; ++i) ints[i] = r.Long();
        if (nc > 0) r.Bytes(chars, static_cast<size_t>(nc));
        return r.Ok();
      });
}

void Set(MQHCONN hconn, MQHOBJ hobj, MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen,
         PMQCHAR chars, PMQLONG cc, PMQLONG rc) {
  Locked c = Find(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, c.Refused);
  if (MQLONG r = CheckArrays(count, sel, intCount, ints, charLen, chars); r != MQRC_NONE) {
    return SetResult(cc, rc, MQCC_FAILED, r);
  }
  // No selector takes more than one integer or more characters than a
  // name, so what lies beyond those is not sent.
  MQLONG ni = std::min(intCount, count), nc = std::min<MQLONG>(charLen, 256 * 1024);
  RunCall(
      *c.C, kMqSet, true, cc, rc,
      [&](Writer &w) {
        SetHobj(w, ServerHobj(*c.C, hobj));
        w.Long(count);
        w.Long(ni);
        w.Long(nc);
        for (MQLONG i = 0; i < count; ++i) w.Long(sel[i]);
        for (MQLONG i = 0; i < ni; ++i) w.Long(ints[i]);
        if (nc > 0) w.Bytes(chars, static_cast<size_t>(nc));
      },
      {}, [](Reader &, ApiHeader &) { return true; });
}

std::shared_ptr<Conn> Lookup(MQHCONN hconn) {
  std::lock_guard<std::mutex> g(gRegistryMu);
  auto it = gConns.find(hconn);
  return it == gConns.end() ? nullptr : it->second;
}

}  // namespace pelkqm::client
