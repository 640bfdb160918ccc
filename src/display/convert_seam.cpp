// Interim character conversions of the display engine (see convert_seam.h).
#include "display/convert_seam.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// The EBCDIC CCSIDs.
constexpr int kEbcdicCcsids[] = {
    37, 256, 273, 277, 278, 280, 284, 285, 286, 290, 297, 300, 420, 421, 424, 425, 500, 803,
    833, 834, 835, 836, 837, 838, 870, 871, 875, 880, 918, 924, 930, 931, 933, 935, 937, 939,
    1025, 1026, 1027, 1047, 1097, 1112, 1122, 1123, 1130, 1132, 1137, 1140, 1141, 1142, 1143,
    1144, 1145, 1146, 1147, 1148, 1149, 1279, 1364, 1388, 1390, 1399, 4133, 4325, 4369, 4370,
    4371, 4372, 4373, 4374, 4376, 4378, 4380, 4381, 4386, 4393, 4396, 4516, 4520, 4596, 4899,
    4929, 4931, 4932, 4933, 4934, 4966, 4967, 4971, 4976, 5014, 5026, 5029, 5031, 5033, 5035,
    5123, 5143, 5484, 8229, 8448, 8478, 8482, 8489, 8492, 8612, 8692, 9025, 9026, 9028, 9030,
    9122, 9125, 9127, 9131, 12325, 12544, 12588, 12712, 12788, 13218, 13219, 13221, 13223,
    16421, 16684, 16884, 17314, 20517, 20980, 24613, 25076, 29172, 32805, 33058, 33268, 33698,
    33699, 37364, 41460, 45556, 49652, 53748, 61696, 61711, 61712};

// EBCDIC bytes of the Latin letters, digits and common punctuation.
std::array<char16_t, 256> BuildEbcdicTable() {
  std::array<char16_t, 256> t{};
  struct Range { unsigned char From; const char *Chars; };
  // Each string fills consecutive codes from its start byte, so 0x81 with "abcdefghi" sets 0x81 to
  // 0x89. Codes in no run stay zero, which DecodeOne takes to mean unmapped.
  constexpr Range kRanges[] = {
      {0x40, " "}, {0x4A, "\xA2.<(+|&"}, {0x5A, "!$*);\xAC-/"}, {0x6A, "\xA6,%_>?"},
      {0x79, "`:#@'=\""}, {0x81, "abcdefghi"}, {0x91, "jklmnopqr"}, {0xA1, "~stuvwxyz"},
      {0xBA, "[]"}, {0xC0, "{ABCDEFGHI"}, {0xD0, "}JKLMNOPQR"}, {0xE0, "\\"}, {0xE2, "STUVWXYZ"},
      {0xF0, "0123456789"}};
  for (const Range &r : kRanges) {
    int at = r.From;
    // The cast matters where char is signed: 0xA2 would otherwise widen to 0xFFA2 instead of
    // 0x00A2.
    for (const char *c = r.Chars; *c != 0; ++c) t[at++] = static_cast<unsigned char>(*c);
  }
  t[0x50] = u'&';
  t[0x60] = u'-';
  t[0x61] = u'/';
  // Both 0x25 and 0x15 become a line feed, so the table cannot be inverted to recover the original
  // byte.
  t[0x25] = u'\n';
  t[0x15] = u'\n';
  t[0x0D] = u'\r';
  t[0x05] = u'\t';
  t[0x00] = 0;
  return t;
}
const std::array<char16_t, 256> kEbcdic = BuildEbcdicTable();

bool IsUtf16(int ccsid) { return ccsid == 1200 || ccsid == 1201 || ccsid == 1202 || ccsid == 13488 || ccsid == 13490 || ccsid == 17584; }
bool IsUtf16Little(int ccsid) { return ccsid == 1202; }

