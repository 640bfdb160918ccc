// A client connection: negotiation, the control flows, and the MQI calls
// turned into calls of the store (core/qm.h) on the client's behalf.
#include "server/session.h"
#include "server/async_consume.h"
#include "core/subscriptions.h"
#include "wire/subscribe.h"

#include "command/events.h"
#include "core/qm.h"
#include "core/server_hooks.h"
#include "core/store.h"
#include "server/channels.h"
#include "server/connauth.h"
#include "server/log.h"
#include "server/shared.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace pelkqm::server {

using namespace wire;

namespace {

constexpr size_t kMaxFlowOverhead = 1 << 20;   // structures and records around a message's data
constexpr size_t kKeptGetBuffer = 1 << 20;     // a larger MQGET buffer is freed after its call
constexpr MQLONG kMaxRecords = 100000;          // distribution list entries in one call
constexpr MQLONG kFailIfQuiescing = 0x00002000; // MQOO_, MQPMO_ and MQGMO_FAIL_IF_QUIESCING alike
constexpr std::chrono::milliseconds kAuthFailureDelay{1000};  // before a TCP connection's 2035 is answered

uint32_t HeartbeatSetting() {
  if (const char *v = std::getenv("PELK_QMGR_HBINT"); v && *v) return static_cast<uint32_t>(std::atoi(v));
  return kDefaultHeartbeat;
}

// The version a wire structure declares, clamped as the sender clamped it.
int PeekVersion(const Reader &r, const WireLayout &l, const char *strucId) {
  if (r.Left() < 8) return 1;
  const unsigned char *p = r.Here();
  if (std::memcmp(p, strucId, 4) != 0) return 1;
  return std::clamp<int>(static_cast<int32_t>(Load32(p + 4, r.Order())), 1, l.MaxVersion());
}

// Size of one put message record for the fields named.
size_t PmrSize(MQLONG fields) {
  size_t n = 0;
  if (fields & MQPMRF_MSG_ID) n += 24;
  if (fields & MQPMRF_CORREL_ID) n += 24;
  if (fields & MQPMRF_GROUP_ID) n += 24;
  if (fields & MQPMRF_FEEDBACK) n += 4;
  if (fields & MQPMRF_ACCOUNTING_TOKEN) n += 32;
  return n;
}

// Records that travel after an MQOD or MQPMO: each area is located by its
// offset from the start of the structure on the wire (0 when absent).
struct RecordArea {
  int32_t Offset = 0;
  size_t Bytes = 0;
  std::vector<unsigned char> Data;
};

bool ReadArea(std::span<const unsigned char> body, size_t structStart, RecordArea &a, size_t &end) {
  if (a.Offset == 0 || a.Bytes == 0) return true;
  if (a.Offset < 0) return false;
  size_t from = structStart + static_cast<size_t>(a.Offset);
  if (from > body.size() || body.size() - from < a.Bytes) return false;
  a.Data.assign(body.begin() + static_cast<long>(from), body.begin() + static_cast<long>(from + a.Bytes));
  end = std::max(end, from + a.Bytes);
  return true;
}

// Sizes of the records on the wire: an object record is two 48-byte names,
// a response record two 32-bit integers.
constexpr size_t kObjectRecordSize = 2 * MQ_Q_NAME_LENGTH;
constexpr size_t kResponseRecordSize = 8;

// Response records start as MQCC_OK/MQRC_NONE, one for each record the
// caller sent an area for; none when it sent none.
MQRR *PrepareResponses(const RecordArea &area, size_t n, std::vector<MQRR> &rrs) {
  if (area.Data.empty()) return nullptr;
  rrs.assign(n, MQRR{MQCC_OK, MQRC_NONE});
  return rrs.data();
}

// The call's response records back into the area they travel in.
void StoreResponses(const std::vector<MQRR> &rrs, RecordArea &area) {
  for (size_t i = 0; i < rrs.size(); ++i) {
    unsigned char *at = &area.Data[i * kResponseRecordSize];
    Store32(at, static_cast<uint32_t>(rrs[i].CompCode), kLittleEndian);
    Store32(at + 4, static_cast<uint32_t>(rrs[i].Reason), kLittleEndian);
  }
}

void WriteAreas(Writer &w, size_t structStart, RecordArea &first, RecordArea &second) {
  // Written in offset order right after the structure, as they were read.
  RecordArea *areas[2] = {&first, &second};
  if (second.Offset != 0 && (first.Offset == 0 || second.Offset < first.Offset)) std::swap(areas[0], areas[1]);
  for (RecordArea *a : areas) {
    if (a->Offset == 0 || a->Data.empty()) continue;
    size_t at = structStart + static_cast<size_t>(a->Offset);
    if (w.Size() < at) w.Zeros(at - w.Size());
    w.Bytes(a->Data.data(), a->Data.size());
  }
}

// An MQOD read from the wire with its records, in memory form for the store.
struct OdIn {
  MQOD Od{};
  int Version = 1;
  size_t Start = 0;
  int32_t ObjOffset = 0, RespOffset = 0;
  RecordArea Objects, Responses;
  std::vector<MQOR> Ors;
  std::vector<MQRR> Rrs;
  std::string ObjectString;  // a topic's string, which travels after the records
  std::string Selection;     // the selection string, after the ObjectString
};

// A string of a version 4 MQOD (ObjectString, SelectionString), at its
// offset from the MQOD, into `text` and `field`.
bool ReadOdString(std::span<const unsigned char> body, OdIn &o, const MQCHARV &v, std::string &text, MQCHARV &field,
                  size_t &end) {
  if (o.Version < 4 || v.VSLength <= 0) return true;
  size_t from = o.Start + static_cast<size_t>(std::max<MQLONG>(v.VSOffset, 0));
  size_t len = static_cast<size_t>(v.VSLength);
  if (v.VSOffset <= 0 || from > body.size() || len > body.size() - from) return false;
  text.assign(reinterpret_cast<const char *>(body.data() + from), len);
  field.VSPtr = text.data();
  field.VSLength = static_cast<MQLONG>(len);
  end = std::max(end, from + len);
  return true;
}

bool ReadOd(Reader &r, std::span<const unsigned char> body, OdIn &o) {
  o.Start = r.Pos();
  o.Version = PeekVersion(r, kOdLayout, MQOD_STRUC_ID);
  if (!GetStruct(r, kOdLayout, &o.Od, o.Version)) return false;
  // String pointers do not cross the wire, and an offset would point into
  // the client's memory, not ours.
  MQCHARV objectString = o.Od.ObjectString, selection = o.Od.SelectionString;
  for (MQCHARV *v : {&o.Od.ObjectString, &o.Od.SelectionString, &o.Od.ResObjectString}) *v = MQCHARV{};
  size_t end = r.Pos();
  if (!ReadOdString(body, o, objectString, o.ObjectString, o.Od.ObjectString, end) ||
      !ReadOdString(body, o, selection, o.Selection, o.Od.SelectionString, end)) {
    return false;
  }
  o.ObjOffset = o.Od.ObjectRecOffset;
  o.RespOffset = o.Od.ResponseRecOffset;
  o.Od.ObjectRecOffset = o.Od.ResponseRecOffset = 0;
  if (o.Version >= 2 && o.Od.RecsPresent > 0) {
    if (o.Od.RecsPresent > kMaxRecords) return false;
    size_t n = static_cast<size_t>(o.Od.RecsPresent);
    o.Objects = {o.ObjOffset, n * kObjectRecordSize, {}};
    o.Responses = {o.RespOffset, n * kResponseRecordSize, {}};
    if (!ReadArea(body, o.Start, o.Objects, end) || !ReadArea(body, o.Start, o.Responses, end)) return false;
    if (!o.Objects.Data.empty()) {
      o.Ors.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const unsigned char *record = &o.Objects.Data[i * kObjectRecordSize];
        std::memcpy(o.Ors[i].ObjectName, record, MQ_Q_NAME_LENGTH);
        std::memcpy(o.Ors[i].ObjectQMgrName, record + MQ_Q_NAME_LENGTH, MQ_Q_MGR_NAME_LENGTH);
      }
      o.Od.ObjectRecPtr = o.Ors.data();
    }
    if (MQRR *rrs = PrepareResponses(o.Responses, n, o.Rrs)) o.Od.ResponseRecPtr = rrs;
  }
  return r.Skip(end - r.Pos());
}

