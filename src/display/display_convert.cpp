// The display engine's calls into text conversion (see display_convert.h).
#include "display/display_convert.h"

#include "convert/charset_info.h"
#include "convert/decode.h"
#include "convert/ebcdic.h"
#include "display/const_naming.h"

// See display_convert.h.
bool IsEbcdic(int ccsid) { return IsEbcdicCcsid(ccsid); }

namespace {

// CCSID 0 (and the other negative MQCCSI_ values that reach the display
// unresolved) stand for the platform's default code page; the display reads
// such text as ISO 8859-1, where every byte is one character.
int DisplayCcsid(int ccsid) { return ccsid <= 0 ? 819 : ccsid; }

}  // namespace

// See display_convert.h.
bool AsciiCompatible(int ccsid) {
  switch (ccsid) {
    case 1200: case 1201: case 1202: case 1232: case 1233: case 1234: case 13488: case 13490: case 17584:
      return false;
    default:
      return !IsEbcdicCcsid(ccsid);
  }
}

// See display_convert.h.
const unsigned char *DecodeOne(const unsigned char *pos, const unsigned char *end, int ccsid, int options,
                               char16_t &out, bool &ok) {
  return DecodeCharacter(pos, end, DisplayCcsid(ccsid), options, &out, &ok);
}

// See display_convert.h.
const char16_t *SingleByteChars(int ccsid) { return SingleByteCharacters(DisplayCcsid(ccsid)); }

// See display_convert.h.
unsigned char ByteTo850(int ccsid, unsigned char byte) {
  if (ccsid == 850 || (byte < 0x80 && AsciiCompatible(ccsid))) return byte;
  std::uint8_t out = 0;
  return ConvertByteTo850(DisplayCcsid(ccsid), byte, out) ? out : 0;
}

// See display_convert.h.
bool FastByteTo850(int ccsid, unsigned char byte, unsigned char &out) {
  if (ccsid == 850 || (byte < 0x80 && AsciiCompatible(ccsid))) {
    out = byte;
    return true;
  }
  return ConvertByteTo850(DisplayCcsid(ccsid), byte, out);
}

// See display_convert.h.
CharsetCodes CodesOf(int ccsid) {
  CharsetCodes codes;
  const CharsetInfo &info = GetCharsetInfo(DisplayCcsid(ccsid));
  if (info.Wide[CsSpace] == 0) return codes;
  codes.Blank = info.Wide[CsSpace];
  codes.LineFeed = info.Wide[CsLineFeed];
  codes.CarriageReturn = info.Wide[CsCarriageReturn];
  codes.Tab = info.Wide[CsTab];
  codes.Less = info.Wide[CsLess];
  codes.BlankByte = info.Blank;
  return codes;
}

// See display_convert.h.
bool HasCodePage(int ccsid) {
  return GetCharsetInfo(DisplayCcsid(ccsid)).Wide[CsSpace] != 0;
}
