// Encoding and decoding of the wire layouts described in wire.h.
#include "wire/wire.h"

#include <algorithm>
#include <cstring>

namespace pelkqm::wire {

// ---- Segment header ----

void EncodeHeader(const SegHeader &h, unsigned char *out) {
  // Multiplexed wins over Control when both are set. The multiplexed form is 36 bytes long and the
  // others 28, the difference being the conversation and request IDs.
  std::memcpy(out, h.Multiplexed ? "TSHM" : (h.Control ? "TSHC" : "TSH "), 4);
  // The length and the two IDs are big-endian whatever h.ByteOrder says, since a receiver needs
  // them before it has read the byte order. Encoding and Ccsid further down do follow h.ByteOrder.
  Store32(out + 4, h.Length, kBigEndian);
  unsigned char *p = out + 8;
  if (h.Multiplexed) {
    Store32(out + 8, h.ConvId, kBigEndian);
    Store32(out + 12, h.ReqId, kBigEndian);
    p = out + 16;
  }
  p[0] = h.ByteOrder;
  p[1] = h.Type;
  p[2] = h.Flags1;
  p[3] = h.Flags2;
  std::memset(p + 4, 0, 8);  // LUW identifier
  Store32(p + 12, static_cast<uint32_t>(h.Encoding), h.ByteOrder);
  Store16(p + 16, h.Ccsid, h.ByteOrder);
  Store16(p + 18, 0, h.ByteOrder);
}

// Needs just the first 8 bytes. It settles which form the header has, and so h.Size(), which tells
// the channel how many more bytes to read before it calls DecodeHeader.
bool DecodeHeaderStart(const unsigned char *p, SegHeader &h) {
  if (std::memcmp(p, "TSH", 3) != 0) return false;
  h.Multiplexed = p[3] == 'M';
  h.Control = p[3] == 'C';
  if (!h.Multiplexed && !h.Control && p[3] != ' ') return false;
  h.Length = Load32(p + 4, kBigEndian);
  // A segment can't be shorter than its own header. Receivers compute the body size as h.Length -
  // h.Size(), which would wrap to a huge number without this test.
  return h.Length >= h.Size();
}

// Relies on h.Multiplexed as set by DecodeHeaderStart, so that call must come first and the whole
// header must be present at p.
bool DecodeHeader(const unsigned char *p, SegHeader &h) {
  const unsigned char *q = p + 8;
  if (h.Multiplexed) {
    h.ConvId = Load32(p + 8, kBigEndian);
    h.ReqId = Load32(p + 12, kBigEndian);
    q = p + 16;
  } else {
    h.ConvId = 0;
    h.ReqId = 0;
  }
  h.ByteOrder = q[0];
  // The order byte selects how the following numbers are loaded, so an unknown value is refused
  // before it is used. The 8 LUW bytes at q + 4 are passed over.
  if (h.ByteOrder != kBigEndian && h.ByteOrder != kLittleEndian) return false;
  h.Type = q[1];
  h.Flags1 = q[2];
  h.Flags2 = q[3];
  h.Encoding = static_cast<int32_t>(Load32(q + 12, h.ByteOrder));
  h.Ccsid = Load16(q + 16, h.ByteOrder);
  return true;
}

// ---- Writer and Reader ----

void Writer::Text(std::string_view s, size_t n, char pad) {
  // A longer text is cut to n bytes and a shorter one padded, so exactly n bytes are appended and
  // the fields behind keep their offsets. As k is at most n, n - k can't wrap.
  size_t k = std::min(n, s.size());
  Buf_.append(s.data(), k);
  Buf_.append(n - k, pad);
}

// Failure sticks: once a read runs past the end, Ok_ stays false and later reads fail too, so
// callers may do several reads and test once. Comparing n with the bytes left, rather than adding
// it to Pos_, avoids overflow for a huge n.
bool Reader::Skip(size_t n) {
  if (!Ok_ || D_.size() - Pos_ < n) return Ok_ = false;
  Pos_ += n;
  return true;
}

// On failure nothing is copied, and out keeps its former content. This is why callers that test
// late clear their buffers first.
bool Reader::Bytes(void *out, size_t n) {
  if (!Ok_ || D_.size() - Pos_ < n) return Ok_ = false;
  std::memcpy(out, D_.data() + Pos_, n);
  Pos_ += n;
  return true;
}

// Yields 0 on failure, which looks like a real 0; only Ok() tells them apart.
int32_t Reader::Long() {
  if (!Ok_ || D_.size() - Pos_ < 4) {
    Ok_ = false;
    return 0;
  }
  uint32_t v = Load32(D_.data() + Pos_, Order_);
  Pos_ += 4;
  return static_cast<int32_t>(v);
}

std::string Reader::Text(size_t n) {
  if (!Ok_ || D_.size() - Pos_ < n) {
    Ok_ = false;
    return {};
  }
  // The text ends at the first NUL, then trailing blanks are dropped: an 8-byte field holding
  // "QM1" and five blanks gives "QM1". The position still moves by the full n.
  const char *p = reinterpret_cast<const char *>(D_.data() + Pos_);
  size_t len = 0;
  while (len < n && p[len] != '\0') ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  Pos_ += n;
  return std::string(p, len);
}

// ---- Structure layouts ----

namespace {

// Offset and size in memory come from the compiler, while the wire offset is written by hand. The
// last argument is the structure version that introduced the field. The null pointer is never
// followed, as sizeof doesn't evaluate its operand.
#define PELK_FIELD(T, f, wire, kind, ver) \
  WireField { #f, wire, static_cast<uint16_t>(offsetof(T, f)), static_cast<uint16_t>(sizeof(static_cast<T *>(nullptr)->f)), FieldKind::kind, ver }

// Fields must stand in ascending version order, here and in the tables below, because PutStruct
// and GetStruct stop at the first field newer than the version asked for.
constexpr WireField kMdFields[] = {
    PELK_FIELD(MQMD, StrucId, 0, Bytes, 1),          PELK_FIELD(MQMD, Version, 4, Long, 1),
    PELK_FIELD(MQMD, Report, 8, Long, 1),            PELK_FIELD(MQMD, MsgType, 12, Long, 1),
    PELK_FIELD(MQMD, Expiry, 16, Long, 1),           PELK_FIELD(MQMD, Feedback, 20, Long, 1),
    PELK_FIELD(MQMD, Encoding, 24, Long, 1),         PELK_FIELD(MQMD, CodedCharSetId, 28, Long, 1),
    PELK_FIELD(MQMD, Format, 32, Bytes, 1),          PELK_FIELD(MQMD, Priority, 40, Long, 1),
    PELK_FIELD(MQMD, Persistence, 44, Long, 1),      PELK_FIELD(MQMD, MsgId, 48, Bytes, 1),
    PELK_FIELD(MQMD, CorrelId, 72, Bytes, 1),        PELK_FIELD(MQMD, BackoutCount, 96, Long, 1),
    PELK_FIELD(MQMD, ReplyToQ, 100, Bytes, 1),       PELK_FIELD(MQMD, ReplyToQMgr, 148, Bytes, 1),
    PELK_FIELD(MQMD, UserIdentifier, 196, Bytes, 1), PELK_FIELD(MQMD, AccountingToken, 208, Bytes, 1),
    PELK_FIELD(MQMD, ApplIdentityData, 240, Bytes, 1), PELK_FIELD(MQMD, PutApplType, 272, Long, 1),
    PELK_FIELD(MQMD, PutApplName, 276, Bytes, 1),    PELK_FIELD(MQMD, PutDate, 304, Bytes, 1),
    PELK_FIELD(MQMD, PutTime, 312, Bytes, 1),        PELK_FIELD(MQMD, ApplOriginData, 320, Bytes, 1),
    PELK_FIELD(MQMD, GroupId, 324, Bytes, 2),        PELK_FIELD(MQMD, MsgSeqNumber, 348, Long, 2),
    PELK_FIELD(MQMD, Offset, 352, Long, 2),          PELK_FIELD(MQMD, MsgFlags, 356, Long, 2),
    PELK_FIELD(MQMD, OriginalLength, 360, Long, 2),
};
// Total size for each version, with version 1 at index 0: a version 1 MQMD ends after
// ApplOriginData at 324, and version 2 adds 40 bytes.
constexpr uint16_t kMdWire[] = {324, 364};
constexpr uint16_t kMdMem[] = {324, 364};

// The four single-byte fields at 76 to 79 fill one 4-byte slot, which brings version 2 to 80
// bytes.
constexpr WireField kGmoFields[] = {
    PELK_FIELD(MQGMO, StrucId, 0, Bytes, 1),        PELK_FIELD(MQGMO, Version, 4, Long, 1),
    PELK_FIELD(MQGMO, Options, 8, Long, 1),         PELK_FIELD(MQGMO, WaitInterval, 12, Long, 1),
    PELK_FIELD(MQGMO, Signal1, 16, Long, 1),        PELK_FIELD(MQGMO, Signal2, 20, Long, 1),
    PELK_FIELD(MQGMO, ResolvedQName, 24, Bytes, 1), PELK_FIELD(MQGMO, MatchOptions, 72, Long, 2),
    PELK_FIELD(MQGMO, GroupStatus, 76, Bytes, 2),   PELK_FIELD(MQGMO, SegmentStatus, 77, Bytes, 2),
    PELK_FIELD(MQGMO, Segmentation, 78, Bytes, 2),  PELK_FIELD(MQGMO, Reserved1, 79, Bytes, 2),
    PELK_FIELD(MQGMO, MsgToken, 80, Bytes, 3),      PELK_FIELD(MQGMO, ReturnedLength, 96, Long, 3),
    PELK_FIELD(MQGMO, Reserved2, 100, Long, 4),     PELK_FIELD(MQGMO, MsgHandle, 104, Int64, 4),
};
constexpr uint16_t kGmoWire[] = {72, 80, 100, 112};
constexpr uint16_t kGmoMem[] = {72, 80, 100, 112};

constexpr WireField kPmoFields[] = {
    PELK_FIELD(MQPMO, StrucId, 0, Bytes, 1),           PELK_FIELD(MQPMO, Version, 4, Long, 1),
    PELK_FIELD(MQPMO, Options, 8, Long, 1),            PELK_FIELD(MQPMO, Timeout, 12, Long, 1),
    PELK_FIELD(MQPMO, Context, 16, Long, 1),           PELK_FIELD(MQPMO, KnownDestCount, 20, Long, 1),
    PELK_FIELD(MQPMO, UnknownDestCount, 24, Long, 1),  PELK_FIELD(MQPMO, InvalidDestCount, 28, Long, 1),
    PELK_FIELD(MQPMO, ResolvedQName, 32, Bytes, 1),    PELK_FIELD(MQPMO, ResolvedQMgrName, 80, Bytes, 1),
    PELK_FIELD(MQPMO, RecsPresent, 128, Long, 2),      PELK_FIELD(MQPMO, PutMsgRecFields, 132, Long, 2),
    PELK_FIELD(MQPMO, PutMsgRecOffset, 136, Long, 2),  PELK_FIELD(MQPMO, ResponseRecOffset, 140, Long, 2),
    PELK_FIELD(MQPMO, PutMsgRecPtr, 144, Ptr, 2),      PELK_FIELD(MQPMO, ResponseRecPtr, 148, Ptr, 2),
    PELK_FIELD(MQPMO, OriginalMsgHandle, 152, Int64, 3), PELK_FIELD(MQPMO, NewMsgHandle, 160, Int64, 3),
    PELK_FIELD(MQPMO, Action, 168, Long, 3),           PELK_FIELD(MQPMO, PubLevel, 172, Long, 3),
};
constexpr uint16_t kPmoWire[] = {128, 152, 176};
// Pointers take 4 bytes on the wire but their native size in memory, so these sizes are taken from
// the compiler. With 8-byte pointers, version 2 covers 160 bytes in memory against 152 on the
// wire.
constexpr uint16_t kPmoMem[] = {128, static_cast<uint16_t>(offsetof(MQPMO, OriginalMsgHandle)), sizeof(MQPMO)};

// Version 4 adds three MQCHARVs of 20 wire bytes each, at 336, 356 and 376, and then ResolvedType
// at 396.
constexpr WireField kOdFields[] = {
    PELK_FIELD(MQOD, StrucId, 0, Bytes, 1),                PELK_FIELD(MQOD, Version, 4, Long, 1),
    PELK_FIELD(MQOD, ObjectType, 8, Long, 1),              PELK_FIELD(MQOD, ObjectName, 12, Bytes, 1),
    PELK_FIELD(MQOD, ObjectQMgrName, 60, Bytes, 1),        PELK_FIELD(MQOD, DynamicQName, 108, Bytes, 1),
    PELK_FIELD(MQOD, AlternateUserId, 156, Bytes, 1),      PELK_FIELD(MQOD, RecsPresent, 168, Long, 2),
    PELK_FIELD(MQOD, KnownDestCount, 172, Long, 2),        PELK_FIELD(MQOD, UnknownDestCount, 176, Long, 2),
    PELK_FIELD(MQOD, InvalidDestCount, 180, Long, 2),      PELK_FIELD(MQOD, ObjectRecOffset, 184, Long, 2),
    PELK_FIELD(MQOD, ResponseRecOffset, 188, Long, 2),     PELK_FIELD(MQOD, ObjectRecPtr, 192, Ptr, 2),
    PELK_FIELD(MQOD, ResponseRecPtr, 196, Ptr, 2),         PELK_FIELD(MQOD, AlternateSecurityId, 200, Bytes, 3),
    PELK_FIELD(MQOD, ResolvedQName, 240, Bytes, 3),        PELK_FIELD(MQOD, ResolvedQMgrName, 288, Bytes, 3),
    PELK_FIELD(MQOD, ObjectString.VSPtr, 336, Ptr, 4),     PELK_FIELD(MQOD, ObjectString.VSOffset, 340, Long, 4),
    PELK_FIELD(MQOD, ObjectString.VSBufSize, 344, Long, 4), PELK_FIELD(MQOD, ObjectString.VSLength, 348, Long, 4),
    PELK_FIELD(MQOD, ObjectString.VSCCSID, 352, Long, 4),  PELK_FIELD(MQOD, SelectionString.VSPtr, 356, Ptr, 4),
    PELK_FIELD(MQOD, SelectionString.VSOffset, 360, Long, 4), PELK_FIELD(MQOD, SelectionString.VSBufSize, 364, Long, 4),
    PELK_FIELD(MQOD, SelectionString.VSLength, 368, Long, 4), PELK_FIELD(MQOD, SelectionString.VSCCSID, 372, Long, 4),
    PELK_FIELD(MQOD, ResObjectString.VSPtr, 376, Ptr, 4),  PELK_FIELD(MQOD, ResObjectString.VSOffset, 380, Long, 4),
    PELK_FIELD(MQOD, ResObjectString.VSBufSize, 384, Long, 4), PELK_FIELD(MQOD, ResObjectString.VSLength, 388, Long, 4),
    PELK_FIELD(MQOD, ResObjectString.VSCCSID, 392, Long, 4), PELK_FIELD(MQOD, ResolvedType, 396, Long, 4),
};
constexpr uint16_t kOdWire[] = {168, 200, 336, 400};
// A version ends in memory where the first field of the next one begins, and the newest ends with
// the structure itself.
constexpr uint16_t kOdMem[] = {168, static_cast<uint16_t>(offsetof(MQOD, AlternateSecurityId)),
                               static_cast<uint16_t>(offsetof(MQOD, ObjectString)), sizeof(MQOD)};

#undef PELK_FIELD

// Each table's wire offsets must follow one another without gaps: a
// mistake in a table is caught when the library is built.
template <size_t N, size_t V>
constexpr bool Contiguous(const WireField (&f)[N], const uint16_t (&sizes)[V]) {
  size_t at = 0;
  for (size_t i = 0; i < N; ++i) {
    if (f[i].WireOffset != at) return false;
    at += f[i].Kind == FieldKind::Ptr ? 4 : f[i].Size;
    // At the last field of a version, the running offset must equal that version's listed size. In
    // the MQMD table this happens at 324, before GroupId, and at 364, at the end of the table.
    if (i + 1 == N || f[i + 1].Version != f[i].Version) {
      if (sizes[f[i].Version - 1] != at) return false;
    }
  }
  return true;
}
static_assert(Contiguous(kMdFields, kMdWire));
static_assert(Contiguous(kGmoFields, kGmoWire));
static_assert(Contiguous(kPmoFields, kPmoWire));
static_assert(Contiguous(kOdFields, kOdWire));

}  // namespace

// The last member tells WireVersion where to find the version number inside the structure in
// memory.
const WireLayout kMdLayout{"MQMD", kMdFields, kMdWire, kMdMem, offsetof(MQMD, Version)};
const WireLayout kGmoLayout{"MQGMO", kGmoFields, kGmoWire, kGmoMem, offsetof(MQGMO, Version)};
const WireLayout kPmoLayout{"MQPMO", kPmoFields, kPmoWire, kPmoMem, offsetof(MQPMO, Version)};
const WireLayout kOdLayout{"MQOD", kOdFields, kOdWire, kOdMem, offsetof(MQOD, Version)};

// Picks the version to send for a structure supplied by the caller. A null pointer or a wrong
// StrucId gives 1, and a number outside the known range is pulled to the nearest end, so the
// result can go straight to WireSize and PutStruct.
int WireVersion(const WireLayout &l, const void *mem, const char *strucId) {
  const auto *p = static_cast<const unsigned char *>(mem);
  if (!p || std::memcmp(p, strucId, 4) != 0) return 1;
  MQLONG v;
  // Copied with memcpy because mem is untyped and may not be aligned for an MQLONG.
  std::memcpy(&v, p + l.VersionOffset, sizeof v);
  return std::clamp<int>(v, 1, l.MaxVersion());
}

// version must lie between 1 and the number of sizes in the layout, since it is used as an index
// without a check. Version 3 of MQOD gives 336.
size_t WireSize(const WireLayout &l, int version) { return l.WireSizes[static_cast<size_t>(version - 1)]; }

// Writes the fields up to the given version and leaves out the rest. The Version field itself is
// copied from mem, so a caller that sends fewer versions than mem claims must set it first, as
// PutSdRequest does.
void PutStruct(Writer &w, const WireLayout &l, const void *mem, int version) {
  const auto *p = static_cast<const unsigned char *>(mem);
  for (const WireField &f : l.Fields) {
    if (f.Version > version) break;
    switch (f.Kind) {
      case FieldKind::Bytes: w.Bytes(p + f.MemOffset, f.Size); break;
      case FieldKind::Long: {
        MQLONG v;
        std::memcpy(&v, p + f.MemOffset, 4);
        w.Long(v);
        break;
      }
      case FieldKind::Int64: {
        int64_t v;
        std::memcpy(&v, p + f.MemOffset, 8);
        // The low half goes first: 0x0000000100000002 is written as 2 and then 1. The shift is
        // done unsigned so that a negative value doesn't spread its sign.
        w.Long(static_cast<int32_t>(v & 0xFFFFFFFF));
        w.Long(static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
        break;
      }
      // An address means nothing to the peer, so zeros hold its place.
      case FieldKind::Ptr: w.Zeros(4); break;
    }
  }
}

// Fields newer than version keep what mem held. The result is checked only at the end, so after a
// false return mem may be partly overwritten, with 0 in the numbers that could not be read.
bool GetStruct(Reader &r, const WireLayout &l, void *mem, int version) {
  auto *p = static_cast<unsigned char *>(mem);
  for (const WireField &f : l.Fields) {
    if (f.Version > version) break;
    switch (f.Kind) {
      case FieldKind::Bytes: r.Bytes(p + f.MemOffset, f.Size); break;
      case FieldKind::Long: {
        MQLONG v = r.Long();
        std::memcpy(p + f.MemOffset, &v, 4);
        break;
      }
      case FieldKind::Int64: {
        uint32_t lo = static_cast<uint32_t>(r.Long()), hi = static_cast<uint32_t>(r.Long());
        // The first word read is the low half in little-endian data and the high half in
        // big-endian data, hence the swap.
        if (r.Order() == kBigEndian) std::swap(lo, hi);
        int64_t v = static_cast<int64_t>(uint64_t{hi} << 32 | lo);
        std::memcpy(p + f.MemOffset, &v, 8);
        break;
      }
      // The pointer in mem is left alone, so one set by the caller survives the read.
      case FieldKind::Ptr: r.Skip(4); break;
    }
  }
  return r.Ok();
}

// ---- Control flows ----

std::string EncodeInitialData(const InitialData &id) {
  // Builds the full form, 240 bytes, whatever FapLevel says. DecodeInitialData reads the same
  // sequence, so a field added or resized here must change there too.
  Writer w;
  w.Bytes("ID  ", 4);
  unsigned char b[4] = {id.FapLevel, id.CapFlags1, id.ECapFlags1, id.IniErrFlags1};
  w.Bytes(b, 4);
  w.Zeros(2);                       // reserved
  unsigned char batch[2];
  // The 2-byte numbers are stored little-endian by hand, while the decoder loads them in its
  // reader's order. The segment header sent with this data must therefore announce little-endian.
  Store16(batch, id.MaxMsgBatch, kLittleEndian);
  w.Bytes(batch, 2);
  w.Long(static_cast<int32_t>(id.MaxTransmissionSize));
  w.Long(static_cast<int32_t>(id.MaxMsgSize));
  w.Long(static_cast<int32_t>(id.SeqWrapValue));
  w.Text(id.ChannelName, 20);
  unsigned char c[2] = {id.CapFlags2, id.ECapFlags2};
  w.Bytes(c, 2);
  unsigned char cc[2];
  Store16(cc, id.Ccsid, kLittleEndian);
  w.Bytes(cc, 2);
  w.Text(id.QMgrName, 48);
  w.Long(static_cast<int32_t>(id.HeartbeatInterval));
  w.Zeros(2);                       // EFLLength
  unsigned char e[2] = {id.IniErrFlags2, 0};
  w.Bytes(e, 2);
  unsigned char hdr[2] = {0x00, 0xFF};  // header compression: none
  w.Bytes(hdr, 2);
  unsigned char msg[16];
  std::memset(msg, 0xFF, sizeof msg);
  msg[0] = 0x00;                    // message compression: none
  w.Bytes(msg, 16);
  w.Zeros(2);                       // reserved
  w.Long(0);                        // SSLKeyResetCount
  w.Long(id.ConvPerSocket);
  unsigned char f3[4] = {id.CapFlags3, id.ECapFlags3, 0, 0};
  w.Bytes(f3, 4);
  w.Long(id.ProcessId);
  w.Long(id.ThreadId);
  w.Long(0);                        // TraceId
  w.Text(id.ProductId, 12);
  w.Text(id.MQMId, 48);
  unsigned char pal[20];
  std::memset(pal, 0xFF, sizeof pal);  // no password protection algorithms
  w.Bytes(pal, 20);
  w.Zeros(12);                      // R
  return w.Buf();
}

// Accepts shorter forms from older peers. Fields that such a form lacks keep the values id had
// before the call, so the caller should pass one with sensible defaults.
bool DecodeInitialData(Reader &r, InitialData &id) {
  unsigned char sid[4];
  if (!r.Bytes(sid, 4) || std::memcmp(sid, "ID  ", 4) != 0) return false;
  unsigned char b[4] = {};
  r.Bytes(b, 4);
  id.FapLevel = b[0];
  id.CapFlags1 = b[1];
  id.ECapFlags1 = b[2];
  id.IniErrFlags1 = b[3];
  r.Skip(2);
  unsigned char batch[2] = {};
  r.Bytes(batch, 2);
  id.MaxMsgBatch = Load16(batch, r.Order());
  id.MaxTransmissionSize = static_cast<uint32_t>(r.Long());
  id.MaxMsgSize = static_cast<uint32_t>(r.Long());
  id.SeqWrapValue = static_cast<uint32_t>(r.Long());
  id.ChannelName = r.Text(20);
  // The first 44 bytes are required in every form. This test also covers the unchecked reads above
  // it.
  if (!r.Ok()) return false;
  if (r.Left() < 4) return true;  // FAP 1-3: nothing more
  unsigned char c[2] = {};
  r.Bytes(c, 2);
  id.CapFlags2 = c[0];
  id.ECapFlags2 = c[1];
  unsigned char cc[2] = {};
  r.Bytes(cc, 2);
  id.Ccsid = Load16(cc, r.Order());
  id.QMgrName = r.Text(48);
  id.HeartbeatInterval = static_cast<uint32_t>(r.Long());
  if (!r.Ok()) return false;
  if (r.Left() < 106) return true;  // FAP 4-8
  r.Skip(2);
  unsigned char e[2] = {};
  r.Bytes(e, 2);
  id.IniErrFlags2 = e[0];
  // Passes over header compression (2), message compression (16), the reserved bytes (2) and
  // SSLKeyResetCount (4).
  r.Skip(2 + 16 + 2 + 4);
  id.ConvPerSocket = r.Long();
  unsigned char f3[4] = {};
  r.Bytes(f3, 4);
  id.CapFlags3 = f3[0];
  id.ECapFlags3 = f3[1];
  id.ProcessId = r.Long();
  id.ThreadId = r.Long();
  r.Skip(4);
  id.ProductId = r.Text(12);
  id.MQMId = r.Text(48);
  return r.Ok();
}

std::string EncodeUserId(const std::string &user) {
  // The result is 132 bytes long for any user. The name goes out twice: cut to 12 bytes in the
  // short field and to 64 in the long one.
  Writer w;
  w.Bytes("UID ", 4);
  w.Text(user, 12);
  w.Text("", 12);   // password: never sent here
  w.Text(user, 64);
  w.Zeros(40);      // no security id
  return w.Buf();
}

std::string EncodeConAuth(const ConAuth &a) {
  Writer w;
  w.Bytes("CAUT", 4);
  w.Long(a.AuthType);
  // Both lengths are written twice. DecodeConAuth skips this first pair and uses the second.
  w.Long(static_cast<int32_t>(a.UserId.size()));
  w.Long(static_cast<int32_t>(a.Password.size()));
  w.Long(static_cast<int32_t>(a.UserId.size()));
  w.Long(static_cast<int32_t>(a.Password.size()));
  w.Long(0);
  w.Long(0);
  w.Bytes(a.UserId.data(), a.UserId.size());
  w.Bytes(a.Password.data(), a.Password.size());
  // Fills up to a multiple of 4. The fixed part is 32 bytes, so a 5-byte user and a 6-byte
  // password make 43 and one zero is added; the outer % 4 adds nothing when the size already fits.
  w.Zeros((4 - w.Size() % 4) % 4);
  return w.Buf();
}

bool DecodeConAuth(Reader &r, ConAuth &a) {
  unsigned char sid[4];
  if (!r.Bytes(sid, 4) || std::memcmp(sid, "CAUT", 4) != 0) return false;
  a.AuthType = r.Long();
  r.Skip(8);
  int32_t ul = r.Long(), pl = r.Long();
  r.Skip(8);
  // The signs are tested before the casts, as a negative length would become a huge size. Two
  // non-negative 32-bit lengths can't overflow the sum, and testing it here keeps both assigns
  // below within the data.
  if (!r.Ok() || ul < 0 || pl < 0 || static_cast<size_t>(ul) + static_cast<size_t>(pl) > r.Left()) return false;
  a.UserId.assign(reinterpret_cast<const char *>(r.Here()), static_cast<size_t>(ul));
  r.Skip(static_cast<size_t>(ul));
  a.Password.assign(reinterpret_cast<const char *>(r.Here()), static_cast<size_t>(pl));
  r.Skip(static_cast<size_t>(pl));
  return r.Ok();
}

std::string EncodeStatus(uint32_t code, uint32_t value) {
  // Code 0 means there is nothing to report and gives an empty string. Otherwise the first word
  // holds the length of the whole block, 12 bytes.
  if (code == 0) return {};
  Writer w;
  w.Long(12);
  w.Long(static_cast<int32_t>(code));
  w.Long(static_cast<int32_t>(value));
  return w.Buf();
}

std::string EncodeSocketAction(uint32_t convId, uint32_t type, uint32_t parm1, uint32_t parm2) {
  // Five 4-byte words, 20 bytes in all, with the second fixed at 0.
  Writer w;
  w.Long(static_cast<int32_t>(convId));
  w.Long(0);
  w.Long(static_cast<int32_t>(type));
  w.Long(static_cast<int32_t>(parm1));
  w.Long(static_cast<int32_t>(parm2));
  return w.Buf();
}

// ---- MQI flows ----

void PutApi(Writer &w, const ApiHeader &a) {
  unsigned char b[4];
  // ReplyLength is big-endian whatever order the writer uses. Channel::Recv reads these first 4
  // body bytes as big-endian to size its buffer, so the field must stay first and keep this order.
  Store32(b, a.ReplyLength, kBigEndian);
  w.Bytes(b, 4);
  w.Long(a.CompCode);
  w.Long(a.Reason);
  w.Long(a.Hobj);
}

bool GetApi(Reader &r, ApiHeader &a) {
  unsigned char b[4];
  // Tested at once because b has no initial value; the three numbers after it are covered by
  // r.Ok().
  if (!r.Bytes(b, 4)) return false;
  a.ReplyLength = Load32(b, kBigEndian);
  a.CompCode = r.Long();
  a.Reason = r.Long();
  a.Hobj = r.Long();
  return r.Ok();
}

void PutConn(Writer &w, const ConnBody &c, bool reply) {
  w.Text(c.QMgrName, 48);
  w.Text(c.ApplName, 28);
  w.Long(c.ApplType);
  w.Bytes(c.AccountingToken, 32);
  w.Long(c.Options);
  w.Long(c.XOptions);
  w.Bytes("FCNO", 4);
  w.Long(3);                   // FCNO version: connection tag areas
  w.Long(0);                   // no PCF parameters follow
  // Both branches fill the same 128-byte area, 24 + 104 or 128, so whatever follows has the same
  // offset in a request and in a reply.
  if (reply) {
    w.Bytes(c.ConnectionId, 24);
    w.Zeros(104);
  } else {
    w.Bytes(c.ConnTag, 128);
  }
  w.Zeros(128);                // queue manager generated connection tag: not generated
  w.Text(c.ProductId, 24);
  w.Text(c.MQMId, 48);
}

bool GetConn(Reader &r, ConnBody &c) {
  c.QMgrName = r.Text(48);
  c.ApplName = r.Text(28);
  c.ApplType = r.Long();
  r.Bytes(c.AccountingToken, 32);
  c.Options = r.Long();
  c.XOptions = r.Long();
  if (!r.Ok()) return false;
  // The fields after this point keep their earlier values when the peer sends no FCNO.
  if (r.Left() < 12) return true;  // FAP 6 and earlier: no FCNO
  unsigned char sid[4] = {};
  r.Bytes(sid, 4);
  if (std::memcmp(sid, "FCNO", 4) != 0) return false;
  int32_t version = r.Long();
  r.Skip(4);
  if (version >= 1) {
    unsigned char area[128];
    if (!r.Bytes(area, 128)) return false;
    // Nothing here tells whether the area came from a request or a reply, so it is copied to both
    // members. The caller uses ConnTag for a request and ConnectionId for a reply.
    std::memcpy(c.ConnectionId, area, 24);
    std::memcpy(c.ConnTag, area, 128);
  }
  if (version >= 3) r.Skip(128);
  // The two product fields, 24 + 48 bytes, are optional: with fewer than 72 bytes left they are
  // not read, and the call can still succeed.
  if (r.Left() >= 72) {
    c.ProductId = r.Text(24);
    c.MQMId = r.Text(48);
  }
  return r.Ok();
}

}  // namespace pelkqm::wire