void WriteOd(Writer &w, OdIn &o) {
  size_t start = w.Size();
  MQOD out = o.Od;
  out.ObjectRecOffset = o.ObjOffset;
  out.ResponseRecOffset = o.RespOffset;
  PutStruct(w, kOdLayout, &out, o.Version);
  StoreResponses(o.Rrs, o.Responses);
  WriteAreas(w, start, o.Objects, o.Responses);
}

// An MQPMO read from the wire with its records.
struct PmoIn {
  MQPMO Pmo{};
  int Version = 1;
  int32_t PmrOffset = 0, RespOffset = 0;
  RecordArea Pmrs, Responses;
  std::vector<MQRR> Rrs;
};

bool ReadPmo(Reader &r, std::span<const unsigned char> body, PmoIn &p) {
  size_t start = r.Pos();
  p.Version = PeekVersion(r, kPmoLayout, MQPMO_STRUC_ID);
  if (!GetStruct(r, kPmoLayout, &p.Pmo, p.Version)) return false;
  size_t end = r.Pos();
  p.PmrOffset = p.Pmo.PutMsgRecOffset;
  p.RespOffset = p.Pmo.ResponseRecOffset;
  p.Pmo.PutMsgRecOffset = p.Pmo.ResponseRecOffset = 0;
  if (p.Version >= 2 && p.Pmo.RecsPresent > 0) {
    if (p.Pmo.RecsPresent > kMaxRecords) return false;
    size_t n = static_cast<size_t>(p.Pmo.RecsPresent);
    p.Pmrs = {p.PmrOffset, n * PmrSize(p.Pmo.PutMsgRecFields), {}};
    p.Responses = {p.RespOffset, n * kResponseRecordSize, {}};
    if (!ReadArea(body, start, p.Pmrs, end) || !ReadArea(body, start, p.Responses, end)) return false;
    if (!p.Pmrs.Data.empty()) p.Pmo.PutMsgRecPtr = p.Pmrs.Data.data();
    if (MQRR *rrs = PrepareResponses(p.Responses, n, p.Rrs)) p.Pmo.ResponseRecPtr = rrs;
  }
  return r.Skip(end - r.Pos());
}

void WritePmo(Writer &w, PmoIn &p) {
  size_t start = w.Size();
  MQPMO out = p.Pmo;
  out.PutMsgRecOffset = p.PmrOffset;
  out.ResponseRecOffset = p.RespOffset;
  PutStruct(w, kPmoLayout, &out, p.Version);
  StoreResponses(p.Rrs, p.Responses);
  WriteAreas(w, start, p.Pmrs, p.Responses);
}

// The API header of a reply; ReplyLength is filled in when it is sent.
Writer ReplyHead(MQLONG cc, MQLONG rc, MQLONG hobj) {
  Writer w;
  PutApi(w, ApiHeader{0, cc, rc, hobj});
  return w;
}

}  // namespace

// ---- The session ----

const Session::CallRow Session::kCalls[] = {
    {kMqConn, &Session::OnConn, false}, {kMqDisc, &Session::OnDisc, true},   {kMqOpen, &Session::OnOpen, true},
    {kMqClose, &Session::OnClose, true}, {kMqPut, &Session::OnPut, true},    {kMqPut1, &Session::OnPut1, true},
    {kMqGet, &Session::OnGet, true},     {kMqInq, &Session::OnInq, true},    {kMqSet, &Session::OnSet, true},
    {kMqCmit, &Session::OnCmit, true},   {kMqBack, &Session::OnBack, true},
    {kMqSub, &Session::OnSub, true},     {kMqSubRq, &Session::OnSubRq, true},
};

