// Header stripping. The header is read where it stands in the message; its
// fields are located by the MQI structures' own layouts, and every length is
// checked against the data before anything is read or changed.
#include "transfer/header_strip.h"

#include <cstddef>
#include <cstring>

#include "common/byte_order.h"
#include "common/wildcard.h"
#include "convert/ebcdic.h"
#include "run/run_options.h"
#include "transfer/message.h"
#include "transfer/strip_list.h"

namespace {

// The chained headers (MQRFH2, MQRFH, MQCIH, MQIIH, MQDH, MQWIH, MQRMH)
// share their first fields: StrucId, Version, StrucLength, Encoding,
// CodedCharSetId and Format.
static_assert(offsetof(MQRFH2, StrucLength) == offsetof(MQCIH, StrucLength) &&
              offsetof(MQRFH2, Format) == offsetof(MQDH, Format) && offsetof(MQRFH2, Format) == offsetof(MQRFH, Format));
constexpr std::size_t kChainedMinimum = MQRFH_STRUC_LENGTH_FIXED_2;  // the shortest chained header, 36 bytes

// The descriptor fields an MQXQH carries that are integers (byte-swapped)
// and texts (translated); MsgId, CorrelId and AccountingToken are bytes and
// are copied as they stand.
constexpr std::size_t kCarriedIntegers[] = {
    offsetof(MQMD1, Version),        offsetof(MQMD1, Report),      offsetof(MQMD1, MsgType),
    offsetof(MQMD1, Expiry),         offsetof(MQMD1, Feedback),    offsetof(MQMD1, Encoding),
    offsetof(MQMD1, CodedCharSetId), offsetof(MQMD1, Priority),    offsetof(MQMD1, Persistence),
    offsetof(MQMD1, BackoutCount),   offsetof(MQMD1, PutApplType),
};

struct TextField {
  std::size_t Offset;
  std::size_t Length;
};
#define PELK_TEXT_FIELD(name) {offsetof(MQMD1, name), sizeof(MQMD1::name)}
constexpr TextField kCarriedTexts[] = {
    PELK_TEXT_FIELD(StrucId),          PELK_TEXT_FIELD(Format),      PELK_TEXT_FIELD(ReplyToQ),
    PELK_TEXT_FIELD(ReplyToQMgr),      PELK_TEXT_FIELD(UserIdentifier), PELK_TEXT_FIELD(ApplIdentityData),
    PELK_TEXT_FIELD(PutApplName),      PELK_TEXT_FIELD(PutDate),     PELK_TEXT_FIELD(PutTime),
    PELK_TEXT_FIELD(ApplOriginData),
};
#undef PELK_TEXT_FIELD

// The first bytes of MQMD and MQMD1 are the same fields.
static_assert(offsetof(MQMD, ApplOriginData) == offsetof(MQMD1, ApplOriginData) && sizeof(MQMD1) == 324);

// How the header was written: the descriptor's Encoding and CCSID before
// the strip.
struct HeaderCoding {
  bool Swapped;  // its integers are big-endian (MQENC_INTEGER_NORMAL)
  bool Ebcdic;   // its texts are EBCDIC
};

HeaderCoding CodingOf(const MQMD &md) {
  return {(md.Encoding & MQENC_INTEGER_NORMAL) != 0, IsEbcdicCcsid(md.CodedCharSetId)};
}

MQLONG ReadLong(const unsigned char *at, HeaderCoding coding) {
  return static_cast<MQLONG>(byte_order::Read32(at, !coding.Swapped));
}

void Translate(unsigned char *text, std::size_t length, HeaderCoding coding) {
  if (coding.Ebcdic) TranslateEbcdicToAscii(text, text, static_cast<int32_t>(length));
}

void CopyText(char *to, const unsigned char *from, std::size_t length, HeaderCoding coding) {
  std::memcpy(to, from, length);
  Translate(reinterpret_cast<unsigned char *>(to), length, coding);
}

// The description of what follows a header whose Encoding, CodedCharSetId
// and Format stand at these offsets.
void TakeDescription(MQMD &md, const unsigned char *header, std::size_t encoding, std::size_t ccsid,
                     std::size_t format, HeaderCoding coding) {
  md.Encoding = ReadLong(header + encoding, coding);
  md.CodedCharSetId = ReadLong(header + ccsid, coding);
  CopyText(md.Format, header + format, sizeof md.Format, coding);
}

// The version-1 descriptor an MQXQH carries, in the host's byte order and
// in ASCII, over the first fields of the descriptor.
void TakeCarriedDescriptor(MQMD &md, const unsigned char *header, HeaderCoding coding) {
  unsigned char carried[sizeof(MQMD1)];
  std::memcpy(carried, header + offsetof(MQXQH, MsgDesc), sizeof carried);
  for (std::size_t at : kCarriedIntegers) {
    MQLONG value = ReadLong(carried + at, coding);
    std::memcpy(carried + at, &value, sizeof value);
  }
  for (const TextField &field : kCarriedTexts) Translate(carried + field.Offset, field.Length, coding);
  std::memcpy(&md, carried, sizeof carried);
}

// The strippable Format that the descriptor names exactly, or null.
const StrippableFormat *StrippableOf(const MQMD &md) {
  for (const StrippableFormat &row : StrippableFormats()) {
    if (std::memcmp(md.Format, row.Format, sizeof md.Format) == 0) return &row;
  }
  return nullptr;
}

}  // namespace

// See header_strip.h.
bool StripOneHeader(MQMD &md, const unsigned char *&data, std::size_t &length) {
  const StrippableFormat *row = StrippableOf(md);
  if (row == nullptr || data == nullptr) return false;
  HeaderCoding coding = CodingOf(md);
  std::size_t removed = row->FixedLength;
  switch (row->Kind) {
    case StripKind::DeadLetter:
      if (length < removed) return false;
      TakeDescription(md, data, offsetof(MQDLH, Encoding), offsetof(MQDLH, CodedCharSetId), offsetof(MQDLH, Format),
                      coding);
      break;
    case StripKind::Transmission:
      if (length < removed) return false;
      TakeCarriedDescriptor(md, data, coding);
      break;
    case StripKind::Chained: {
      if (length < kChainedMinimum) return false;
      MQLONG declared = ReadLong(data + offsetof(MQRFH2, StrucLength), coding);
      if (declared < static_cast<MQLONG>(kChainedMinimum) || static_cast<std::size_t>(declared) > length) return false;
      removed = static_cast<std::size_t>(declared);
      TakeDescription(md, data, offsetof(MQRFH2, Encoding), offsetof(MQRFH2, CodedCharSetId), offsetof(MQRFH2, Format),
                      coding);
      break;
    }
  }
  data += removed;
  length -= removed;
  return true;
}

// See header_strip.h.
bool StripHeaders(std::string_view list, MQMD &md, const unsigned char *&data, std::size_t &length) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (item.empty()) continue;
    while (WildcardMatch(FormatName(md.Format), item) && StripOneHeader(md, data, length)) {
    }
  }
  return true;
}

// See header_strip.h.
void StripMessageHeaders(Message &message) {
  const unsigned char *start = message.Buffer.data();
  const unsigned char *data = start;
  std::size_t length = message.Length;
  StripHeaders(Options().StripHeaders, message.Md, data, length);
  if (data == start) return;
  std::memmove(message.Buffer.data(), data, length);
  message.Length = length;
}
