// The character conversions the display engine needs, behind one seam so
// that the CCSID conversion module can take them over with a small change.
// Until it is in the tree, the forms here handle UTF-8, UTF-16, the EBCDIC
// code pages through the fixed EBCDIC table, and single-byte ASCII sets.
#pragma once

#include "display/display_context.h"

// Decodes one character of `ccsid` starting at `pos` (never beyond `end`).
// Options: 1 substitute entities, 2 quiet and persistent. Returns the
// position after the character; `ok` tells whether it converted.
const unsigned char *DecodeOne(const unsigned char *pos, const unsigned char *end, int ccsid,
                               int options, char16_t &out, bool &ok);

// True for the EBCDIC CCSIDs.
bool IsEbcdic(int ccsid);

// One byte of `ccsid` as a CCSID 850 byte, for the comparisons with the
// program's own texts (Format names, value tables). 0 when it has none.
unsigned char ByteTo850(int ccsid, unsigned char byte);

// The character codes of `ccsid` used by content detection.
CharsetCodes CodesOf(int ccsid);

// True when there is code-page information for `ccsid`.
bool HasCodePage(int ccsid);
