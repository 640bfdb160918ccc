#include "core/convert_get.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace pelkqm {

namespace {

// ---- Character sets ----

// CCSIDs whose ICU converter is not "ibm-<ccsid>". The UTF-16 forms are
// big-endian unless the caller's encoding says reversed.
struct NamedCcsid {
  MQLONG Ccsid;
  const char *Name;
};
constexpr NamedCcsid kNamedCcsids[] = {
    {1200, "UTF-16BE"}, {1202, "UTF-16LE"}, {13488, "UTF-16BE"}, {17584, "UTF-16BE"}, {1208, "UTF-8"},
    {1232, "UTF-32BE"}, {1234, "UTF-32LE"}, {367, "US-ASCII"},   {437, "ibm-437"},
};

bool IsUtf16(MQLONG ccsid) { return ccsid == 1200 || ccsid == 13488 || ccsid == 17584; }

struct ConverterClose {
  void operator()(UConverter *c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterClose>;

// The converter of a CCSID, opened once per thread (ICU converters are not
// shared between threads); null when ICU knows no such character set.
UConverter *ConverterFor(MQLONG ccsid, bool reversed) {
  thread_local std::map<std::pair<MQLONG, bool>, ConverterPtr> cache;
  reversed = reversed && IsUtf16(ccsid);
  auto key = std::make_pair(ccsid, reversed);
  if (auto it = cache.find(key); it != cache.end()) return it->second.get();
  if (ccsid <= 0) return nullptr;
  std::string name = reversed ? "UTF-16LE" : "";
  for (const NamedCcsid &n : kNamedCcsids) {
    if (name.empty() && n.Ccsid == ccsid) name = n.Name;
  }
  UErrorCode e = U_ZERO_ERROR;
  UConverter *c = nullptr;
  if (!name.empty()) {
    c = ucnv_open(name.c_str(), &e);
  } else {
    for (const char *pattern : {"ibm-%d", "windows-%d", "cp%d"}) {
      char buf[32];
      std::snprintf(buf, sizeof buf, pattern, static_cast<int>(ccsid));
      e = U_ZERO_ERROR;
      c = ucnv_open(buf, &e);
      if (U_SUCCESS(e)) break;
      c = nullptr;
    }
  }
  if (U_FAILURE(e)) c = nullptr;
  return cache.emplace(key, ConverterPtr(c)).first->second.get();
}

// Bytes that are no character of their CCSID stop the conversion; a
// character that the set defines but Unicode lacks becomes the substitute.
void StopOnIllegal(const void *, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
                   UConverterCallbackReason reason, UErrorCode *error) {
  if (reason == UCNV_UNASSIGNED) UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, bytes, length, reason, error);
}

enum class TextResult { Ok, SourceCcsid, TargetCcsid, BadData };

// One side of a conversion: a CCSID and whether its UTF-16 is reversed.
struct Charset {
  MQLONG Ccsid = 0;
  bool Reversed = false;
};

// Decodes bytes into UTF-16. With partialTail the bytes were cut from a
// longer message and an incomplete last character is dropped.
TextResult Decode(Charset from, std::span<const unsigned char> in, bool partialTail, std::u16string &out) {
  UConverter *c = ConverterFor(from.Ccsid, from.Reversed);
  if (!c) return TextResult::SourceCcsid;
  ucnv_resetToUnicode(c);
  UErrorCode e = U_ZERO_ERROR;
  ucnv_setToUCallBack(c, StopOnIllegal, nullptr, nullptr, nullptr, &e);
  out.assign(in.size() + 16, u'\0');
  const char *src = reinterpret_cast<const char *>(in.data());
  const char *end = src + in.size();
  size_t used = 0;
  for (;;) {
    UChar *dst = out.data() + used;
    e = U_ZERO_ERROR;
    ucnv_toUnicode(c, &dst, out.data() + out.size(), &src, end, nullptr, !partialTail, &e);
    used = static_cast<size_t>(dst - out.data());
    if (e != U_BUFFER_OVERFLOW_ERROR) break;
    out.resize(out.size() * 2);
  }
  if (U_FAILURE(e)) return TextResult::BadData;
  out.resize(used);
  return TextResult::Ok;
}

// Encodes UTF-16 into a CCSID; false when the converter fails.
bool Encode(UConverter *c, std::u16string_view text, std::vector<unsigned char> &out) {
  ucnv_resetFromUnicode(c);
  UErrorCode e = U_ZERO_ERROR;
  int32_t need = ucnv_fromUChars(c, nullptr, 0, text.data(), static_cast<int32_t>(text.size()), &e);
  if (e != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(e)) return false;
  out.resize(static_cast<size_t>(need));
  e = U_ZERO_ERROR;
  ucnv_resetFromUnicode(c);
  ucnv_fromUChars(c, reinterpret_cast<char *>(out.data()), need, text.data(), static_cast<int32_t>(text.size()), &e);
  return U_SUCCESS(e) || e == U_STRING_NOT_TERMINATED_WARNING;
}

// Converts text between CCSIDs. With a limit, the result holds as many
// whole characters as fit in it, and cut says whether any were left out.
TextResult ConvertText(Charset from, std::span<const unsigned char> in, Charset to, bool partialTail, size_t limit,
                       std::vector<unsigned char> &out, bool &cut) {
  cut = false;
  if (from.Ccsid == to.Ccsid && from.Reversed == to.Reversed && !partialTail && in.size() <= limit) {
    if (!ConverterFor(from.Ccsid, from.Reversed)) return TextResult::SourceCcsid;
    out.assign(in.begin(), in.end());
    return TextResult::Ok;
  }
  std::u16string text;
  if (TextResult r = Decode(from, in, partialTail, text); r != TextResult::Ok) return r;
  UConverter *c = ConverterFor(to.Ccsid, to.Reversed);
  if (!c) return TextResult::TargetCcsid;
  if (!Encode(c, text, out)) return TextResult::BadData;
  if (out.size() <= limit) return TextResult::Ok;
  // Too long: the longest run of whole characters that fits, found by
  // halving over the characters' starts (a stateful set may add shift
  // bytes at the end, so each candidate is measured whole).
  cut = true;
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!U16_IS_TRAIL(text[i])) starts.push_back(i);
  }
  starts.push_back(text.size());
  size_t lo = 0, hi = starts.size() - 1;  // the first lo characters fit, the first hi do not
  std::vector<unsigned char> trial;
  out.clear();
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (!Encode(c, std::u16string_view(text).substr(0, starts[mid]), trial)) return TextResult::BadData;
    if (trial.size() <= limit) {
      lo = mid;
      out.swap(trial);
    } else {
      hi = mid;
    }
  }
  if (lo == 0) out.clear();
  return TextResult::Ok;
}

