// One socket carrying one conversation: sending a flow as segments no
// longer than the negotiated transmission size, and receiving a flow by
// reassembling its segments. Message data is written from, and can be read
// into, the caller's own buffer, so a large message crosses the socket
// without being copied on the way.
#pragma once

#include "wire/wire.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace pelkqm::wire {

enum class IoResult { Ok, Closed, Failed, Protocol, TooLarge };

class Channel {
 public:
  explicit Channel(int fd = -1) : Fd_(fd) {}
  ~Channel();
  Channel(const Channel &) = delete;
  Channel &operator=(const Channel &) = delete;

  int Fd() const { return Fd_; }
  void Close();     // closes the socket
  void Shutdown();  // ends both directions; a thread blocked on it wakes

  uint32_t MaxSegment = kMaxTransmissionSize;  // negotiated transmission size
  bool Multiplexed = false;                    // TSHM headers once the ID exchange is done
  uint32_t ConvId = 1;
  int RecvTimeoutMs = -1;  // a receive that waits longer fails (ETIMEDOUT); -1: never

  // Sends one flow: head (API header and structures) then data, cut into
  // segments. Safe to call from several threads.
  IoResult Send(uint8_t type, uint8_t flags1, std::string_view head, std::span<const unsigned char> data = {},
                bool control = false);

  // Receives one flow: the first segment's header in h, every segment's
  // body appended into body (at most limit bytes in all).
  IoResult Recv(SegHeader &h, std::string &body, size_t limit);

  // Receives one flow whose first headLength body bytes go to head and the
  // rest straight into data (bytes beyond its size are dropped); dataGot is
  // the number of data bytes written. Used for replies that carry message
  // data into the application's buffer.
  IoResult RecvInto(SegHeader &h, std::string &head, size_t headLength, std::span<unsigned char> data,
                    size_t &dataGot, size_t limit);

  // Bytes received from the socket and not yet taken: a poll of the socket
  // does not see them.
  size_t Buffered() const { return RecvEnd_ - RecvPos_; }

  // Waits until the socket is readable or timeoutMs passes; false on timeout.
  bool WaitReadable(int timeoutMs);

  // Looks at the header of the segment waiting on the socket without
  // taking it; false unless a whole header is there.
  bool PeekHeader(SegHeader &h);
  // Takes n bytes off the socket (a segment looked at with PeekHeader).
  IoResult Skip(size_t n) { return Discard(n); }

 private:
  IoResult ReadSegmentHeader(SegHeader &h, bool first);
  IoResult ReadExact(void *p, size_t n);
  IoResult Discard(size_t n);
  ssize_t RecvSome(void *p, size_t n);

  static constexpr size_t kRecvBuffer = 16384;  // what one recv takes at most when read through the buffer
  int Fd_ = -1;
  std::unique_ptr<unsigned char[]> RecvBuf_;    // bytes received ahead of the flow being read
  size_t RecvPos_ = 0, RecvEnd_ = 0;
  std::mutex WriteMu_;  // one flow on the socket at a time
  std::atomic<bool> Sent_{false};  // a flow went out since the last read
  std::mutex FdMu_;     // a Shutdown from another thread never meets a closed (and maybe reused) descriptor
};

}  // namespace pelkqm::wire
