// The flows of message consumers: the client asks for a message on a
// handle (REQUEST_MSGS) and the server sends it when there is one
// (ASYNC_MESSAGE), so that one connection can wait on many queues at once.
//
// The conversation of one handle: every ask is answered by exactly one
// ASYNC_MESSAGE, a message or a reason without one (the consumer's wait
// ended, MQRC_NO_MSG_AVAILABLE; a get that failed, its reason). A cancel
// (an ask for no bytes) makes the server answer the outstanding ask at
// once if it has not answered it yet, and is not answered itself: after a
// cancel the client reads until the ask's answer, and then nothing more
// comes for the handle. The server takes a message off its queue only for
// an ask, one message an ask, so nothing is taken that the client did not
// want at that moment.
#pragma once

#include "mq/mqi.h"
#include "wire/wire.h"

#include <cstdint>
#include <span>
#include <string>

namespace pelkqm::wire {

inline constexpr uint8_t kAsyncMessage = 0x0D;
inline constexpr uint8_t kRequestMsgs = 0x0E;

inline constexpr int32_t kRequestSelection = 0x10;  // RequestFlags: the selection fields follow
inline constexpr size_t kRequestShortLength = 40;   // without the selection
inline constexpr size_t kAsyncLongHeader = 55;      // first segment, before the queue name and its pad
inline constexpr size_t kAsyncShortHeader = 24;     // later segments

// REQUEST_MSGS.
struct MsgRequest {
  int32_t Version = 1;
  MQHOBJ Hobj = 0;
  uint32_t RecvBytes = 0;   // message bytes received on the handle so far
  uint32_t RqstBytes = 0;   // 0: cancel the outstanding ask; else the room for one message
  uint32_t MaxMsgLen = 0;   // the consumer's buffer
  MQLONG Options = 0;       // MQGMO options of the consumer's gets
  MQLONG WaitInterval = MQWI_UNLIMITED;
  int32_t QueueStatus = 0;
  int32_t Flags = 0;        // kRequestSelection
  uint32_t GlobalIndex = 0; // the ask's number on the connection, echoed in the answer
  // The selection (sent with kRequestSelection).
  uint16_t SelectionIndex = 0;
  uint16_t MdVersion = MQMD_VERSION_2;
  MQLONG Ccsid = 0, Encoding = 0;  // of a converting get
  MQLONG MsgSeqNumber = 1, Offset = 0;
  MQLONG MatchOptions = 0;
  MQBYTE24 MsgId{}, CorrelId{}, GroupId{};
  MQBYTE16 MsgToken{};
};

std::string EncodeRequest(const MsgRequest &q);
bool DecodeRequest(std::span<const unsigned char> body, uint8_t order, MsgRequest &q);

// The header of an ASYNC_MESSAGE segment. The first (SegmentIndex 0)
// carries the long form, then the MQMD, then the message data; later
// segments carry the short form and more data.
struct AsyncHeader {
  int32_t Version = 1;
  MQHOBJ Hobj = 0;
  uint32_t MsgIndex = 0;     // messages sent on the handle, this one counted
  uint32_t GlobalIndex = 0;  // the ask answered
  uint32_t SegLength = 0;    // bytes of this segment after the transmission header
  uint16_t SegIndex = 0;
  uint16_t SelectionIndex = 0;
  // First segment only.
  MQLONG Reason = MQRC_NONE;
  uint32_t TotalLength = 0;   // the message's length (what MQGET returns as DataLength)
  uint32_t ActualLength = 0;  // the bytes of it that follow the MQMD
  MQBYTE16 MsgToken{};
  uint16_t Status = 0;        // GroupStatus in the high byte, SegmentStatus in the low one
  std::string ResolvedQName;
};

// The header as it goes on the wire: the long form when SegIndex is 0.
std::string EncodeAsyncHeader(const AsyncHeader &a);
// Reads a segment's header; n is what it took. False when it is cut short.
bool DecodeAsyncHeader(std::span<const unsigned char> body, uint8_t order, AsyncHeader &a, size_t &n);

}  // namespace pelkqm::wire