// The blank of a CCSID, for padding character fields.
std::vector<unsigned char> BlankIn(Charset cs) {
  static const unsigned char space[] = {' '};
  std::vector<unsigned char> out;
  bool cut = false;
  if (ConvertText({1208, false}, space, cs, false, 16, out, cut) != TextResult::Ok || out.empty()) out = {' '};
  return out;
}

// ---- Integers by encoding ----

int IntegerOrder(MQLONG encoding) { return encoding & MQENC_INTEGER_MASK; }
bool KnownIntegerOrder(MQLONG encoding) {
  return IntegerOrder(encoding) == MQENC_INTEGER_NORMAL || IntegerOrder(encoding) == MQENC_INTEGER_REVERSED;
}

MQLONG ReadLong(const unsigned char *p, MQLONG encoding) {
  uint32_t v = 0;
  if (IntegerOrder(encoding) == MQENC_INTEGER_NORMAL) {
    for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
  } else {
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  }
  return static_cast<MQLONG>(v);
}

void WriteLong(unsigned char *p, MQLONG value, MQLONG encoding) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    int shift = IntegerOrder(encoding) == MQENC_INTEGER_NORMAL ? 24 - 8 * i : 8 * i;
    p[i] = static_cast<unsigned char>(v >> shift);
  }
}

// ---- The headers the built-in conversion knows ----

enum class FieldKind : uint8_t { Long, Chars };

// A field to convert; bytes no row names (identifiers, tokens) are copied.
struct HeaderField {
  uint16_t Offset;
  uint16_t Size;
  FieldKind Kind;
};

#define PELK_L(off) HeaderField{off, 4, FieldKind::Long}
#define PELK_C(off, size) HeaderField{off, size, FieldKind::Chars}

