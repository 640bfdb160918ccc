// Asks for messages and their answers (async_consume.h).
#include "server/async_consume.h"

#include "core/consume_wait.h"
#include "core/qm.h"
#include "core/server_hooks.h"
#include "server/session.h"
#include "server/shared.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pelkqm::server {

using namespace wire;

namespace {

constexpr size_t kKeptBuffer = 1 << 20;  // a larger message's buffer is freed once it is sent

std::span<const unsigned char> Bytes(const std::string &s) {
  return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// The descriptor and get options of an ask's get, from what the ask carries.
void GetFields(const MsgRequest &q, MQMD &md, MQGMO &gmo) {
  md = MQMD{MQMD_DEFAULT};
  md.Version = q.MdVersion == MQMD_VERSION_1 ? MQMD_VERSION_1 : MQMD_VERSION_2;
  std::memcpy(md.MsgId, q.MsgId, sizeof md.MsgId);
  std::memcpy(md.CorrelId, q.CorrelId, sizeof md.CorrelId);
  std::memcpy(md.GroupId, q.GroupId, sizeof md.GroupId);
  md.MsgSeqNumber = q.MsgSeqNumber;
  md.Offset = q.Offset;
  if (q.Options & MQGMO_CONVERT) {
    md.CodedCharSetId = q.Ccsid;
    md.Encoding = q.Encoding;
  }
  gmo = MQGMO{MQGMO_DEFAULT};
  gmo.Version = MQGMO_VERSION_4;
  // The wait is the ask's, kept here; each look at the queue does not wait.
  gmo.Options = q.Options & ~MQGMO_WAIT;
  gmo.MatchOptions = q.MatchOptions;
  std::memcpy(gmo.MsgToken, q.MsgToken, sizeof gmo.MsgToken);
  // Properties for a message handle come in front of the data, as for
  // MQGET; the handle itself is the client's.
  if (q.Options & MQGMO_PROPERTIES_IN_HANDLE) gmo.MsgHandle = 1;
}

}  // namespace

bool AsyncConsume::OnRequest(const SegHeader &h, const std::string &body) {
  MsgRequest q;
  if (!DecodeRequest(Bytes(body), h.ByteOrder, q)) return false;
  auto it = Asks_.find(q.Hobj);
  if (q.RqstBytes == 0) {
    // A cancel: the ask still open is answered now; one already answered
    // has nothing more to say.
    if (it == Asks_.end()) return true;
    Ask a = it->second;
    Asks_.erase(it);
    Changed();
    return SendReason(a, MQRC_NO_MSG_AVAILABLE);
  }
  Ask a;
  if (!(q.Flags & kRequestSelection) && it != Asks_.end()) {
    // A repeated ask without its selection keeps the one it had.
    MsgRequest keep = it->second.Q;
    keep.RecvBytes = q.RecvBytes;
    keep.RqstBytes = q.RqstBytes;
    keep.GlobalIndex = q.GlobalIndex;
    q = keep;
  }
  a.Q = q;
  a.Unlimited = !(q.Options & MQGMO_WAIT) || q.WaitInterval == MQWI_UNLIMITED || q.WaitInterval < 0;
  a.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.Unlimited ? 0 : q.WaitInterval);
  Asks_[q.Hobj] = a;
  Changed();
  return true;
}

void AsyncConsume::Changed() {
  bool fiq = false;
  for (const auto &[hobj, a] : Asks_) fiq = fiq || (a.Q.Options & MQGMO_FAIL_IF_QUIESCING);
  S_.AsksEndOnQuiesce_ = fiq;
}

bool AsyncConsume::Forget(MQHOBJ hobj) {
  Sent_.erase(hobj);
  auto it = Asks_.find(hobj);
  if (it == Asks_.end()) return true;
  Ask a = it->second;
  Asks_.erase(it);
  Changed();
  return SendReason(a, MQRC_NO_MSG_AVAILABLE);
}

