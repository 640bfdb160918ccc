// Decoding message bytes of any CCSID into the 16-bit wide characters that
// display lines are built of.
#pragma once

#include <cstdint>

// Option bits of the decoders.
constexpr int DecodeEntities = 1; // replace &gt; &lt; &nbsp; &amp; &quot; &apos;
constexpr int DecodeQuiet = 2;    // no failure message; a byte that starts no
                                  // character becomes a space and decoding goes on
constexpr int DecodeMarkInvalid = 4; // with DecodeQuiet: such a byte becomes U+001A
                                     // (SUB), which the line writer shows as an
                                     // unprintable character, instead of a space

// Decodes exactly count bytes as one character. Returns 1 with the
// character in *out, or 0: with *success true when the bytes are valid but
// give no 16-bit character (a shift byte, or a character beyond the 16-bit
// range), false when they are not one whole valid character of the CCSID
// (invalid, cut short, more than one) or the CCSID is unknown. A failure
// prints "Can not convert codepage %d to wide chars RC(%d)\n" on standard
// output unless DecodeQuiet is set or this CCSID was the last one reported.
int WidenSequence(const uint8_t *bytes, int32_t count, int32_t ccsid, int options, char16_t *out,
                  bool *success);

// Decodes the character at pos (up to 4 bytes, never past end) into *out and
// returns the position after it. With nothing left it gives a space and
// returns end. An invalid sequence fails (*success false) without advancing,
// unless DecodeQuiet is set: then it gives a space and advances one byte. A
// character beyond the 16-bit range gives U+FFFD. With DecodeEntities an
// "&" that starts one of the entities gives its character and the position
// moves past the whole entity.
//
// Each call starts from the CCSID's initial state: for the stateful EBCDIC
// DBCS sets (930, 939 and the like) only the first character after a
// shift-out decodes as double-byte. Use DecodeCharacters for whole texts.
const uint8_t *DecodeCharacter(const uint8_t *pos, const uint8_t *end, int32_t ccsid, int options,
                               char16_t *out, bool *success);

// The characters of the 256 byte values of a CCSID in which every byte on
// its own is one character (a single-byte set), as DecodeCharacter gives
// them; null for any other CCSID. Valid until the calling thread asks for
// other CCSIDs: look it up again for each text.
const char16_t *SingleByteCharacters(int32_t ccsid);

// Decodes up to maxCount characters of count bytes into out; when offsets is
// not null it receives the byte offset of each character in the input. Stops
// early, keeping what it has, at an invalid sequence (with DecodeQuiet each
// byte of an invalid sequence becomes a space, or U+001A with
// DecodeMarkInvalid, instead). The whole text is
// decoded as one stream, so stateful and multi-byte sets decode correctly.
// Returns the number of characters written (none for an unknown CCSID).
int32_t DecodeCharacters(const uint8_t *bytes, int32_t count, int32_t ccsid, int options,
                         char16_t *out, int32_t *offsets, int32_t maxCount);