// MQMD version 1 as it sits inside an MQXQH, at offset 104.
constexpr HeaderField kXqhFields[] = {
    PELK_C(0, 4),     PELK_L(4),         PELK_C(8, 48),     PELK_C(56, 48),    PELK_C(104, 4),  PELK_L(108),
    PELK_L(112),      PELK_L(116),       PELK_L(120),       PELK_L(124),       PELK_L(128),     PELK_L(132),
    PELK_C(136, 8),   PELK_L(144),       PELK_L(148),       PELK_L(200),       PELK_C(204, 48), PELK_C(252, 48),
    PELK_C(300, 12),  PELK_C(344, 32),   PELK_L(376),       PELK_C(380, 28),   PELK_C(408, 8),  PELK_C(416, 8),
    PELK_C(424, 4),
};
constexpr HeaderField kDlhFields[] = {
    PELK_C(0, 4),  PELK_L(4),   PELK_L(8),      PELK_C(12, 48), PELK_C(60, 48), PELK_L(108),
    PELK_L(112),   PELK_C(116, 8), PELK_L(124), PELK_C(128, 28), PELK_C(156, 8), PELK_C(164, 8),
};
constexpr HeaderField kMdeFields[] = {
    PELK_C(0, 4), PELK_L(4),  PELK_L(8),  PELK_L(12), PELK_L(16), PELK_C(20, 8),
    PELK_L(28),   PELK_L(56), PELK_L(60), PELK_L(64), PELK_L(68),
};
constexpr HeaderField kRfh2Fields[] = {
    PELK_C(0, 4), PELK_L(4), PELK_L(8), PELK_L(12), PELK_L(16), PELK_C(20, 8), PELK_L(28), PELK_L(32),
};
constexpr HeaderField kCihFields[] = {
    PELK_C(0, 4),    PELK_L(4),      PELK_L(8),       PELK_L(12),      PELK_L(16),      PELK_C(20, 8),
    PELK_L(28),      PELK_L(32),     PELK_L(36),      PELK_L(40),      PELK_L(44),      PELK_L(48),
    PELK_L(52),      PELK_L(56),     PELK_L(60),      PELK_L(64),      PELK_L(68),      PELK_L(72),
    PELK_C(84, 4),   PELK_C(88, 4),  PELK_C(92, 8),   PELK_C(100, 8),  PELK_C(108, 8),  PELK_C(116, 4),
    PELK_C(120, 4),  PELK_C(124, 4), PELK_C(128, 4),  PELK_C(132, 4),  PELK_C(136, 4),  PELK_C(140, 4),
    PELK_C(144, 4),  PELK_C(148, 8), PELK_C(156, 8),  PELK_L(164),     PELK_L(168),     PELK_L(172),
    PELK_L(176),
};
constexpr HeaderField kIihFields[] = {
    PELK_C(0, 4),  PELK_L(4),     PELK_L(8),     PELK_L(12),    PELK_L(16),    PELK_C(20, 8),
    PELK_L(28),    PELK_C(32, 8), PELK_C(40, 8), PELK_C(48, 8), PELK_C(56, 8), PELK_C(80, 4),
};

#undef PELK_L
#undef PELK_C

// One header: how it is recognised, how long it is, where it says what
// follows it.
struct HeaderDef {
  std::string_view Format;          // the Format naming it
  std::string_view StrucId;
  uint16_t Length;                  // its fixed length, or the shortest it may be
  int16_t StrucLengthAt;            // offset of StrucLength, -1 when fixed
  uint16_t EncodingAt, CcsidAt, FormatAt;  // describe the part that follows
  std::span<const HeaderField> Fields;
  bool Folders;                     // MQRFH2 name/value folders follow the fixed part
};

constexpr HeaderDef kHeaders[] = {
    {"MQDEAD  ", "DLH ", 172, -1, 108, 112, 116, kDlhFields, false},
    {"MQXMIT  ", "XQH ", 428, -1, 128, 132, 136, kXqhFields, false},
    {"MQHMDE  ", "MDE ", 72, 8, 12, 16, 20, kMdeFields, false},
    {"MQHRF2  ", "RFH ", 36, 8, 12, 16, 20, kRfh2Fields, true},
    {"MQCICS  ", "CIH ", 164, 8, 12, 16, 20, kCihFields, false},
    {"MQIMS   ", "IIH ", 84, 8, 12, 16, 20, kIihFields, false},
};

constexpr std::string_view kStringFormat = "MQSTR   ";

const HeaderDef *HeaderFor(std::string_view format) {
  for (const HeaderDef &h : kHeaders) {
    if (h.Format == format) return &h;
  }
  return nullptr;
}