void AsyncConsume::ForgetAll() {
  Asks_.clear();
  Sent_.clear();
  Changed();
}

bool AsyncConsume::SendReason(const Ask &a, MQLONG reason) {
  AsyncHeader ah;
  ah.Hobj = a.Q.Hobj;
  ah.MsgIndex = Sent_[a.Q.Hobj];
  ah.GlobalIndex = a.Q.GlobalIndex;
  ah.SelectionIndex = a.Q.SelectionIndex;
  ah.Reason = reason;
  std::string head = EncodeAsyncHeader(ah);
  ah.SegLength = static_cast<uint32_t>(head.size());
  head = EncodeAsyncHeader(ah);
  return S_.Ch_.Send(kAsyncMessage, kFirst | kLast, head) == IoResult::Ok;
}

bool AsyncConsume::SendMessage(const Ask &a, MQLONG reason, const MQMD &md, const MQGMO &gmo, MQLONG dataLen,
                               const std::vector<unsigned char> &properties, size_t copied) {
  AsyncHeader ah;
  ah.Hobj = a.Q.Hobj;
  ah.MsgIndex = ++Sent_[a.Q.Hobj];
  ah.GlobalIndex = a.Q.GlobalIndex;
  ah.SelectionIndex = a.Q.SelectionIndex;
  ah.Reason = reason;
  ah.TotalLength = static_cast<uint32_t>(std::max<MQLONG>(dataLen, 0) + static_cast<MQLONG>(properties.size()));
  ah.ActualLength = static_cast<uint32_t>(copied + properties.size());
  std::memcpy(ah.MsgToken, gmo.MsgToken, sizeof ah.MsgToken);
  ah.Status = static_cast<uint16_t>(static_cast<unsigned char>(gmo.GroupStatus) << 8 |
                                    static_cast<unsigned char>(gmo.SegmentStatus));
  ah.ResolvedQName = FromField(gmo.ResolvedQName, sizeof gmo.ResolvedQName);
  Writer mdw;
  PutStruct(mdw, kMdLayout, &md, md.Version);
  // The message: properties for a handle first, then the data got.
  std::vector<unsigned char> props = properties;
  std::span<const unsigned char> data(S_.GetBuf_.get(), copied);
  size_t hsize = S_.Ch_.Multiplexed ? kTshmLength : kTshLength;
  size_t room = std::max<size_t>(S_.Ch_.MaxSegment, kMinTransmissionSize) - hsize;
  size_t total = props.size() + data.size(), sent = 0;
  // Each segment has its own header: the long one with the descriptor on
  // the first, the short one on the others.
  for (uint16_t index = 0;; ++index) {
    ah.SegIndex = index;
    std::string head = EncodeAsyncHeader(ah);
    if (index == 0) head += mdw.Buf();
    size_t n = std::min(room - std::min(room, head.size()), total - sent);
    if (room <= head.size() + 1 && total > sent) return false;  // cannot happen with the least transmission size
    for (size_t i = sent; i < sent + n && i < props.size(); ++i) head.push_back(static_cast<char>(props[i]));
    size_t fromData = sent + n > props.size() ? sent + n - std::max(sent, props.size()) : 0;
    size_t dataAt = sent > props.size() ? sent - props.size() : 0;
    ah.SegLength = static_cast<uint32_t>(head.size() + fromData);
    // The header again, with this segment's length in it.
    std::string fixed = EncodeAsyncHeader(ah);
    std::memcpy(head.data(), fixed.data(), fixed.size());
    sent += n;
    uint8_t flags = static_cast<uint8_t>((index == 0 ? kFirst : 0) | (sent == total ? kLast : 0));
    if (S_.Ch_.Send(kAsyncMessage, flags, head, data.subspan(dataAt, fromData)) != IoResult::Ok) return false;
    if (sent == total) return true;
  }
}

