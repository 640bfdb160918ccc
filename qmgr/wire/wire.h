// The client wire protocol of the queue manager: transmission segments
// (TSH/TSHM), the control flows (initial data, user id, authentication,
// status, socket actions, heartbeats) and the MQI flows, with every layout
// described once here in tables.
//
// Layouts are the 32-bit ones the protocol uses everywhere: pointers are 4
// bytes on the wire (sent as 0), so MQOD and MQPMO differ from their 64-bit
// shape in memory; structures are converted field by field, never copied.
//
// Byte order: the segment length, conversation and request ids and the API
// header's ReplyLength are always big-endian; every other integer is in the
// order named by the segment's ByteOrder byte, which each segment declares
// for itself. We write little-endian (x86) and read either.
//
// A flow (one MQI call's request or reply) that does not fit the negotiated
// transmission size is cut into segments: every segment has a full header
// with the same type, FIRST on the first and LAST on the last; only the
// first carries the API header and the call's structures, the others carry
// the continuation bytes.
#pragma once

#include "mq/mqi.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelkqm::wire {

// ---- Segment types ----
enum SegType : uint8_t {
  kInitialData = 0x01,
  kStatusData = 0x05,
  kUserIdData = 0x08,
  kHeartbeat = 0x09,
  kConAuthInfo = 0x0A,
  kSocketAction = 0x0C,
  kNotification = 0x0F,
  kMqConn = 0x81,
  kMqDisc = 0x82,
  kMqOpen = 0x83,
  kMqClose = 0x84,
  kMqGet = 0x85,
  kMqPut = 0x86,
  kMqPut1 = 0x87,
  kMqSet = 0x88,
  kMqInq = 0x89,
  kMqCmit = 0x8A,
  kMqBack = 0x8B,
  kMqStat = 0x8D,
  kReplyBit = 0x10,  // a call's reply is its request type + 0x10
};

// ControlFlags1 bits.
inline constexpr uint8_t kConfirmRequest = 0x01;
inline constexpr uint8_t kFlagError = 0x02;
inline constexpr uint8_t kRequestClose = 0x04;
inline constexpr uint8_t kCloseChannel = 0x08;
inline constexpr uint8_t kFirst = 0x10;
inline constexpr uint8_t kLast = 0x20;
inline constexpr uint8_t kRequestAccepted = 0x40;

inline constexpr uint8_t kBigEndian = 1;
inline constexpr uint8_t kLittleEndian = 2;

inline constexpr size_t kTshLength = 28;   // TSH and TSHC
inline constexpr size_t kTshmLength = 36;  // TSHM: adds conversation and request ids
inline constexpr size_t kApiLength = 16;   // API header of MQI flows

// What we offer and accept at negotiation.
inline constexpr uint8_t kFapLevel = 14;                   // MQCONN carries FCNO v3 + product and QM ids
inline constexpr uint32_t kMaxTransmissionSize = 32748;    // as IBM's channels
inline constexpr uint32_t kMinTransmissionSize = 4096;     // below this a peer is refused
inline constexpr uint32_t kDefaultHeartbeat = 300;         // seconds
inline constexpr int32_t kNotifyQmQuiescing = 7;            // NOTIFICATION code: the queue manager quiesces
inline constexpr size_t kNotificationLength = 16;           // NOTIFICATION body: Version, Hobj, Code, Value
inline constexpr int32_t kWireCcsid = 819;                 // character fields of our segments
inline constexpr int32_t kWireEncoding = MQENC_NATIVE;     // 546 on x86
inline constexpr size_t kIdLength = 240;                   // ID structure at FAP 11 and later
inline constexpr size_t kUidLength = 132;
inline constexpr size_t kConnBodyLength = 460;             // MQCONN body at FAP 14
inline constexpr const char *kClientProductId = "PELK01000000";
inline constexpr const char *kServerProductId = "PELKQM010000";

// STATUS_DATA codes we send.
inline constexpr uint32_t kStatusNoChannel = 1;
inline constexpr uint32_t kStatusChannelWrongType = 2;
inline constexpr uint32_t kStatusQmUnavailable = 3;
inline constexpr uint32_t kStatusQmTerminating = 5;
inline constexpr uint32_t kStatusProtocolSegmentType = 10;
inline constexpr uint32_t kStatusProtocolLength = 11;
inline constexpr uint32_t kStatusProtocolInvalidData = 12;
inline constexpr uint32_t kStatusSecurityFailure = 20;
inline constexpr uint32_t kStatusChannelUnavailable = 22;
inline constexpr uint32_t kStatusCipherSpec = 24;
inline constexpr uint32_t kStatusFapLevel = 242;

