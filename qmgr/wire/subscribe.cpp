/*
 * Maps MQSD and MQSRO between memory and the wire, and carries an MQSD's strings along with it.
 * Constant tables pair a field's wire offset with its memory offset, and PutStruct and GetStruct
 * walk those tables in both directions. In a request, four input strings follow the 312-byte
 * structure, and each MQCHARV gives its string's place, counted from the start of the structure. A
 * reply is the structure alone. The tables are fixed at compile time, so the functions share no
 * changing state.
 */
#include "wire/subscribe.h"

#include <cstddef>
#include <cstring>

namespace pelkqm::wire {

namespace {

#define PELK_SD_FIELD(T, f, wire, kind) \
  WireField { #f, wire, static_cast<uint16_t>(offsetof(T, f)), static_cast<uint16_t>(sizeof(static_cast<T *>(nullptr)->f)), FieldKind::kind, 1 }
// Expands one MQCHARV into its five members, 4 bytes each on the wire: ObjectString at 116
// therefore ends at 136, where SubName starts. The pointer keeps its 4-byte slot although it may
// be wider in memory.
#define PELK_SD_CHARV(f, wire)                                                                            \
  PELK_SD_FIELD(MQSD, f.VSPtr, wire, Ptr), PELK_SD_FIELD(MQSD, f.VSOffset, wire + 4, Long),              \
      PELK_SD_FIELD(MQSD, f.VSBufSize, wire + 8, Long), PELK_SD_FIELD(MQSD, f.VSLength, wire + 12, Long), \
      PELK_SD_FIELD(MQSD, f.VSCCSID, wire + 16, Long)

constexpr WireField kSdFields[] = {
    PELK_SD_FIELD(MQSD, StrucId, 0, Bytes),
    PELK_SD_FIELD(MQSD, Version, 4, Long),
    PELK_SD_FIELD(MQSD, Options, 8, Long),
    PELK_SD_FIELD(MQSD, ObjectName, 12, Bytes),
    PELK_SD_FIELD(MQSD, AlternateUserId, 60, Bytes),
    PELK_SD_FIELD(MQSD, AlternateSecurityId, 72, Bytes),
    PELK_SD_FIELD(MQSD, SubExpiry, 112, Long),
    PELK_SD_CHARV(ObjectString, 116),
    PELK_SD_CHARV(SubName, 136),
    PELK_SD_CHARV(SubUserData, 156),
    PELK_SD_FIELD(MQSD, SubCorrelId, 176, Bytes),
    PELK_SD_FIELD(MQSD, PubPriority, 200, Long),
    PELK_SD_FIELD(MQSD, PubAccountingToken, 204, Bytes),
    PELK_SD_FIELD(MQSD, PubApplIdentityData, 236, Bytes),
    PELK_SD_CHARV(SelectionString, 268),
    PELK_SD_FIELD(MQSD, SubLevel, 288, Long),
    PELK_SD_CHARV(ResObjectString, 292),
};
constexpr uint16_t kSdWire[] = {312};
constexpr uint16_t kSdMem[] = {sizeof(MQSD)};

constexpr WireField kSroFields[] = {
    PELK_SD_FIELD(MQSRO, StrucId, 0, Bytes),
    PELK_SD_FIELD(MQSRO, Version, 4, Long),
    PELK_SD_FIELD(MQSRO, Options, 8, Long),
    PELK_SD_FIELD(MQSRO, NumPubs, 12, Long),
};
constexpr uint16_t kSroWire[] = {16};
constexpr uint16_t kSroMem[] = {sizeof(MQSRO)};

#undef PELK_SD_CHARV
#undef PELK_SD_FIELD

// Adds up the wire sizes in table order, so a gap, an overlap or a wrong total stops the build.
template <size_t N>
constexpr bool Contiguous(const WireField (&f)[N], uint16_t size) {
  size_t at = 0;
  for (size_t i = 0; i < N; ++i) {
    if (f[i].WireOffset != at) return false;
    at += f[i].Kind == FieldKind::Ptr ? 4 : f[i].Size;
  }
  return at == size;
}
static_assert(Contiguous(kSdFields, 312));
static_assert(Contiguous(kSroFields, 16));

// The MQCHARV fields of an MQSD that carry a string in, in wire order.
constexpr MQCHARV MQSD::*kInStrings[] = {&MQSD::ObjectString, &MQSD::SubName, &MQSD::SubUserData,
                                         &MQSD::SelectionString};
// Runs parallel to kInStrings: index i must name the same string in both arrays, and the loops
// below count to 4.
constexpr std::string SdStrings::*kInTexts[] = {&SdStrings::Object, &SdStrings::Name, &SdStrings::UserData,
                                                &SdStrings::Selection};

}  // namespace

const WireLayout kSdLayout{"MQSD", kSdFields, kSdWire, kSdMem, offsetof(MQSD, Version)};
const WireLayout kSroLayout{"MQSRO", kSroFields, kSroWire, kSroMem, offsetof(MQSRO, Version)};

void PutSdRequest(Writer &w, const MQSD &sd, const SdStrings &s) {
  MQSD out = sd;
  out.Version = MQSD_VERSION_1;
  size_t at = 312;
  for (size_t i = 0; i < 4; ++i) {
    MQCHARV &v = out.*kInStrings[i];
    const std::string &text = s.*kInTexts[i];
    v.VSPtr = nullptr;
    // Strings are packed without padding, and an empty one gets offset 0. With lengths 3, 0 and 2,
    // the first three offsets are 312, 0 and 315.
    v.VSOffset = text.empty() ? 0 : static_cast<MQLONG>(at);
    v.VSLength = v.VSBufSize = static_cast<MQLONG>(text.size());
    at += text.size();
  }
  out.ResObjectString.VSPtr = nullptr;
  out.ResObjectString.VSOffset = out.ResObjectString.VSLength = 0;
  PutStruct(w, kSdLayout, &out, 1);
  for (std::string SdStrings::*t : kInTexts) w.Bytes((s.*t).data(), (s.*t).size());
}

// The reader must run over body itself, because its position is used as an index into body. On
// false, sd and s may be partly filled.
bool GetSdRequest(Reader &r, std::span<const unsigned char> body, MQSD &sd, SdStrings &s) {
  size_t start = r.Pos();
  if (r.Left() < 312 || !GetStruct(r, kSdLayout, &sd, 1)) return false;
  size_t end = r.Pos();
  for (size_t i = 0; i < 4; ++i) {
    MQCHARV &v = sd.*kInStrings[i];
    std::string &text = s.*kInTexts[i];
    text.clear();
    if (v.VSLength < 0 || v.VSOffset < 0) return false;
    if (v.VSLength > 0) {
      size_t from = start + static_cast<size_t>(v.VSOffset);
      size_t len = static_cast<size_t>(v.VSLength);
      // A string may not start inside the structure. Testing from against body.size() first keeps
      // the subtraction from wrapping. With the structure at 16, offset 312 and length 5 need a
      // body of at least 333 bytes.
      if (from < start + 312 || from > body.size() || len > body.size() - from) return false;
      text.assign(reinterpret_cast<const char *>(body.data() + from), len);
      // The strings may come in any order, so the furthest end is kept and the reader is moved
      // there at the end.
      end = std::max(end, from + len);
    }
    v = MQCHARV{};
  }
  MQLONG bufSize = sd.ResObjectString.VSBufSize;
  sd.ResObjectString = MQCHARV{};
  sd.ResObjectString.VSBufSize = bufSize < 0 ? 0 : bufSize;
  return r.Skip(end - r.Pos());
}

// Works on a copy, so the caller's strings stay as they were.
void PutSdReply(Writer &w, const MQSD &sd) {
  MQSD out = sd;
  for (MQCHARV MQSD::*f : kInStrings) out.*f = MQCHARV{};
  out.ResObjectString = MQCHARV{};
  PutStruct(w, kSdLayout, &out, 1);
}

// GetStruct skips pointer slots, so each VSPtr in sd keeps the value it had before the call.
bool GetSdReply(Reader &r, MQSD &sd) { return GetStruct(r, kSdLayout, &sd, 1); }

}  // namespace pelkqm::wire
