// REQUEST_MSGS and ASYNC_MESSAGE bodies. We write little-endian; what we
// read is in the segment's own byte order.
#include "wire/async_msgs.h"

#include <algorithm>
#include <cstring>

namespace pelkqm::wire {

namespace {

void Short(Writer &w, uint16_t v) {
  unsigned char b[2];
  Store16(b, v, kLittleEndian);
  w.Bytes(b, 2);
}

// The bytes start at zero so that b holds defined values even if the read delivers nothing;
// callers judge success by r.Ok(), not by the value.
uint16_t Short(Reader &r) {
  unsigned char b[2] = {0, 0};
  r.Bytes(b, 2);
  return Load16(b, r.Order());
}

// The match fields that follow the selection, in their fixed order.
struct MatchField {
  MQLONG Option;
  size_t Size;
  // Gives the place of the field inside a request, so that one table drives both the encoder and
  // the decoder. It takes a non-const reference because the decoder writes through it.
  MQBYTE *(*Field)(MsgRequest &);
};
// The order here is the wire order: moving an entry changes the format for both directions.
constexpr MatchField kMatchFields[] = {
    {MQMO_MATCH_MSG_ID, 24, [](MsgRequest &q) -> MQBYTE * { return q.MsgId; }},
    {MQMO_MATCH_CORREL_ID, 24, [](MsgRequest &q) -> MQBYTE * { return q.CorrelId; }},
    {MQMO_MATCH_GROUP_ID, 24, [](MsgRequest &q) -> MQBYTE * { return q.GroupId; }},
    {MQMO_MATCH_MSG_TOKEN, 16, [](MsgRequest &q) -> MQBYTE * { return q.MsgToken; }},
};

}  // namespace

std::string EncodeRequest(const MsgRequest &in) {
  // A copy, since the table's accessors need a request they may modify.
  MsgRequest q = in;
  Writer w;
  w.Long(q.Version);
  w.Long(q.Hobj);
  w.Long(static_cast<int32_t>(q.RecvBytes));
  w.Long(static_cast<int32_t>(q.RqstBytes));
  w.Long(static_cast<int32_t>(q.MaxMsgLen));
  w.Long(q.Options);
  w.Long(q.WaitInterval);
  w.Long(q.QueueStatus);
  w.Long(q.Flags);
  w.Long(static_cast<int32_t>(q.GlobalIndex));
  // Ten four-byte fields make the 40 bytes of kRequestShortLength; without the flag the body ends
  // here.
  if (!(q.Flags & kRequestSelection)) return std::move(w.Buf());
  Short(w, q.SelectionIndex);
  Short(w, q.MdVersion);
  w.Long(q.Ccsid);
  w.Long(q.Encoding);
  w.Long(q.MsgSeqNumber);
  w.Long(q.Offset);
  w.Long(q.MatchOptions);
  for (const MatchField &f : kMatchFields) {
    // A field not selected takes no room at all. With only MQMO_MATCH_CORREL_ID the body is 40 +
    // 24 + 24 = 88 bytes.
    if (q.MatchOptions & f.Option) w.Bytes(f.Field(q), f.Size);
  }
  return std::move(w.Buf());
}

// On false, q may be partly filled. Without the selection flag, the selection fields keep what the
// caller had in them.
bool DecodeRequest(std::span<const unsigned char> body, uint8_t order, MsgRequest &q) {
  Reader r(body, order);
  q.Version = r.Long();
  q.Hobj = r.Long();
  q.RecvBytes = static_cast<uint32_t>(r.Long());
  q.RqstBytes = static_cast<uint32_t>(r.Long());
  q.MaxMsgLen = static_cast<uint32_t>(r.Long());
  q.Options = r.Long();
  q.WaitInterval = r.Long();
  q.QueueStatus = r.Long();
  q.Flags = r.Long();
  q.GlobalIndex = static_cast<uint32_t>(r.Long());
  // Checked before Flags is used, as the flags of a body cut short mean nothing.
  if (!r.Ok()) return false;
  if (!(q.Flags & kRequestSelection)) return true;
  q.SelectionIndex = Short(r);
  q.MdVersion = Short(r);
  q.Ccsid = r.Long();
  q.Encoding = r.Long();
  q.MsgSeqNumber = r.Long();
  q.Offset = r.Long();
  q.MatchOptions = r.Long();
  for (const MatchField &f : kMatchFields) {
    if (q.MatchOptions & f.Option) r.Bytes(f.Field(q), f.Size);
  }
  return r.Ok();
}

std::string EncodeAsyncHeader(const AsyncHeader &a) {
  Writer w;
  w.Long(a.Version);
  w.Long(a.Hobj);
  w.Long(static_cast<int32_t>(a.MsgIndex));
  w.Long(static_cast<int32_t>(a.GlobalIndex));
  w.Long(static_cast<int32_t>(a.SegLength));
  Short(w, a.SegIndex);
  Short(w, a.SelectionIndex);
  // Five longs and two shorts: the 24 bytes of kAsyncShortHeader.
  if (a.SegIndex != 0) return std::move(w.Buf());
  w.Long(a.Reason);
  w.Long(static_cast<int32_t>(a.TotalLength));
  w.Long(static_cast<int32_t>(a.ActualLength));
  w.Bytes(a.MsgToken, sizeof a.MsgToken);
  Short(w, a.Status);
  // A longer name is cut, which keeps the length within its one byte and within what
  // DecodeAsyncHeader accepts.
  size_t n = std::min<size_t>(a.ResolvedQName.size(), MQ_Q_NAME_LENGTH);
  unsigned char len = static_cast<unsigned char>(n);
  w.Bytes(&len, 1);
  w.Bytes(a.ResolvedQName.data(), n);
  // The name and its length byte end on a four-byte boundary.
  w.Zeros((4 - (3 + n) % 4) % 4);
  return std::move(w.Buf());
}

bool DecodeAsyncHeader(std::span<const unsigned char> body, uint8_t order, AsyncHeader &a, size_t &n) {
  Reader r(body, order);
  a.Version = r.Long();
  a.Hobj = r.Long();
  a.MsgIndex = static_cast<uint32_t>(r.Long());
  a.GlobalIndex = static_cast<uint32_t>(r.Long());
  a.SegLength = static_cast<uint32_t>(r.Long());
  a.SegIndex = Short(r);
  a.SelectionIndex = Short(r);
  if (!r.Ok()) return false;
  // The long-form fields of a are left untouched for a later segment.
  if (a.SegIndex != 0) {
    n = r.Pos();
    return true;
  }
  a.Reason = r.Long();
  a.TotalLength = static_cast<uint32_t>(r.Long());
  a.ActualLength = static_cast<uint32_t>(r.Long());
  r.Bytes(a.MsgToken, sizeof a.MsgToken);
  a.Status = Short(r);
  unsigned char len = 0;
  r.Bytes(&len, 1);
  // The length comes from the peer, so it is checked against the bytes left before the name is
  // copied straight from the reader's position.
  if (!r.Ok() || len > MQ_Q_NAME_LENGTH || r.Left() < len) return false;
  a.ResolvedQName.assign(reinterpret_cast<const char *>(r.Here()), len);
  r.Skip(len);
  // Must match the encoder's pad. The fields before Status take 52 bytes, so only Status, the
  // length byte and the name count: a name of 6 gives 3 + 6 = 9 and a pad of 3, 64 bytes in all.
  r.Skip((4 - (3 + len) % 4) % 4);
  // Set before the last check, so n counts only when the result is true.
  n = r.Pos();
  return r.Ok();
}

}  // namespace pelkqm::wire