// A character field read as ASCII text (names are compared in ASCII);
// empty when the bytes are no text of the CCSID.
std::string FieldText(const unsigned char *p, size_t n, Charset cs) {
  std::vector<unsigned char> out;
  bool cut = false;
  if (ConvertText(cs, {p, n}, {1208, false}, false, n * 4, out, cut) != TextResult::Ok) return {};
  return std::string(out.begin(), out.end());
}

// ---- The chain ----

// Where a message part starts and what describes it.
struct Part {
  size_t At = 0;
  Charset Cs;
  MQLONG Encoding = 0;
  std::string Format;  // 8 characters, ASCII
};

MQLONG ReasonFor(TextResult r) {
  switch (r) {
    case TextResult::SourceCcsid: return MQRC_SOURCE_CCSID_ERROR;
    case TextResult::TargetCcsid: return MQRC_TARGET_CCSID_ERROR;
    default: return MQRC_NOT_CONVERTED;
  }
}

// The conversion of one message, part after part.
class ChainConverter {
 public:
  ChainConverter(std::span<const unsigned char> in, bool truncated, size_t limit, Charset to, MQLONG toEncoding)
      : In_(in), Truncated_(truncated), Limit_(limit), To_(to), ToEncoding_(toEncoding) {}

  // MQRC_NONE when every part was converted; MQRC_FORMAT_ERROR when a part
  // was left as stored; any other reason: nothing is usable.
  MQLONG Run(Part p) {
    for (;;) {
      if (p.Format == kStringFormat) return String(p);
      const HeaderDef *h = HeaderFor(p.Format);
      if (!h) return LeaveRest(p);
      bool stop = false;
      if (MQLONG r = Header(*h, p, stop); r != MQRC_NONE) return r;
      if (stop) return MQRC_NONE;
    }
  }
  std::vector<unsigned char> Out;

 private:
  // The rest of the message stays as stored: the header in front of it is
  // told so, with the CCSID and encoding the part really has.
  MQLONG LeaveRest(const Part &p) {
    if (p.At == 0) return MQRC_FORMAT_ERROR;  // nothing was converted
    if (HasLinks_) {
      WriteLong(&Out[EncodingAt_], p.Encoding, ToEncoding_);
      WriteLong(&Out[CcsidAt_], p.Cs.Ccsid, ToEncoding_);
    }
    Out.insert(Out.end(), In_.begin() + static_cast<ptrdiff_t>(p.At), In_.end());
    return MQRC_FORMAT_ERROR;
  }

  MQLONG String(const Part &p) {
    std::vector<unsigned char> text;
    bool cut = false;
    size_t room = Truncated_ ? Limit_ - std::min(Limit_, Out.size()) : SIZE_MAX;
    TextResult r = ConvertText(p.Cs, In_.subspan(p.At), To_, Truncated_, room, text, cut);
    if (r != TextResult::Ok) return ReasonFor(r);
    Out.insert(Out.end(), text.begin(), text.end());
    return MQRC_NONE;
  }

  // Converts one header at p into Out and moves p to the part after it.
  MQLONG Header(const HeaderDef &h, Part &p, bool &stop) {
    size_t left = In_.size() - p.At;
    if (left < h.Length) return CutShort(p, stop);
    const unsigned char *src = In_.data() + p.At;
    if (FieldText(src, 4, p.Cs) != h.StrucId) return MQRC_NOT_CONVERTED;
    size_t length = h.Length;
    if (h.StrucLengthAt >= 0) {
      MQLONG declared = ReadLong(src + h.StrucLengthAt, p.Encoding);
      if (declared < h.Length) return MQRC_NOT_CONVERTED;
      if (static_cast<size_t>(declared) > left) return CutShort(p, stop);
      length = static_cast<size_t>(declared);
    }
    size_t start = Out.size();
    Out.insert(Out.end(), src, src + length);
    unsigned char *dst = Out.data() + start;
    for (const HeaderField &f : h.Fields) {
      if (f.Offset + f.Size > length) continue;  // a field of a later version than this header
      if (f.Kind == FieldKind::Long) {
        WriteLong(dst + f.Offset, ReadLong(src + f.Offset, p.Encoding), ToEncoding_);
      } else if (MQLONG r = CharField(src + f.Offset, dst + f.Offset, f.Size, p.Cs); r != MQRC_NONE) {
        return r;
      }
    }
    if (h.Folders) {
      if (MQLONG r = Folders(src, dst, length, p.Encoding); r != MQRC_NONE) return r;
    }
    // What follows, as this header describes it.
    MQLONG nextEncoding = ReadLong(src + h.EncodingAt, p.Encoding);
    MQLONG nextCcsid = ReadLong(src + h.CcsidAt, p.Encoding);
    Part next;
    next.At = p.At + length;
    next.Cs = {nextCcsid == MQCCSI_INHERIT || nextCcsid == 0 ? p.Cs.Ccsid : nextCcsid, false};
    next.Encoding = nextEncoding;
    next.Format = FieldText(src + h.FormatAt, 8, p.Cs);
    if (!KnownIntegerOrder(nextEncoding)) return MQRC_SOURCE_INTEGER_ENC_ERROR;
    // The next part will be in the target's encoding and CCSID; LeaveRest
    // puts the stored values back when it is not.
    WriteLong(dst + h.EncodingAt, ToEncoding_, ToEncoding_);
    if (nextCcsid != MQCCSI_INHERIT && nextCcsid != 0) WriteLong(dst + h.CcsidAt, To_.Ccsid, ToEncoding_);
    HasLinks_ = true;
    EncodingAt_ = start + h.EncodingAt;
    CcsidAt_ = start + h.CcsidAt;
    p = next;
    if (next.At == In_.size()) stop = true;
    return MQRC_NONE;
  }