Session::Session(ServerShared &shared, int fd, const Peer &peer, uint64_t id)
    : Shared_(shared), Ch_(fd), Peer_(peer), Id_(id) {}

Session::~Session() = default;

void Session::Break() { Ch_.Shutdown(); }

void Session::NotifyQuiescing() {
  // A call in progress answers for itself (its waits end with 2161), and
  // so does a consumer's ask that is to fail if quiescing.
  if (!Connected_ || InCall_ || AsksEndOnQuiesce_) return;
  Writer w;
  w.Long(1);  // Version
  w.Long(0);  // Hobj: the whole connection
  w.Long(kNotifyQmQuiescing);
  w.Long(MQRC_Q_MGR_QUIESCING);
  Ch_.Send(kNotification, kFirst | kLast, w.Buf());
}

bool Session::PeerGone() const {
  pollfd p{Ch_.Fd(), POLLRDHUP, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// The channel a TCP connection runs over, as its initial data named it.
struct SessionChannel {
  command::ChannelDef Def;
  bool Running = false;  // counted in the channel's instances
  std::string Owner;     // the queue manager's owner
  bool HasCredentials = false;
  std::string AuthUser;
  PasswordCheck Verdict = PasswordCheck::Wrong;
};

void Session::Run() {
  Shared_.Join(this);
  BindCancelFlag(&CancelFlag);
  BindInterruptFlag(&InterruptFlag);
  BindWaitStart([](void *self) { static_cast<Session *>(self)->StartWatch(); }, this);
  // Without a wake descriptor the gets sleep on their condition and the
  // watcher looks at the socket.
  if (int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); efd >= 0) {
    BindWaitSleep(
        [](void *self, Waiter &w, bool unlimited, std::chrono::steady_clock::time_point deadline) {
          return static_cast<Session *>(self)->SleepInGet(w, unlimited, deadline);
        },
        this, std::make_shared<const WakeFd>(efd));
  }
  const char *why = "the client closed its connection";
  if (!Negotiate()) why = "negotiation failed";
  else if (!Serve()) why = "the connection was broken";
  EndConnection(why);
  if (Chl_ && Chl_->Running) Shared_.Channels->End(Id_);
  BindCancelFlag(nullptr);
  BindInterruptFlag(nullptr);
  BindWaitStart(nullptr, nullptr);
  BindWaitSleep(nullptr, nullptr, nullptr);
  Shared_.Forget(this);
  Shared_.Leave(this);
  Ch_.Close();
  Finished_ = true;
}

void Session::EndConnection(const char *why) {
  if (!Connected_) return;
  // A client that went away without MQDISC: its unit of work is backed
  // out, then the connection is ended as a disconnect would.
  MQLONG cc, rc;
  DoBack(Hconn_, &cc, &rc);
  DoDisc(&Hconn_, &cc, &rc);
  {
    std::lock_guard<std::mutex> g(Shared_.LiveMu);
    Connected_ = false;
    Shared_.LiveCv.notify_all();
  }
  --Shared_.Connections;
  LogLine("Connection " + std::to_string(Id_) + " of user " + Peer_.User + " (pid " + std::to_string(Peer_.Pid) +
          ") ended without MQDISC: " + why + "; its unit of work was backed out.");
}

bool Session::Negotiate() {
  for (int round = 0; round < 3; ++round) {
    SegHeader h;
    std::string body;
    if (Ch_.Recv(h, body, kMaxTransmissionSize) != IoResult::Ok || h.Type != kInitialData) return false;
    Reader r({reinterpret_cast<const unsigned char *>(body.data()), body.size()}, h.ByteOrder);
    InitialData theirs;
    if (!DecodeInitialData(r, theirs)) return false;
    if (round == 0 && Peer_.Tcp && !AdmitChannel(h, theirs)) return false;
    InitialData ours;
    bool error = false;
    ours.FapLevel = std::min<uint8_t>(theirs.FapLevel, kFapLevel);
    ours.CapFlags1 = theirs.CapFlags1 & InitialData{}.CapFlags1;
    ours.ECapFlags1 = theirs.CapFlags1 & ~InitialData{}.CapFlags1;
    ours.CapFlags2 = theirs.CapFlags2 & InitialData{}.CapFlags2;
    ours.ECapFlags2 = theirs.CapFlags2 & ~InitialData{}.CapFlags2;
    ours.CapFlags3 = 0;
    ours.ECapFlags3 = theirs.CapFlags3;
    error = ours.ECapFlags1 || ours.ECapFlags2 || ours.ECapFlags3;
    ours.MaxTransmissionSize = std::min(theirs.MaxTransmissionSize, kMaxTransmissionSize);
    if (ours.MaxTransmissionSize < kMinTransmissionSize) {
      ours.MaxTransmissionSize = kMaxTransmissionSize;
      ours.IniErrFlags1 |= 0x04;
      error = true;
    }
    ours.MaxMsgSize = std::min<uint32_t>(theirs.MaxMsgSize, InitialData{}.MaxMsgSize);
    uint32_t hb = HeartbeatSetting();
    int32_t conversations = 1;
    if (Chl_) {
      // A channel's own limits: the lower message length and sharing
      // count of the two ends, the heartbeat as below.
      if (Chl_->Def.MaxMsgL > 0) ours.MaxMsgSize = std::min<uint32_t>(ours.MaxMsgSize, static_cast<uint32_t>(Chl_->Def.MaxMsgL));
      hb = static_cast<uint32_t>(Chl_->Def.HbInt);
      conversations = static_cast<int32_t>(std::min<int64_t>(Chl_->Def.ShareCnv, 1));
    }
    ours.HeartbeatInterval = theirs.HeartbeatInterval == 0 || hb == 0 ? 0 : std::max(theirs.HeartbeatInterval, hb);
    ours.ConvPerSocket = std::clamp(theirs.ConvPerSocket, 0, conversations);
    ours.ChannelName = theirs.ChannelName;
    ours.QMgrName = Shared_.QmName;
    ours.ProcessId = static_cast<int32_t>(getpid());
    ours.ThreadId = static_cast<int32_t>(Id_);
    ours.ProductId = kServerProductId;
    ours.MQMId = Shared_.QmName;
    std::string reply = EncodeInitialData(ours);
    if (Ch_.Send(kInitialData, error ? kFlagError : 0, reply) != IoResult::Ok) return false;
    if (!error) {
      Ch_.MaxSegment = ours.MaxTransmissionSize;
      Ch_.Multiplexed = ours.ConvPerSocket > 0;
      MaxMsg_ = ours.MaxMsgSize;
      Heartbeat_ = ours.HeartbeatInterval;
      if (Chl_) {
        ChannelInstance inst;
        inst.SessionId = Id_;
        inst.Channel = Chl_->Def.Name;
        inst.ChlType = Chl_->Def.ChlType;
        inst.ConnName = Peer_.ConnName;
        inst.Listener = Peer_.Listener;
        inst.StartedAt = TimeStamp();
        inst.User = Peer_.User;
        inst.MaxMsgL = ours.MaxMsgSize;
        inst.HbInt = ours.HeartbeatInterval;
        inst.ShareCnv = ours.ConvPerSocket;
        inst.S = this;
        Shared_.Channels->Begin(inst);
        Chl_->Running = true;
      }
      return true;
    }
    // The client sends its ID again with values we accept.
    Ch_.Multiplexed = ours.ConvPerSocket > 0;
  }
  return false;
}

bool Session::AdmitChannel(const SegHeader &h, const InitialData &theirs) {
  Admission a = Shared_.Channels->Admit(theirs.ChannelName);
  if (a.Refusal != 0) {
    LogLine("Connection " + std::to_string(Id_) + " from " + Peer_.ConnName + " on listener " + Peer_.Listener +
            " refused: " + a.Why + ".");
    Ch_.Send(kStatusData, kFirst | kLast, EncodeStatus(a.Refusal, 0));
    return false;
  }
  if (a.Def.ChlType != MQCHT_SVRCONN) {
    InboundConnection in{Ch_, h, theirs, a.Def, Shared_.QmName, Peer_.ConnName};
    FindInboundChannel(a.Def.ChlType)(in);
    return false;
  }
  Chl_ = std::make_unique<SessionChannel>();
  Chl_->Def = a.Def;
  Chl_->Owner = Peer_.User;
  // Who the connection acts as is decided when it connects (AdmitUser).
  Peer_.Uid = Shared_.Acc.Owner;
  Peer_.Gid = static_cast<gid_t>(-1);
  return true;
}

void Session::TakeCredentials(const std::string &user, std::string &password, bool supported) {
  Chl_->HasCredentials = true;
  Chl_->AuthUser = user;
  Chl_->Verdict = supported ? CheckPassword(Shared_.QmDir, user, password) : PasswordCheck::Wrong;
  std::fill(password.begin(), password.end(), '\0');
}

bool Session::AdmitUser() {
  AuthRequest req;
  req.CheckClient = Shared_.Channels->CheckClient();
  req.HasCredentials = Chl_->HasCredentials;
  req.User = Chl_->AuthUser;
  req.Verdict = Chl_->Verdict;
  req.Loopback = Peer_.Loopback;
  req.McaUser = Chl_->Def.McaUser;
  req.Owner = Chl_->Owner;
  AuthOutcome out = Authenticate(req);
  if (!out.Allowed) {
    LogLine("Connection " + std::to_string(Id_) + " from " + Peer_.ConnName + " on channel " + Chl_->Def.Name +
            " refused: " + out.Why + ".");
    return false;
  }
  Peer_.User = out.User;
  Shared_.Channels->SetUser(Id_, out.User);
  return true;
}

bool Session::IdleBeat() {
  if (!Chl_ || Heartbeat_ == 0) return true;
  int intervalMs = static_cast<int>(std::min<uint32_t>(Heartbeat_, 86400) * 1000);
  if (Ch_.WaitReadable(intervalMs)) return true;
  // Quiet for a whole interval: the client must answer a heartbeat within
  // the next one, or it is taken for gone (a peer that vanished without
  // closing its socket, a network that failed).
  if (Ch_.Send(kHeartbeat, kConfirmRequest | kFirst | kLast, "") != IoResult::Ok) return false;
  if (Ch_.WaitReadable(intervalMs)) return true;
  LogLine("Connection " + std::to_string(Id_) + " from " + Peer_.ConnName + " on channel " + Chl_->Def.Name +
          " did not answer a heartbeat within " + std::to_string(Heartbeat_) + " s; it is ended.");
  return false;
}

bool Session::Serve() {
  for (;;) {
    SegHeader h;
    std::string body;
    // Asks for messages outstanding: answered as messages arrive, until the client sends.
    if (Async_ && Async_->Waiting() && !Async_->Serve()) return false;
    if (!IdleBeat()) return false;
    IoResult r = Ch_.Recv(h, body, MaxMsg_ + kMaxFlowOverhead);
    if (r == IoResult::Closed) return true;
    if (r != IoResult::Ok) {
      if (r == IoResult::TooLarge || r == IoResult::Protocol) {
        Ch_.Send(kStatusData, kFirst | kLast, EncodeStatus(kStatusProtocolLength, 0));
        LogLine("Connection " + std::to_string(Id_) + ": a segment broke the protocol; the connection is closed.");
      }
      return false;
    }
    if (Ch_.Multiplexed && h.Multiplexed) Ch_.ConvId = h.ConvId;
    switch (h.Type) {
      case kUserIdData:
        // What the client says it is: the socket's credentials say better.
        // Over TCP a password in it (older clients) counts as credentials.
        if (Chl_ && !Chl_->HasCredentials && body.size() >= 28) {
          Reader rd({reinterpret_cast<const unsigned char *>(body.data()), body.size()}, h.ByteOrder);
          rd.Skip(4);
          std::string user = rd.Text(12), password = rd.Text(12);
          if (rd.Left() >= 64) {
            if (std::string longUser = rd.Text(64); !longUser.empty()) user = longUser;
          }
          if (!password.empty()) TakeCredentials(user, password, true);
          std::fill(body.begin(), body.end(), '\0');
        }
        continue;
      case kConAuthInfo: {
        ConAuth a;
        Reader rd({reinterpret_cast<const unsigned char *>(body.data()), body.size()}, h.ByteOrder);
        if (!DecodeConAuth(rd, a)) return false;
        if (Chl_) {
          if (!a.UserId.empty()) TakeCredentials(a.UserId, a.Password, a.AuthType == MQCSP_AUTH_USER_ID_AND_PWD);
          std::fill(a.Password.begin(), a.Password.end(), '\0');
          std::fill(body.begin(), body.end(), '\0');
          if (Ch_.Send(kStatusData, kRequestAccepted, "") != IoResult::Ok) return false;
          continue;
        }
        // The socket already proves who the client is: the connection acts
        // as that user whatever user id the application names, so a named
        // user id is noted, never adopted (and no password is checked).
        if (!a.UserId.empty() && a.UserId != Peer_.User) {
          LogLine("Connection " + std::to_string(Id_) + " of user " + Peer_.User + " named user id " + a.UserId +
                  "; it acts as " + Peer_.User + ".");
        }
        if (Ch_.Send(kStatusData, kRequestAccepted, "") != IoResult::Ok) return false;
        continue;
      }
      case kHeartbeat:
        if (h.Flags1 & kConfirmRequest) {
          if (Ch_.Send(kHeartbeat, kFirst | kLast, "") != IoResult::Ok) return false;
        }
        continue;
      case kRequestMsgs:
        if (!Connected_) return false;
        if (!Async_) Async_ = std::make_unique<AsyncConsume>(*this);
        if (!Async_->OnRequest(h, body)) return false;
        continue;
      case kSocketAction: {
        Reader rd({reinterpret_cast<const unsigned char *>(body.data()), body.size()}, h.ByteOrder);
        rd.Long();
        rd.Long();
        int32_t type = rd.Long();
        if (rd.Ok() && type == static_cast<int32_t>(kSocketEndConv)) return true;
        continue;
      }
      default: break;
    }
    const CallRow *row = nullptr;
    for (const CallRow &c : kCalls) {
      if (c.Type == h.Type) {
        row = &c;
        break;
      }
    }
    if (!row) {
      if (h.Type < 0x80 || h.Type > 0x9F) {
        Ch_.Send(kStatusData, kFirst | kLast, EncodeStatus(kStatusProtocolSegmentType, h.Type));
        return false;
      }
      if (!ReplyApi(static_cast<uint8_t>(h.Type | kReplyBit), MQCC_FAILED, MQRC_FUNCTION_NOT_SUPPORTED, 0)) return false;
      continue;
    }
    if (row->NeedsConnection && !Connected_) {
      if (!ReplyApi(static_cast<uint8_t>(h.Type | kReplyBit), MQCC_FAILED, MQRC_HCONN_ERROR, 0)) return false;
      continue;
    }
    if (!(this->*row->Fn)(h, body)) return false;
    if (CancelFlag || Shared_.Stopping) return false;
  }
}

bool Session::Reply(uint8_t type, std::string &head, std::span<const unsigned char> data) {
  // ReplyLength of a reply: the flow's length less the first 8 bytes of
  // its header, as IBM's queue managers fill it.
  size_t total = (Ch_.Multiplexed ? kTshmLength : kTshLength) + head.size() + data.size() - 8;
  Store32(reinterpret_cast<unsigned char *>(head.data()), static_cast<uint32_t>(total), kBigEndian);
  return Ch_.Send(type, kFirst | kLast, head, data) == IoResult::Ok;
}

bool Session::ReplyApi(uint8_t type, MQLONG cc, MQLONG rc, MQLONG hobj) {
  Writer w = ReplyHead(cc, rc, hobj);
  return Reply(type, w.Buf());
}

MQLONG Session::Refusal(MQLONG options) const {
  if (Shared_.Stopping) return MQRC_Q_MGR_STOPPING;
  if (Shared_.Quiescing && (options & kFailIfQuiescing)) return MQRC_Q_MGR_QUIESCING;
  return MQRC_NONE;
}

void Session::BeginCall(bool wait) {
  InCall_ = true;
  InterruptFlag = false;
  if (wait) {
    LastBeat = std::chrono::steady_clock::now();  // heartbeats are due an interval into the wait
    BeatAwaited = false;
  }
}

bool Session::SleepInGet(Waiter &w, bool unlimited, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  // What the channel has read already poll does not see: heartbeat answers
  // are taken, anything else ends the wait (the client wants to go on).
  while (Ch_.Buffered() > 0 && TakeHeartbeatAnswer()) {
  }
  if (Ch_.Buffered() > 0) {
    InterruptFlag = true;
    return true;
  }
  std::shared_ptr<const WakeFd> wake = WaitWakeFd();
  for (;;) {
    if (w.TakePollSignal()) return true;
    auto now = steady_clock::now();
    if (!unlimited && now >= deadline) return false;
    auto until = unlimited ? steady_clock::time_point::max() : deadline;
    if (Heartbeat_ > 0) until = std::min(until, LastBeat + seconds(Heartbeat_));
    int ms = until == steady_clock::time_point::max()
                 ? -1
                 : static_cast<int>(std::clamp<int64_t>(ceil<milliseconds>(until - now).count(), 0, 86400000));
    pollfd p[2] = {{Ch_.Fd(), POLLIN | POLLRDHUP, 0}, {wake->Fd, POLLIN, 0}};
    int n = poll(p, 2, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;
    // A client that has gone is seen before a message that came meanwhile,
    // which it could no longer be given.
    if (p[0].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) {
      CancelFlag = true;  // its get ends, its unit of work is backed out
      return true;
    }
    if (p[1].revents & POLLIN) {
      wake->Drain();  // for this waiter or an earlier one: the loop's first line tells
      continue;
    }
    if (p[0].revents & POLLIN) {
      if (TakeHeartbeatAnswer()) continue;
      InterruptFlag = true;
      return true;
    }
    if (!BeatIfDue(steady_clock::now())) return true;  // unanswered: dropped
  }
}

void Session::StartWatch() {
  // What the client sent after the get and the channel has read already is
  // not seen by a watch of the socket: heartbeat answers are taken, and
  // anything else ends the wait now.
  while (Ch_.Buffered() > 0 && TakeHeartbeatAnswer()) {
  }
  if (Ch_.Buffered() > 0) InterruptFlag = true;
  // Only a get that finds nothing and sleeps is watched: one that is
  // answered at once costs no system call for it.
  Shared_.Watch(this);
  Watched_ = true;
}

bool Session::BeatIfDue(std::chrono::steady_clock::time_point now) {
  if (Heartbeat_ == 0 || now - LastBeat < std::chrono::seconds(Heartbeat_)) return true;
  if (BeatAwaited) {
    // A whole interval went by without the answer to our request: the
    // client has stopped or its link is dead. It is dropped, so that what
    // it holds (its unit of work, its locks) goes back to the others.
    LogLine("Connection " + std::to_string(Id_) + " of user " + Peer_.User + " (pid " + std::to_string(Peer_.Pid) +
            ") did not answer a heartbeat within " + std::to_string(Heartbeat_) + " s; it is ended.");
    CancelFlag = true;
    Ch_.Shutdown();
    return false;
  }
  LastBeat = now;
  BeatAwaited = true;
  Ch_.Send(kHeartbeat, kConfirmRequest | kFirst | kLast, "");
  return true;
}

bool Session::TakeHeartbeatAnswer() {
  SegHeader h;
  if (!Ch_.PeekHeader(h) || h.Type != kHeartbeat || (h.Flags1 & kConfirmRequest) || h.Length > kTshmLength + 64) {
    return false;
  }
  if (Ch_.Skip(h.Length) != IoResult::Ok) return false;
  BeatAwaited = false;
  LastBeat = std::chrono::steady_clock::now();  // the next request one interval after this answer
  return true;
}

void Session::EndCall() {
  if (Watched_) Shared_.Unwatch(this);
  Watched_ = false;
  InCall_ = false;
}

// ---- The calls ----

namespace {

std::span<const unsigned char> Bytes(const std::string &s) {
  return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

}  // namespace

bool Session::OnConn(const SegHeader &h, std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  ApiHeader api;
  ConnBody cb;
  if (!GetApi(r, api) || !GetConn(r, cb)) return false;
  ConnBody out = cb;
  out.ProductId = kServerProductId;
  out.MQMId = Shared_.QmName;
  auto answer = [&](MQLONG cc, MQLONG rc) {
    Writer w = ReplyHead(cc, rc, 0);
    PutConn(w, out, true);
    return Reply(kMqConn | kReplyBit, w.Buf());
  };
  if (Connected_) return answer(MQCC_FAILED, MQRC_ALREADY_CONNECTED);
  if (Chl_ && !AdmitUser()) {
    // A refusal takes its time, so passwords cannot be tried quickly.
    std::this_thread::sleep_for(kAuthFailureDelay);
    return answer(MQCC_FAILED, MQRC_NOT_AUTHORIZED);
  }
  if (!MayConnect(Shared_.Acc, Peer_.Uid, Peer_.Gid)) {
    LogLine("Connection " + std::to_string(Id_) + " of user " + Peer_.User + " (uid " + std::to_string(Peer_.Uid) +
            ", pid " + std::to_string(Peer_.Pid) + ") refused: not authorized for queue manager " + Shared_.QmName +
            ".");
    command::EventSink::Instance().Raise(
        Shared_.QmName, command::NotAuthorizedEvent(Shared_.QmName, MQRQ_CONN_NOT_AUTHORIZED, Peer_.User,
                                                    {cb.ApplName, cb.ApplType, Peer_.User}));
    return answer(MQCC_FAILED, MQRC_NOT_AUTHORIZED);
  }
  if (Shared_.Stopping) return answer(MQCC_FAILED, MQRC_Q_MGR_STOPPING);
  if (Shared_.Quiescing) return answer(MQCC_FAILED, MQRC_Q_MGR_QUIESCING);
  std::string name = cb.QMgrName;
  if (!name.empty() && name[0] == '*') name = FromField(name.c_str() + 1, name.size() - 1);
  if (!name.empty() && name != Shared_.QmName) return answer(MQCC_FAILED, MQRC_Q_MGR_NAME_ERROR);
  ClientIdentity id{Peer_.User, Peer_.Uid, cb.ApplName, Peer_.Pid};
  MQCNO cno = MQCNO_DEFAULT;
  cno.Version = MQCNO_VERSION_5;
  cno.Options = cb.XOptions & (MQCNO_STANDARD_BINDING | MQCNO_FASTPATH_BINDING | MQCNO_SHARED_BINDING |
                               MQCNO_ISOLATED_BINDING | MQCNO_LOCAL_BINDING);
  char qm[MQ_Q_MGR_NAME_LENGTH];
  ToField(qm, sizeof qm, Shared_.QmName);
  MQLONG cc = MQCC_FAILED, rc = MQRC_UNEXPECTED_ERROR;
  Shared_.SettleDeparted(this);
  SetClientIdentity(&id);
  BeginCall(false);
  DoConnx(qm, &cno, &Hconn_, &cc, &rc);
  EndCall();
  SetClientIdentity(nullptr);
  if (cc != MQCC_FAILED) {
    Connected_ = true;
    ++Shared_.Connections;
    std::memcpy(out.ConnectionId, cno.ConnectionId, sizeof out.ConnectionId);
  }
  return answer(cc, rc);
}

bool Session::OnDisc(const SegHeader &, std::string &) {
  MQLONG cc, rc;
  if (Async_) Async_->ForgetAll();
  BeginCall(false);
  DoDisc(&Hconn_, &cc, &rc);
  EndCall();
  Connected_ = false;
  --Shared_.Connections;
  return ReplyApi(kMqDisc | kReplyBit, cc, rc, 0);
}

bool Session::OnOpen(const SegHeader &h, std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  ApiHeader api;
  OdIn od;
  if (!GetApi(r, api) || !ReadOd(r, Bytes(body), od)) return false;
  MQLONG options = r.Long();
  if (!r.Ok()) return false;
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  MQLONG cc = MQCC_FAILED, rc = Refusal(options);
  if (rc == MQRC_NONE) {
    BeginCall(false);
    DoOpen(Hconn_, &od.Od, options, &hobj, &cc, &rc);
    EndCall();
  }
  Writer w = ReplyHead(cc, rc, hobj);
  WriteOd(w, od);
  w.Long(options);
  return Reply(kMqOpen | kReplyBit, w.Buf());
}

bool Session::OnSub(const SegHeader &h, std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  ApiHeader api;
  MQSD sd{};
  SdStrings s;
  if (!GetApi(r, api) || !GetSdRequest(r, Bytes(body), sd, s)) return false;
  std::pair<MQCHARV *, std::string *> strings[] = {
      {&sd.ObjectString, &s.Object}, {&sd.SubName, &s.Name}, {&sd.SubUserData, &s.UserData},
      {&sd.SelectionString, &s.Selection}};
  for (auto &[v, text] : strings) {
    v->VSPtr = text->data();
    v->VSLength = v->VSBufSize = static_cast<MQLONG>(text->size());
  }
  // The resolved topic string comes back whole, whatever the client's
  // buffer holds: the client copies what fits.
  std::string resolved(kMaxTopicLength, '\0');
  sd.ResObjectString.VSPtr = resolved.data();
  sd.ResObjectString.VSBufSize = static_cast<MQLONG>(resolved.size());
  MQHOBJ hobj = api.Hobj, hsub = MQHO_UNUSABLE_HOBJ;
  MQLONG cc = MQCC_FAILED, rc = Refusal(sd.Options);
  if (rc == MQRC_NONE) {
    BeginCall(false);
    DoSub(Hconn_, &sd, &hobj, &hsub, &cc, &rc);
    EndCall();
  }
  bool managed = cc != MQCC_FAILED && (sd.Options & MQSO_MANAGED) != 0;
  size_t n = cc == MQCC_FAILED ? 0 : std::min(resolved.size(), static_cast<size_t>(std::max<MQLONG>(sd.ResObjectString.VSLength, 0)));
  Writer w = ReplyHead(cc, rc, cc == MQCC_FAILED ? MQHO_UNUSABLE_HOBJ : hsub);
  PutSdReply(w, sd);
  w.Long(managed ? hobj : MQHO_NONE);
  w.Long(static_cast<int32_t>(n));
  w.Bytes(resolved.data(), n);
  return Reply(kMqSub | kReplyBit, w.Buf());
}

bool Session::OnSubRq(const SegHeader &h, std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  ApiHeader api;
  MQSRO sro = MQSRO_DEFAULT;
  if (!GetApi(r, api)) return false;
  MQLONG action = r.Long();
  if (!GetStruct(r, kSroLayout, &sro, 1)) return false;
  MQLONG cc = MQCC_FAILED, rc = Refusal(sro.Options);
  if (rc == MQRC_NONE) {
    BeginCall(false);
    DoSubRq(Hconn_, api.Hobj, action, &sro, &cc, &rc);
    EndCall();
  }
  Writer w = ReplyHead(cc, rc, api.Hobj);
  w.Long(action);
  PutStruct(w, kSroLayout, &sro, 1);
  return Reply(kMqSubRq | kReplyBit, w.Buf());
}

bool Session::OnClose(const SegHeader &h, std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api)) return false;
  MQLONG options = r.Long();
  if (!r.Ok()) return false;
  MQHOBJ hobj = api.Hobj;
  MQLONG cc, rc;
  if (Async_ && !Async_->Forget(hobj)) return false;
  BeginCall(false);
  DoClose(Hconn_, &hobj, options, &cc, &rc);
  EndCall();
  return ReplyApi(kMqClose | kReplyBit, cc, rc, hobj);
}

bool Session::OnPut(const SegHeader &h, std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  ApiHeader api;
  MQMD md{};
  PmoIn pmo;
  if (!GetApi(r, api)) return false;
  int mdv = PeekVersion(r, kMdLayout, MQMD_STRUC_ID);
  if (!GetStruct(r, kMdLayout, &md, mdv) || !ReadPmo(r, Bytes(body), pmo)) return false;
  int32_t len = r.Long();
  if (!r.Ok() || (len > 0 && static_cast<size_t>(len) > r.Left())) return false;
  MQLONG cc = MQCC_FAILED, rc = Refusal(pmo.Pmo.Options);
  if (rc == MQRC_NONE) {
    BeginCall(false);
    DoPut(Hconn_, api.Hobj, &md, &pmo.Pmo, len, len > 0 ? const_cast<unsigned char *>(r.Here()) : nullptr, &cc, &rc);
    EndCall();
  }
  Writer w = ReplyHead(cc, rc, api.Hobj);
  PutStruct(w, kMdLayout, &md, mdv);
  WritePmo(w, pmo);
  w.Long(len);
  return Reply(kMqPut | kReplyBit, w.Buf());
}

bool Session::OnPut1(const SegHeader &h, std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  ApiHeader api;
  OdIn od;
  MQMD md{};
  PmoIn pmo;
  if (!GetApi(r, api) || !ReadOd(r, Bytes(body), od)) return false;
  int mdv = PeekVersion(r, kMdLayout, MQMD_STRUC_ID);
  if (!GetStruct(r, kMdLayout, &md, mdv) || !ReadPmo(r, Bytes(body), pmo)) return false;
  int32_t len = r.Long();
  if (!r.Ok() || (len > 0 && static_cast<size_t>(len) > r.Left())) return false;
  MQLONG cc = MQCC_FAILED, rc = Refusal(pmo.Pmo.Options);
  if (rc == MQRC_NONE) {
    BeginCall(false);
    DoPut1(Hconn_, &od.Od, &md, &pmo.Pmo, len, len > 0 ? const_cast<unsigned char *>(r.Here()) : nullptr, &cc,
           &rc);
    EndCall();
  }
  Writer w = ReplyHead(cc, rc, 0);
  WriteOd(w, od);
  PutStruct(w, kMdLayout, &md, mdv);
  WritePmo(w, pmo);
  w.Long(len);
  return Reply(kMqPut1 | kReplyBit, w.Buf());
}

bool Session::OnGet(const SegHeader &h, std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  ApiHeader api;
  MQMD md{};
  MQGMO gmo{};
  if (!GetApi(r, api)) return false;
  int mdv = PeekVersion(r, kMdLayout, MQMD_STRUC_ID);
  if (!GetStruct(r, kMdLayout, &md, mdv)) return false;
  int gmov = PeekVersion(r, kGmoLayout, MQGMO_STRUC_ID);
  if (!GetStruct(r, kGmoLayout, &gmo, gmov)) return false;
  int32_t bufLen = r.Long();
  if (!r.Ok()) return false;
  // The buffer the message is got into: the one copy of the data on its way
  // to the client. Never larger than a message can be.
  size_t want = bufLen > 0 ? std::min<size_t>(static_cast<size_t>(bufLen), MaxMsg_) : 0;
  if (want > GetBufSize_) {
    GetBuf_.reset(new unsigned char[want]);
    GetBufSize_ = want;
  }
  MQLONG dataLen = 0, cc = MQCC_FAILED, rc = Refusal(gmo.Options);
  std::vector<unsigned char> properties;  // for the client's message handle, in front of the data
  if (rc == MQRC_NONE) {
    BeginCall((gmo.Options & MQGMO_WAIT) != 0);
    DoGet(Hconn_, api.Hobj, &md, &gmo, static_cast<MQLONG>(bufLen > 0 ? want : bufLen),
          want > 0 ? GetBuf_.get() : nullptr, &dataLen, &cc, &rc, &properties);
    EndCall();
  }
  size_t n = cc == MQCC_FAILED ? 0 : std::min<size_t>(want, dataLen > 0 ? static_cast<size_t>(dataLen) : 0);
  if (!properties.empty()) std::memcpy(md.Format, MQFMT_RF_HEADER_2, sizeof md.Format);
  Writer w = ReplyHead(cc, rc, api.Hobj);
  PutStruct(w, kMdLayout, &md, mdv);
  PutStruct(w, kGmoLayout, &gmo, gmov);
  w.Long(dataLen + static_cast<MQLONG>(properties.size()));
  if (!properties.empty()) w.Bytes(properties.data(), properties.size());
  bool ok = Reply(kMqGet | kReplyBit, w.Buf(), {GetBuf_.get(), n});
  if (GetBufSize_ > kKeptGetBuffer) {
    GetBuf_.reset();
    GetBufSize_ = 0;
  }
  return ok;
}

bool Session::OnInq(const SegHeader &h, std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api)) return false;
  MQLONG count = r.Long(), intCount = r.Long(), charLen = r.Long();
  if (!r.Ok() || count < 0 || count > 256 || static_cast<size_t>(count) * 4 > r.Left()) return false;
  std::vector<MQLONG> sel(static_cast<size_t>(count));
  for (MQLONG &s : sel) s = r.Long();
  // No more integers or characters can be returned than 256 selectors fill.
  MQLONG ints = std::min<MQLONG>(intCount, 256);
  MQLONG chars = std::min<MQLONG>(charLen, 256 * 1024);
  std::vector<MQLONG> iv(static_cast<size_t>(std::max<MQLONG>(ints, 0)));
  std::string cv(static_cast<size_t>(std::max<MQLONG>(chars, 0)), ' ');
  MQLONG cc, rc;
  BeginCall(false);
  DoInq(Hconn_, api.Hobj, count, sel.empty() ? nullptr : sel.data(), ints, iv.empty() ? nullptr : iv.data(), chars,
        cv.empty() ? nullptr : cv.data(), &cc, &rc);
  EndCall();
  Writer w = ReplyHead(cc, rc, api.Hobj);
  w.Long(count);
  w.Long(ints);
  w.Long(chars);
  for (MQLONG s : sel) w.Long(s);
  for (MQLONG v : iv) w.Long(v);
  w.Bytes(cv.data(), cv.size());
  return Reply(kMqInq | kReplyBit, w.Buf());
}