// One UTF-8 sequence; invalid or cut sequences fail.
const unsigned char *DecodeUtf8(const unsigned char *pos, const unsigned char *end, char16_t &out, bool &ok) {
  unsigned char b = *pos;
  // The lead byte fixes the length; continuation bytes (0x80 to 0xBF) and 0xF8 upward give 0 and
  // fail. The length is checked against the end before any later byte is read.
  int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || end - pos < length) {
    ok = false;
    return pos;
  }
  // Keeps the payload bits of the lead byte; each continuation byte then adds six. E2 82 AC goes
  // 0x2, 0x82, 0x20AC.
  unsigned value = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (int i = 1; i < length; ++i) {
    if ((pos[i] & 0xC0) != 0x80) {
      ok = false;
      return pos;
    }
    value = (value << 6) | (pos[i] & 0x3F);
  }
  if ((length == 2 && value < 0x80) || (length == 3 && value < 0x800) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    ok = false;
    return pos;
  }
  // Characters beyond 16 bits have no single wide character.
  out = value > 0xFFFF ? u'?' : static_cast<char16_t>(value);
  ok = true;
  return pos + length;
}

// Entities of entity substitution, in order.
struct Entity { const char *Text; char16_t Char; };
constexpr Entity kEntities[] = {{"&gt;", u'>'}, {"&lt;", u'<'}, {"&nbsp;", u' '},
                                {"&amp;", u'&'}, {"&quot;", u'"'}, {"&apos;", u'\''}};

}  // namespace

bool IsEbcdic(int ccsid) {
  // The binary search needs the list in ascending order, so a new CCSID must be inserted at its
  // sorted place.
  return std::binary_search(std::begin(kEbcdicCcsids), std::end(kEbcdicCcsids), ccsid);
}

const unsigned char *DecodeOne(const unsigned char *pos, const unsigned char *end, int ccsid, int options,
                               char16_t &out, bool &ok) {
  ok = true;
  if (pos >= end) {
    out = u' ';
    return pos + 1;
  }
  const unsigned char *next = pos + 1;
  if (ccsid == 1208) {
    next = DecodeUtf8(pos, end, out, ok);
    if (!ok) {
      // Without option 2 the position does not move, so a caller's loop must stop on a false ok.
      // With it, one bad byte becomes a blank and decoding resumes at the next: C3 41 gives a
      // blank, then A.
      if ((options & 2) == 0) return pos;
      out = u' ';
      ok = true;
      next = pos + 1;
    }
  } else if (IsUtf16(ccsid)) {
    // A lone last byte cannot form a 16-bit unit; it is consumed as a blank with ok still true.
    if (end - pos < 2) {
      out = u' ';
      return pos + 1;
    }
    out = IsUtf16Little(ccsid) ? static_cast<char16_t>(pos[0] | (pos[1] << 8))
                               : static_cast<char16_t>((pos[0] << 8) | pos[1]);
    next = pos + 2;
  } else if (IsEbcdic(ccsid)) {
    out = kEbcdic[*pos];
    // An unmapped byte shows as a full stop, while byte 0x00 really is character zero and stays
    // so.
    if (out == 0 && *pos != 0) out = u'.';
  } else {
    out = *pos;  // single-byte ASCII-based sets, read as Latin-1
  }
  if ((options & 1) && out == u'&') {
    for (const Entity &e : kEntities) {
      const unsigned char *p = pos;
      const char *t = e.Text;
      bool match = true;
      for (; *t != 0; ++t, ++p) {
        // An entity cut off by the end of the data does not match, and the ampersand is returned
        // as itself.
        if (p >= end) { match = false; break; }
        char16_t c = IsEbcdic(ccsid) ? kEbcdic[*p] : *p;
        if (c != static_cast<unsigned char>(*t)) { match = false; break; }
      }
      if (match) {
        out = e.Char;
        // Here p stands just past the semicolon, so "&lt;" yields one character and advances four
        // bytes.
        return p;
      }
    }
  }
  return next;
}

unsigned char ByteTo850(int ccsid, unsigned char byte) {
  if (IsEbcdic(ccsid)) {
    char16_t c = kEbcdic[byte];
    // Only ASCII results are passed on: 0xC1 gives 0x41, but 0x4A maps to 0xA2 and so returns 0,
    // as an unmapped byte does.
    return c < 0x80 ? static_cast<unsigned char>(c) : 0;
  }
  return byte;
}

CharsetCodes CodesOf(int ccsid) {
  CharsetCodes codes;
  // Only the raw blank byte differs; the wide codes keep their defaults because the EBCDIC table
  // already decodes to those same characters.
  if (IsEbcdic(ccsid)) codes.BlankByte = 0x40;
  return codes;
}

bool HasCodePage(int ccsid) { return ccsid > 0; }