  // A header cut by the buffer: the rest stays as stored. A whole message
  // with a header longer than itself is malformed.
  MQLONG CutShort(const Part &p, bool &stop) {
    if (!Truncated_) return MQRC_NOT_CONVERTED;
    if (p.At == 0) return MQRC_NOT_CONVERTED;
    LeaveRest(p);
    stop = true;
    return MQRC_NONE;
  }

  // A fixed-length character field; a text that no longer fits is refused.
  MQLONG CharField(const unsigned char *src, unsigned char *dst, size_t size, Charset from) {
    std::vector<unsigned char> out;
    bool cut = false;
    TextResult r = ConvertText(from, {src, size}, To_, false, size, out, cut);
    if (r != TextResult::Ok) return ReasonFor(r);
    if (cut) return MQRC_NOT_CONVERTED;
    std::memcpy(dst, out.data(), out.size());
    if (out.size() < size) {
      if (Blank_.empty()) Blank_ = BlankIn(To_);
      for (size_t at = out.size(); at + Blank_.size() <= size; at += Blank_.size()) {
        std::memcpy(dst + at, Blank_.data(), Blank_.size());
      }
    }
    return MQRC_NONE;
  }

  // The folders of an MQRFH2: each length is swapped; the name/value data
  // keeps its own CCSID (NameValueCCSID, which stays as it is).
  MQLONG Folders(const unsigned char *src, unsigned char *dst, size_t length, MQLONG encoding) {
    size_t at = 36;
    while (at < length) {
      if (length - at < 4) return MQRC_NOT_CONVERTED;
      MQLONG n = ReadLong(src + at, encoding);
      if (n < 0 || static_cast<size_t>(n) > length - at - 4) return MQRC_NOT_CONVERTED;
      WriteLong(dst + at, n, ToEncoding_);
      at += 4 + static_cast<size_t>(n);
    }
    return MQRC_NONE;
  }

  std::span<const unsigned char> In_;
  bool Truncated_;
  size_t Limit_;
  Charset To_;
  MQLONG ToEncoding_;
  std::vector<unsigned char> Blank_;
  bool HasLinks_ = false;         // a header was converted; these name its links
  size_t EncodingAt_ = 0, CcsidAt_ = 0;
};

}  // namespace