bool Session::OnSet(const SegHeader &h, std::string &body) {
  Reader r(Bytes(body), h.ByteOrder);
  ApiHeader api;
  if (!GetApi(r, api)) return false;
  MQLONG count = r.Long(), intCount = r.Long(), charLen = r.Long();
  if (!r.Ok() || count < 0 || count > 256 || intCount < 0 || charLen < 0 ||
      (static_cast<size_t>(count) + static_cast<size_t>(intCount)) * 4 + static_cast<size_t>(charLen) > r.Left()) {
    return false;
  }
  std::vector<MQLONG> sel(static_cast<size_t>(count)), iv(static_cast<size_t>(intCount));
  for (MQLONG &s : sel) s = r.Long();
  for (MQLONG &v : iv) v = r.Long();
  std::string cv(reinterpret_cast<const char *>(r.Here()), static_cast<size_t>(charLen));
  MQLONG cc, rc;
  BeginCall(false);
  DoSet(Hconn_, api.Hobj, count, sel.empty() ? nullptr : sel.data(), intCount, iv.empty() ? nullptr : iv.data(),
        charLen, cv.empty() ? nullptr : cv.data(), &cc, &rc);
  EndCall();
  return ReplyApi(kMqSet | kReplyBit, cc, rc, api.Hobj);
}

bool Session::OnCmit(const SegHeader &, std::string &) {
  MQLONG cc, rc;
  BeginCall(false);
  DoCmit(Hconn_, &cc, &rc);
  EndCall();
  return ReplyApi(kMqCmit | kReplyBit, cc, rc, 0);
}

bool Session::OnBack(const SegHeader &, std::string &) {
  MQLONG cc, rc;
  BeginCall(false);
  DoBack(Hconn_, &cc, &rc);
  EndCall();
  return ReplyApi(kMqBack | kReplyBit, cc, rc, 0);
}

}  // namespace pelkqm::server