// Socket action types.
inline constexpr uint32_t kSocketStartConv = 1;
inline constexpr uint32_t kSocketEndConv = 2;
inline constexpr uint32_t kSocketStartConvReply = 8;

// ---- Segment header ----
struct SegHeader {
  bool Multiplexed = true;      // TSHM (36 bytes) rather than TSH/TSHC (28)
  bool Control = false;         // TSHC rather than TSH (only when not multiplexed)
  uint32_t Length = 0;          // whole segment, header included
  uint32_t ConvId = 1;
  uint32_t ReqId = 0;
  uint8_t ByteOrder = kLittleEndian;
  uint8_t Type = 0;
  uint8_t Flags1 = kFirst | kLast;
  uint8_t Flags2 = 0;
  int32_t Encoding = kWireEncoding;
  uint16_t Ccsid = kWireCcsid;
  size_t Size() const { return Multiplexed ? kTshmLength : kTshLength; }
};

// Writes the header (Length must be set) into out (Size() bytes).
void EncodeHeader(const SegHeader &h, unsigned char *out);
// Reads the first 8 bytes: false unless they start a TSH-family header;
// sets Multiplexed/Control and Length.
bool DecodeHeaderStart(const unsigned char *p, SegHeader &h);
// Reads the rest of the header (p holds h.Size() bytes).
bool DecodeHeader(const unsigned char *p, SegHeader &h);

// ---- Integer fields in a segment's byte order ----
inline uint32_t Load32(const unsigned char *p, uint8_t order) {
  return order == kBigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                             : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}
