// The character conversions the display engine needs, in the forms its
// loops use, over the CCSID conversion module.
#pragma once

#include "display/display_context.h"

// Options of DecodeOne and WidenText.
inline constexpr int kDecodeEntities = 1;  // substitute entities (-de)
inline constexpr int kDecodeQuiet = 2;     // no diagnostics, keep going after bad bytes

// Decodes one character of `ccsid` starting at `pos` (never beyond `end`).
// Options: kDecodeEntities, kDecodeQuiet. Returns the position after the
// character; `ok` tells whether it converted.
const unsigned char *DecodeOne(const unsigned char *pos, const unsigned char *end, int ccsid,
                               int options, char16_t &out, bool &ok);

// The character of each byte value when `ccsid` is a single-byte set (every
// byte alone one character, as DecodeOne gives it), else null. Look it up
// again for each text: a later look-up of other CCSIDs may replace it.
const char16_t *SingleByteChars(int ccsid);

// True for the EBCDIC CCSIDs.
bool IsEbcdic(int ccsid);

// True when the bytes below 0x80 are ASCII characters in `ccsid` (no EBCDIC,
// UTF-16 or UTF-32), so that the display can take them as they are.
bool AsciiCompatible(int ccsid);

// One byte of `ccsid` as a CCSID 850 byte, for the comparisons with the
// program's own texts (Format names, value tables). 0 when it has none.
unsigned char ByteTo850(int ccsid, unsigned char byte);

// The same as a converter for the naming look-ups: false when the byte has
// no CCSID 850 form. ASCII bytes of ASCII-based CCSIDs are taken as they are.
bool FastByteTo850(int ccsid, unsigned char byte, unsigned char &out);

// The character codes of `ccsid` used by content detection.
CharsetCodes CodesOf(int ccsid);

// True when there is code-page information for `ccsid`.
bool HasCodePage(int ccsid);