bool AsyncConsume::TryAnswer(Ask &a, bool &sendOk) {
  sendOk = true;
  MQMD md;
  MQGMO gmo;
  GetFields(a.Q, md, gmo);
  MQLONG cc = MQCC_FAILED, rc = S_.Refusal(a.Q.Options);
  if (rc == MQRC_NONE) rc = WaitEndReason(a.Q.Options | MQGMO_WAIT);
  if (rc == MQRC_NO_MSG_AVAILABLE) rc = MQRC_NONE;  // the client sent a flow: that ends the sleep, not the ask
  if (rc != MQRC_NONE) {
    sendOk = SendReason(a, rc);
    return true;
  }
  size_t want = std::min<size_t>(a.Q.MaxMsgLen, S_.MaxMsg_);
  if (want > S_.GetBufSize_) {
    S_.GetBuf_.reset(new unsigned char[want]);
    S_.GetBufSize_ = want;
  }
  MQLONG dataLen = 0;
  std::vector<unsigned char> properties;
  DoGet(S_.Hconn_, a.Q.Hobj, &md, &gmo, static_cast<MQLONG>(want), want > 0 ? S_.GetBuf_.get() : nullptr, &dataLen,
        &cc, &rc, &properties);
  if (rc == MQRC_NO_MSG_AVAILABLE) {
    if (a.Unlimited || std::chrono::steady_clock::now() < a.Deadline) return false;
    sendOk = SendReason(a, rc);  // the consumer's wait has ended
    return true;
  }
  // A message that did not fit stays on its queue, but its descriptor and
  // length travel, as an MQGET's would.
  bool message = cc != MQCC_FAILED || rc == MQRC_TRUNCATED_MSG_FAILED;
  if (!message) {
    sendOk = SendReason(a, rc);
    return true;
  }
  size_t copied = cc == MQCC_FAILED ? 0 : std::min<size_t>(want, static_cast<size_t>(std::max<MQLONG>(dataLen, 0)));
  if (!properties.empty()) std::memcpy(md.Format, MQFMT_RF_HEADER_2, sizeof md.Format);
  if (cc == MQCC_FAILED) properties.clear();
  sendOk = SendMessage(a, rc, md, gmo, dataLen, properties, copied);
  if (S_.GetBufSize_ > kKeptBuffer) {
    S_.GetBuf_.reset();
    S_.GetBufSize_ = 0;
  }
  return true;
}

bool AsyncConsume::Serve() {
  while (!Asks_.empty()) {
    // What the client sends comes first: it may change what is asked.
    if (S_.Ch_.Buffered() > 0 || S_.Ch_.WaitReadable(0)) return true;
    if (S_.CancelFlag) return false;
    std::vector<MQHOBJ> hobjs;
    for (const auto &[hobj, a] : Asks_) hobjs.push_back(hobj);
    // Armed before the queues are looked at, so a message put meanwhile
    // wakes the sleep below at once.
    ConsumeWait wait;
    wait.Arm(S_.Hconn_, hobjs);
    S_.InterruptFlag = false;
    bool answered = false;
    for (auto it = Asks_.begin(); it != Asks_.end();) {
      bool sendOk = true;
      if (TryAnswer(it->second, sendOk)) {
        if (!sendOk) return false;
        answered = true;
        it = Asks_.erase(it);
        Changed();
      } else {
        ++it;
      }
    }
    if (S_.Shared_.Stopping) return false;
    if (answered || Asks_.empty()) continue;
    bool unlimited = true;
    auto deadline = std::chrono::steady_clock::time_point::max();
    for (const auto &[hobj, a] : Asks_) {
      if (a.Unlimited) continue;
      unlimited = false;
      deadline = std::min(deadline, a.Deadline);
    }
    // The client's socket is watched while the asks sleep: a flow from it,
    // its going, or a heartbeat due wakes the sleep.
    S_.StartWatch();
    if (!S_.InterruptFlag && !S_.CancelFlag) wait.Sleep(unlimited, deadline);
    S_.Shared_.Unwatch(&S_);
    S_.Watched_ = false;
    wait.Disarm();
  }
  return true;
}

}  // namespace pelkqm::server