GetConversion ConvertOnGet(std::span<const unsigned char> stored, size_t bufferLength, const MQMD &md,
                           MQLONG targetCcsid, MQLONG targetEncoding) {
  GetConversion g;
  if (stored.empty() || bufferLength == 0) return g;
  if (md.CodedCharSetId == targetCcsid && md.Encoding == targetEncoding) return g;
  std::string format(md.Format, sizeof md.Format);
  if (format == "        " || format.find('\0') != std::string::npos) {
    g.Reason = MQRC_FORMAT_ERROR;
    return g;
  }
  if (!KnownIntegerOrder(md.Encoding)) {
    g.Reason = MQRC_SOURCE_INTEGER_ENC_ERROR;
    return g;
  }
  if (!KnownIntegerOrder(targetEncoding)) {
    g.Reason = MQRC_TARGET_INTEGER_ENC_ERROR;
    return g;
  }
  bool truncated = stored.size() > bufferLength;
  std::span<const unsigned char> in = stored.first(std::min(stored.size(), bufferLength));
  ChainConverter chain(in, truncated, bufferLength, {targetCcsid, false}, targetEncoding);
  Part first;
  first.Cs = {md.CodedCharSetId, false};
  first.Encoding = md.Encoding;
  first.Format = format;
  MQLONG r = chain.Run(first);
  if (r != MQRC_NONE && r != MQRC_FORMAT_ERROR) {
    g.Reason = r;
    return g;
  }
  if (r == MQRC_FORMAT_ERROR && chain.Out.empty()) {
    g.Reason = r;  // the first part has no built-in conversion
    return g;
  }
  if (chain.Out.size() > bufferLength) {
    // It fitted as stored and grew: the caller returns it unconverted.
    g.Reason = MQRC_CONVERTED_MSG_TOO_BIG;
    return g;
  }
  g.Converted = true;
  g.Reason = r;
  g.DataLength = truncated ? stored.size() : chain.Out.size();
  g.Data = std::move(chain.Out);
  return g;
}

void ConvertString(MQLONG options, MQLONG sourceCcsid, MQLONG sourceLength, const MQCHAR *source, MQLONG targetCcsid,
                   MQLONG targetLength, MQCHAR *target, PMQLONG dataLength, PMQLONG cc, PMQLONG rc) {
  auto result = [&](MQLONG c, MQLONG r) {
    if (cc) *cc = c;
    if (rc) *rc = r;
  };
  constexpr MQLONG kKnown = MQDCC_DEFAULT_CONVERSION | MQDCC_FILL_TARGET_BUFFER | MQDCC_INT_DEFAULT_CONVERSION |
                            MQDCC_SOURCE_ENC_MASK | MQDCC_TARGET_ENC_MASK;
  if (options & ~kKnown) return result(MQCC_FAILED, MQRC_OPTIONS_ERROR);
  if (sourceLength < 0) return result(MQCC_FAILED, MQRC_SOURCE_LENGTH_ERROR);
  if (targetLength < 0) return result(MQCC_FAILED, MQRC_TARGET_LENGTH_ERROR);
  if (!source && sourceLength > 0) return result(MQCC_FAILED, MQRC_SOURCE_BUFFER_ERROR);
  if (!target && targetLength > 0) return result(MQCC_FAILED, MQRC_TARGET_BUFFER_ERROR);
  if (!dataLength) return result(MQCC_FAILED, MQRC_DATA_LENGTH_ERROR);
  Charset from{sourceCcsid, (options & MQDCC_SOURCE_ENC_MASK) == MQDCC_SOURCE_ENC_REVERSED};
  Charset to{targetCcsid, (options & MQDCC_TARGET_ENC_MASK) == MQDCC_TARGET_ENC_REVERSED};
  std::vector<unsigned char> out;
  bool cut = false;
  std::span<const unsigned char> in(reinterpret_cast<const unsigned char *>(source),
                                    static_cast<size_t>(sourceLength));
  TextResult r = ConvertText(from, in, to, false, static_cast<size_t>(targetLength), out, cut);
  switch (r) {
    case TextResult::Ok: break;
    case TextResult::SourceCcsid: return result(MQCC_FAILED, MQRC_SOURCE_CCSID_ERROR);
    case TextResult::TargetCcsid: return result(MQCC_FAILED, MQRC_TARGET_CCSID_ERROR);
    case TextResult::BadData: return result(MQCC_FAILED, MQRC_DBCS_ERROR);
  }
  if (!out.empty()) std::memmove(target, out.data(), out.size());
  size_t written = out.size();
  bool fill = (options & MQDCC_FILL_TARGET_BUFFER) != 0;
  if (fill && written < static_cast<size_t>(targetLength)) {
    std::vector<unsigned char> blank = BlankIn(to);
    while (written + blank.size() <= static_cast<size_t>(targetLength)) {
      std::memcpy(target + written, blank.data(), blank.size());
      written += blank.size();
    }
  }
  *dataLength = static_cast<MQLONG>(written);
  if (cut) return result(MQCC_WARNING, fill ? MQRC_CONVERTED_STRING_TOO_BIG : MQRC_CONVERTED_MSG_TOO_BIG);
  result(MQCC_OK, MQRC_NONE);
}

}  // namespace pelkqm
