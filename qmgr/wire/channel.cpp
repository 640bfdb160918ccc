// Segment I/O over a socket.
#include "wire/channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pelkqm::wire {

Channel::~Channel() { Close(); }

void Channel::Close() {
  std::lock_guard<std::mutex> g(FdMu_);
  if (Fd_ >= 0) close(Fd_);
  Fd_ = -1;
  RecvPos_ = RecvEnd_ = 0;
}

void Channel::Shutdown() {
  std::lock_guard<std::mutex> g(FdMu_);
  if (Fd_ >= 0) shutdown(Fd_, SHUT_RDWR);
}

namespace {

// Writes every byte of the vectors, continuing after partial writes.
bool WriteAll(int fd, iovec *iov, int n) {
  while (n > 0) {
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = static_cast<size_t>(n);
    ssize_t w = sendmsg(fd, &m, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t left = static_cast<size_t>(w);
    while (n > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --n;
    }
    if (n > 0) {
      iov->iov_base = static_cast<char *>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

}  // namespace

IoResult Channel::Send(uint8_t type, uint8_t flags1, std::string_view head, std::span<const unsigned char> data,
                       bool control) {
  SegHeader h;
  h.Multiplexed = Multiplexed && !control;
  h.Control = control;
  h.ConvId = ConvId;
  h.Type = type;
  size_t hsize = h.Size();
  size_t room = std::max<size_t>(MaxSegment, kMinTransmissionSize) - hsize;
  size_t total = head.size() + data.size();
  size_t sent = 0;
  std::lock_guard<std::mutex> g(WriteMu_);
  bool first = true;
  do {
    size_t n = std::min(room, total - sent);
    h.Length = static_cast<uint32_t>(hsize + n);
    h.Flags1 = static_cast<uint8_t>((flags1 & ~(kFirst | kLast)) | (first ? kFirst : 0) |
                                    (sent + n == total ? kLast : 0));
    if (type < 0x80) h.Flags1 = flags1;  // control flows are never split
    unsigned char hb[kTshmLength];
    EncodeHeader(h, hb);
    iovec iov[3];
    int k = 0;
    iov[k++] = {hb, hsize};
    size_t from = sent, to = sent + n;
    if (from < head.size()) {
      size_t e = std::min(to, head.size());
      iov[k++] = {const_cast<char *>(head.data() + from), e - from};
      from = e;
    }
    if (from < to) {
      iov[k++] = {const_cast<unsigned char *>(data.data() + (from - head.size())), to - from};
    }
    if (!WriteAll(Fd_, iov, k)) return IoResult::Failed;
    sent = to;
    first = false;
  } while (sent < total);
  Sent_.store(true, std::memory_order_relaxed);
  return IoResult::Ok;
}

// Reads at most n bytes into p, the bytes there are or, when there are
// none, once some arrive. It sleeps in poll() rather than in recv(): a recv
// that sleeps on a Unix socket is also woken each time the peer takes what
// we sent, only to sleep again, and poll is woken for input alone. Right
// after a flow was sent the peer is still answering it, so it goes to
// poll first rather than try a recv that would find nothing.
ssize_t Channel::RecvSome(void *p, size_t n) {
  bool answerDue = Sent_.exchange(false, std::memory_order_relaxed);
  for (;;) {
    if (!answerDue) {
      ssize_t r = recv(Fd_, p, n, MSG_DONTWAIT);
      if (r >= 0) return r;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
    answerDue = false;
    pollfd pf{Fd_, POLLIN, 0};
    int ready = poll(&pf, 1, RecvTimeoutMs);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
  }
}

IoResult Channel::ReadExact(void *p, size_t n) {
  auto *b = static_cast<unsigned char *>(p);
  size_t have = std::min(n, RecvEnd_ - RecvPos_);
  if (have > 0) {
    std::memcpy(b, RecvBuf_.get() + RecvPos_, have);
    RecvPos_ += have;
    b += have;
    n -= have;
  }
  while (n > 0) {
    // What is smaller than the buffer is read through it, so that one recv
    // takes a whole flow; larger data goes straight to its place.
    bool buffered = n < kRecvBuffer;
    if (buffered && !RecvBuf_) RecvBuf_ = std::make_unique<unsigned char[]>(kRecvBuffer);
    ssize_t r = buffered ? RecvSome(RecvBuf_.get(), kRecvBuffer) : RecvSome(b, n);
    if (r == 0) return IoResult::Closed;
    if (r < 0) return errno == ECONNRESET ? IoResult::Closed : IoResult::Failed;
    size_t k = static_cast<size_t>(r);
    if (buffered) {
      RecvPos_ = 0;
      RecvEnd_ = k;
      k = std::min(k, n);
      std::memcpy(b, RecvBuf_.get(), k);
      RecvPos_ = k;
    }
    b += k;
    n -= k;
  }
  return IoResult::Ok;
}

IoResult Channel::Discard(size_t n) {
  unsigned char sink[4096];
  while (n > 0) {
    size_t k = std::min(n, sizeof sink);
    if (IoResult r = ReadExact(sink, k); r != IoResult::Ok) return r;
    n -= k;
  }
  return IoResult::Ok;
}

IoResult Channel::ReadSegmentHeader(SegHeader &h, bool first) {
  unsigned char hb[kTshmLength];
  IoResult r = ReadExact(hb, 8);
  if (r != IoResult::Ok) return r;
  if (!DecodeHeaderStart(hb, h)) return IoResult::Protocol;
  // Before negotiation the peer's ID may be as large as ours allows.
  uint32_t max = std::max<uint32_t>(MaxSegment, kMinTransmissionSize);
  if (h.Length > max) return IoResult::Protocol;
  if ((r = ReadExact(hb + 8, h.Size() - 8)) != IoResult::Ok) return r;
  if (!DecodeHeader(hb, h)) return IoResult::Protocol;
  if (first && h.Type >= 0x80 && (h.Flags1 & kFirst) == 0) return IoResult::Protocol;
  return IoResult::Ok;
}

IoResult Channel::Recv(SegHeader &h, std::string &body, size_t limit) {
  body.clear();
  IoResult r = ReadSegmentHeader(h, true);
  if (r != IoResult::Ok) return r;
  size_t n = h.Length - h.Size();
  if (n > limit) return IoResult::TooLarge;
  body.resize(n);
  if ((r = ReadExact(body.data(), n)) != IoResult::Ok) return r;
  if (h.Type < 0x80 || (h.Flags1 & kLast)) return IoResult::Ok;
  // A multi-segment flow: the API header's ReplyLength announces the whole
  // flow, so the buffer is sized once (never trusted beyond the limit).
  if (body.size() >= 4) {
    size_t announced = Load32(reinterpret_cast<const unsigned char *>(body.data()), kBigEndian);
    if (announced > h.Size() && announced - h.Size() <= limit) body.reserve(announced - h.Size());
  }
  for (;;) {
    SegHeader s;
    if ((r = ReadSegmentHeader(s, false)) != IoResult::Ok) return r;
    if (s.Type != h.Type || (s.Flags1 & kFirst)) return IoResult::Protocol;
    size_t k = s.Length - s.Size();
    if (body.size() + k > limit) return IoResult::TooLarge;
    size_t at = body.size();
    body.resize(at + k);
    if ((r = ReadExact(body.data() + at, k)) != IoResult::Ok) return r;
    if (s.Flags1 & kLast) return IoResult::Ok;
  }
}

IoResult Channel::RecvInto(SegHeader &h, std::string &head, size_t headLength, std::span<unsigned char> data,
                           size_t &dataGot, size_t limit) {
  head.clear();
  dataGot = 0;
  size_t total = 0;
  bool first = true;
  for (;;) {
    SegHeader s;
    IoResult r = ReadSegmentHeader(s, first);
    if (r != IoResult::Ok) return r;
    if (first) h = s;
    else if (s.Type != h.Type || (s.Flags1 & kFirst)) return IoResult::Protocol;
    size_t k = s.Length - s.Size();
    total += k;
    if (total > limit) return IoResult::TooLarge;
    size_t toHead = std::min(k, headLength - head.size());
    if (toHead > 0) {
      size_t at = head.size();
      head.resize(at + toHead);
      if ((r = ReadExact(head.data() + at, toHead)) != IoResult::Ok) return r;
      k -= toHead;
    }
    size_t toData = std::min(k, data.size() - dataGot);
    if (toData > 0) {
      if ((r = ReadExact(data.data() + dataGot, toData)) != IoResult::Ok) return r;
      dataGot += toData;
      k -= toData;
    }
    if (k > 0 && (r = Discard(k)) != IoResult::Ok) return r;
    first = false;
    if (s.Type < 0x80 || (s.Flags1 & kLast)) return IoResult::Ok;
  }
}

bool Channel::PeekHeader(SegHeader &h) {
  // The header is looked at in the buffer, topped up with what the socket
  // holds already.
  if (!RecvBuf_) RecvBuf_ = std::make_unique<unsigned char[]>(kRecvBuffer);
  if (RecvEnd_ - RecvPos_ < kTshmLength) {
    std::memmove(RecvBuf_.get(), RecvBuf_.get() + RecvPos_, RecvEnd_ - RecvPos_);
    RecvEnd_ -= RecvPos_;
    RecvPos_ = 0;
    ssize_t n = recv(Fd_, RecvBuf_.get() + RecvEnd_, kRecvBuffer - RecvEnd_, MSG_DONTWAIT);
    if (n > 0) RecvEnd_ += static_cast<size_t>(n);
  }
  const unsigned char *hb = RecvBuf_.get() + RecvPos_;
  size_t n = RecvEnd_ - RecvPos_;
  if (n < 8 || !DecodeHeaderStart(hb, h)) return false;
  return n >= h.Size() && DecodeHeader(hb, h);
}

bool Channel::WaitReadable(int timeoutMs) {
  if (RecvEnd_ > RecvPos_) return true;
  pollfd p{Fd_, POLLIN, 0};
  for (;;) {
    int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) Sent_.store(false, std::memory_order_relaxed);  // the read that follows finds the input
    return n != 0;
  }
}

}  // namespace pelkqm::wire
