// The client's side of the consumers' flows (wire/async_msgs.h): asks for
// messages, their cancels, and the answers, which any call reading the
// socket may meet and sets aside for the consumers' thread.
#include "client/client.h"
#include "client/conn.h"
#include "client/message_handles.h"
#include "core/properties.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelkqm::client {

using namespace wire;

namespace {

constexpr size_t kAnswerLimit = 104857600 + (1 << 20);  // largest message plus its descriptor
constexpr int kPartialHeaderWaitMs = 50;                // a segment header split across reads

std::span<const unsigned char> Bytes(const std::string &s) {
  return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

bool Answer(Conn &c, const SegHeader &h) {
  return !(h.Flags1 & kConfirmRequest) || c.Ch->Send(kHeartbeat, kFirst | kLast, "") == IoResult::Ok;
}

// The application's handle an answer is for: the ask it answers, or the
// open whose server handle it names.
MQHOBJ AppHandle(Conn &c, const AsyncHeader &a, bool &cancelled) {
  for (auto it = c.Asks.begin(); it != c.Asks.end(); ++it) {
    if (it->second.ServerHobj == a.Hobj && it->second.Index == a.GlobalIndex) {
      MQHOBJ app = it->first;
      cancelled = it->second.Cancelled;
      c.Asks.erase(it);  // answered: nothing more comes for it
      return app;
    }
  }
  for (const auto &[app, rec] : c.Opens) {
    if (rec.ServerHobj == a.Hobj) return app;
  }
  return 0;
}

}  // namespace

bool SetAsideAsync(Conn &c, const SegHeader &h, std::string &body) {
  Arrival a;
  a.Order = h.ByteOrder;
  size_t n = 0;
  if (!DecodeAsyncHeader(Bytes(body), h.ByteOrder, a.H, n) || a.H.SegIndex != 0) return false;
  a.Body.assign(body, n, std::string::npos);
  // Later segments: each its own short header, then more of the message.
  for (bool last = (h.Flags1 & kLast) != 0; !last;) {
    SegHeader s;
    std::string more;
    if (c.Ch->Recv(s, more, kAnswerLimit) != IoResult::Ok) return false;
    if (s.Type == kHeartbeat) {
      if (!Answer(c, s)) return false;
      continue;
    }
    if (s.Type == kNotification) {
      c.LateNotes.emplace_back(s, std::move(more));
      continue;
    }
    AsyncHeader next;
    if (s.Type != kAsyncMessage || !DecodeAsyncHeader(Bytes(more), s.ByteOrder, next, n) || next.SegIndex == 0 ||
        next.Hobj != a.H.Hobj || a.Body.size() + (more.size() - n) > kAnswerLimit) {
      return false;
    }
    a.Body.append(more, n, std::string::npos);
    last = (s.Flags1 & kLast) != 0;
  }
  if (!a.Body.empty()) {
    Reader r(Bytes(a.Body), a.Order);
    int version = r.Left() >= 8 ? static_cast<int32_t>(Load32(r.Here() + 4, r.Order())) : 0;
    if (version < MQMD_VERSION_1 || version > kMdLayout.MaxVersion() || !GetStruct(r, kMdLayout, &a.Md, version)) {
      return false;
    }
    a.Md.Version = version;
    a.DataAt = r.Pos();
  }
  a.App = AppHandle(c, a.H, a.Cancelled);
  if (a.App != 0) c.Arrived.push_back(std::move(a));
  return true;
}

IoResult TakeAsyncAhead(Conn &c) {
  for (;;) {
    SegHeader h;
    if (!c.Ch->PeekHeader(h)) {
      // Nothing there yet, or a header still on its way: an answer may
      // come before the reply, so the next header is waited for.
      pollfd p{c.Ch->Fd(), POLLIN | POLLRDHUP, 0};
      int n = poll(&p, 1, -1);
      if (n < 0 && errno != EINTR) return IoResult::Failed;
      if (n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return IoResult::Ok;  // the reader sees it go
      continue;
    }
    if (h.Type != kAsyncMessage) return IoResult::Ok;
    std::string body;
    if (IoResult r = c.Ch->Recv(h, body, kAnswerLimit); r != IoResult::Ok) return r;
    if (!SetAsideAsync(c, h, body)) return IoResult::Protocol;
  }
}

bool SendAsk(Conn &c, MQHOBJ hobj, const Callback &cb, MQLONG ctlOptions) {
  if (!c.Ch) return false;
  MsgRequest q;
  q.Hobj = ServerHobj(c, hobj);
  q.MaxMsgLen = static_cast<uint32_t>(cb.AskLength);
  q.RqstBytes = std::max<uint32_t>(q.MaxMsgLen, 1);
  q.Options = cb.Gmo.Options;
  // Asked of the callback or of MQCTL, its gets end when the queue manager quiesces.
  if ((cb.Cbd.Options & MQCBDO_FAIL_IF_QUIESCING) || (ctlOptions & MQCTLO_FAIL_IF_QUIESCING)) {
    q.Options |= MQGMO_FAIL_IF_QUIESCING;
  }
  // Properties for a message handle come in front of the data, to be
  // taken off here, as for MQGET.
  MQHMSG handle = MQHM_NONE;
  if (GetHandle(&cb.Gmo, handle) == MQRC_NONE && handle != MQHM_NONE &&
      DeliveryFor(cb.Gmo.Options, true) == PropertyDelivery::Prefix) {
    q.Options |= MQGMO_PROPERTIES_IN_HANDLE;
  }
  bool waits = (cb.Gmo.Options & MQGMO_WAIT) != 0;
  q.WaitInterval = waits ? cb.Gmo.WaitInterval : MQWI_UNLIMITED;
  q.Options |= MQGMO_WAIT;  // a consumer waits for its messages
  q.Flags = kRequestSelection;
  q.GlobalIndex = ++c.NextAsk;
  q.MdVersion = static_cast<uint16_t>(std::clamp<MQLONG>(cb.Md.Version, MQMD_VERSION_1, MQMD_VERSION_2));
  q.Ccsid = cb.Md.CodedCharSetId;
  q.Encoding = cb.Md.Encoding;
  q.MsgSeqNumber = cb.Md.Version >= MQMD_VERSION_2 ? cb.Md.MsgSeqNumber : 1;
  q.Offset = cb.Md.Version >= MQMD_VERSION_2 ? cb.Md.Offset : 0;
  // Which fields select: the get options' match options, or for a version 1
  // descriptor the ids that are not empty, as MQGET takes them.
  MQLONG match = cb.Gmo.Version >= MQGMO_VERSION_2 ? cb.Gmo.MatchOptions : 0;
  if (cb.Gmo.Version < MQGMO_VERSION_2) {
    MQBYTE24 none{};
    if (std::memcmp(cb.Md.MsgId, none, 24) != 0) match |= MQMO_MATCH_MSG_ID;
    if (std::memcmp(cb.Md.CorrelId, none, 24) != 0) match |= MQMO_MATCH_CORREL_ID;
  }
  q.MatchOptions = match;
  std::memcpy(q.MsgId, cb.Md.MsgId, 24);
  std::memcpy(q.CorrelId, cb.Md.CorrelId, 24);
  if (cb.Md.Version >= MQMD_VERSION_2) std::memcpy(q.GroupId, cb.Md.GroupId, 24);
  if (cb.Gmo.Version >= MQGMO_VERSION_3) std::memcpy(q.MsgToken, cb.Gmo.MsgToken, 16);
  if (c.Ch->Send(kRequestMsgs, kFirst | kLast, EncodeRequest(q)) != IoResult::Ok) return false;
  c.Asks[hobj] = {q.Hobj, q.GlobalIndex, false};
  return true;
}

bool SendCancel(Conn &c, MQHOBJ hobj) {
  auto it = c.Asks.find(hobj);
  if (it == c.Asks.end() || it->second.Cancelled) return true;
  MsgRequest q;
  q.Hobj = it->second.ServerHobj;
  q.RqstBytes = 0;
  q.GlobalIndex = it->second.Index;
  it->second.Cancelled = true;
  return c.Ch && c.Ch->Send(kRequestMsgs, kFirst | kLast, EncodeRequest(q)) == IoResult::Ok;
}

bool ReadWaiting(Conn &c, std::vector<std::pair<SegHeader, std::string>> &notes) {
  while (c.Ch && (c.Ch->Buffered() > 0 || c.Ch->WaitReadable(0))) {
    SegHeader h;
    std::string body;
    if (c.Ch->Recv(h, body, kAnswerLimit) != IoResult::Ok) return false;
    switch (h.Type) {
      case kAsyncMessage:
        if (!SetAsideAsync(c, h, body)) return false;
        break;
      case kHeartbeat:
        if (!Answer(c, h)) return false;
        break;
      case kNotification: notes.emplace_back(h, std::move(body)); break;
      default: return false;  // nothing else comes unasked
    }
  }
  for (auto &n : c.LateNotes) notes.push_back(std::move(n));
  c.LateNotes.clear();
  return c.Ch != nullptr;
}

namespace {

// Reads until no ask the test names is left.
template <typename Left>
bool ReadUntil(Conn &c, Left left) {
  std::vector<std::pair<SegHeader, std::string>> notes;
  while (left()) {
    // Each cancel is answered at once; a silent server for a heartbeat
    // interval and the next is gone.
    int ms = c.HeartbeatSeconds > 0 ? c.HeartbeatSeconds * 2000 : -1;
    if (!c.Ch || !c.Ch->WaitReadable(ms) || !ReadWaiting(c, notes)) return false;
  }
  // Passed on by the caller once it has let the wire go.
  for (auto &n : notes) c.LateNotes.push_back(std::move(n));
  return true;
}

}  // namespace

bool SettleAsks(Conn &c) {
  for (auto &[hobj, ask] : c.Asks) {
    if (!SendCancel(c, hobj)) return false;
  }
  return ReadUntil(c, [&] { return !c.Asks.empty(); });
}

bool SettleAsk(Conn &c, MQHOBJ hobj) {
  if (!c.Asks.count(hobj)) return true;
  if (!SendCancel(c, hobj)) return false;
  return ReadUntil(c, [&] { return c.Asks.count(hobj) > 0; });
}


}  // namespace pelkqm::client