inline void Store32(unsigned char *p, uint32_t v, uint8_t order) {
  for (int i = 0; i < 4; ++i) p[order == kBigEndian ? 3 - i : i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint16_t Load16(const unsigned char *p, uint8_t order) {
  return order == kBigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}
inline void Store16(unsigned char *p, uint16_t v, uint8_t order) {
  p[order == kBigEndian ? 1 : 0] = static_cast<unsigned char>(v);
  p[order == kBigEndian ? 0 : 1] = static_cast<unsigned char>(v >> 8);
}

// Appends wire bytes, integers little-endian.
class Writer {
 public:
  void Bytes(const void *p, size_t n) { Buf_.append(static_cast<const char *>(p), n); }
  void Zeros(size_t n) { Buf_.append(n, '\0'); }
  void Long(int32_t v) {
    unsigned char b[4];
    Store32(b, static_cast<uint32_t>(v), kLittleEndian);
    Bytes(b, 4);
  }
  void Text(std::string_view s, size_t n, char pad = ' ');  // fixed field, padded
  std::string &Buf() { return Buf_; }
  size_t Size() const { return Buf_.size(); }

 private:
  std::string Buf_;
};

// Reads wire bytes in a segment's byte order; any read past the end fails
// and every later read fails too.
class Reader {
 public:
  Reader(std::span<const unsigned char> data, uint8_t order) : D_(data), Order_(order) {}
  bool Ok() const { return Ok_; }
  size_t Pos() const { return Pos_; }
  size_t Left() const { return Ok_ ? D_.size() - Pos_ : 0; }
  const unsigned char *Here() const { return D_.data() + Pos_; }
  uint8_t Order() const { return Order_; }
  bool Skip(size_t n);
  bool Bytes(void *out, size_t n);
  int32_t Long();
  std::string Text(size_t n);  // fixed field, trailing blanks and NULs removed

 private:
  std::span<const unsigned char> D_;
  uint8_t Order_;
  size_t Pos_ = 0;
  bool Ok_ = true;
};

// ---- MQI structures on the wire ----

// One field of a structure: where it is on the wire and in memory, and how
// it is carried. A layout lists a structure's fields in wire order.
enum class FieldKind : uint8_t {
  Bytes,  // characters or bytes, copied
  Long,   // MQLONG, in the segment's byte order
  Int64,  // MQINT64 / MQHMSG, 8 bytes in the segment's byte order
  Ptr,    // a pointer: 4 zero bytes on the wire, left alone in memory
};
struct WireField {
  const char *Name;
  uint16_t WireOffset;
  uint16_t MemOffset;
  uint16_t Size;     // bytes in memory (Ptr: sizeof(void *))
  FieldKind Kind;
  uint8_t Version;   // structure version that added the field
};
struct WireLayout {
  const char *Name;
  std::span<const WireField> Fields;
  std::span<const uint16_t> WireSizes;  // wire size by version (index 0 = version 1)
  std::span<const uint16_t> MemSizes;   // memory size by version
  int VersionOffset;                    // where Version lies in memory, -1 if none
  int MaxVersion() const { return static_cast<int>(WireSizes.size()); }
};

extern const WireLayout kMdLayout;
extern const WireLayout kGmoLayout;
extern const WireLayout kPmoLayout;
extern const WireLayout kOdLayout;

// The version a structure in memory is carried at: its own, clamped to the
// versions the layout knows (a structure with a bad StrucId or version
// travels at version 1 so the far side can refuse it).
int WireVersion(const WireLayout &l, const void *mem, const char *strucId);
size_t WireSize(const WireLayout &l, int version);
// Appends the structure at the version.
void PutStruct(Writer &w, const WireLayout &l, const void *mem, int version);
// Reads the structure at the version into memory (which holds at least the
// memory size of that version); pointer fields are left as they are.
bool GetStruct(Reader &r, const WireLayout &l, void *mem, int version);

// ---- Control flows ----

// The ID structure of initial data (what each side proposes or accepts).
struct InitialData {
  uint8_t FapLevel = kFapLevel;
  uint8_t CapFlags1 = 0x06;   // CONVERSION_CAPABLE | SPLIT_MESSAGE
  uint8_t ECapFlags1 = 0;
  uint8_t IniErrFlags1 = 0;
  uint16_t MaxMsgBatch = 0;  // messages per batch of a message channel (0 on client channels)
  uint32_t MaxTransmissionSize = kMaxTransmissionSize;
  uint32_t MaxMsgSize = 104857600;
  uint32_t SeqWrapValue = 0; // where a message channel's sequence numbers wrap (0 on client channels)
  std::string ChannelName;   // 20
  uint8_t CapFlags2 = 0x01;  // DIST_LIST_CAPABLE
  uint8_t ECapFlags2 = 0;
  uint16_t Ccsid = kWireCcsid;
  std::string QMgrName;      // 48
  uint32_t HeartbeatInterval = kDefaultHeartbeat;
  uint8_t IniErrFlags2 = 0;
  int32_t ConvPerSocket = 1;
  uint8_t CapFlags3 = 0;
  uint8_t ECapFlags3 = 0;
  int32_t ProcessId = 0;
  int32_t ThreadId = 0;
  std::string ProductId;     // 12
  std::string MQMId;         // 48
};
std::string EncodeInitialData(const InitialData &id);
bool DecodeInitialData(Reader &r, InitialData &id);

// USERID_DATA: the user the client says it runs as (the server trusts the
// socket's peer credentials instead).
std::string EncodeUserId(const std::string &user);

// CONAUTH_INFO: user id and password of MQCSP.
struct ConAuth {
  int32_t AuthType = MQCSP_AUTH_USER_ID_AND_PWD;
  std::string UserId;
  std::string Password;
};
std::string EncodeConAuth(const ConAuth &a);
bool DecodeConAuth(Reader &r, ConAuth &a);

// STATUS_DATA body (empty when code is 0: accepted).
std::string EncodeStatus(uint32_t code, uint32_t value);

// SOCKET_ACTION body.
std::string EncodeSocketAction(uint32_t convId, uint32_t type, uint32_t parm1, uint32_t parm2);

// ---- MQI flows ----

// The API header at the start of every MQI flow.
struct ApiHeader {
  uint32_t ReplyLength = 0;  // always big-endian
  int32_t CompCode = 0;
  int32_t Reason = 0;
  int32_t Hobj = 0;
};
void PutApi(Writer &w, const ApiHeader &a);
bool GetApi(Reader &r, ApiHeader &a);

// The MQCONN body (request and reply).
struct ConnBody {
  std::string QMgrName;       // 48
  std::string ApplName;       // 28
  int32_t ApplType = MQAT_DEFAULT;
  MQBYTE AccountingToken[32]{};
  int32_t Options = 3;        // 1 MQCONN, 3 MQCONNX
  int32_t XOptions = 0;       // MQCNO options
  MQBYTE ConnectionId[24]{};  // reply: the connection's id (FCNO first area)
  MQBYTE ConnTag[128]{};      // request: MQCNO ConnTag
  std::string ProductId;      // 24
  std::string MQMId;          // 48
};
void PutConn(Writer &w, const ConnBody &c, bool reply);
bool GetConn(Reader &r, ConnBody &c);

}  // namespace pelkqm::wire
