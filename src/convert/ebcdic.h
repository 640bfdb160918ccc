// EBCDIC recognition and the fixed EBCDIC-to-ASCII byte table used where
// header names and digits are read without a full code-page conversion.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// An inclusive run of EBCDIC CCSIDs.
struct CcsidRange {
  int32_t First; // lowest CCSID of the run
  int32_t Last;  // highest CCSID of the run
};

// The EBCDIC CCSIDs as ascending runs, for code that walks them.
std::span<const CcsidRange> EbcdicCcsidRanges();

// True for exactly the CCSIDs of the EBCDIC code pages; false for all others,
// including 0 and negative values.
bool IsEbcdicCcsid(int32_t ccsid);

// 256 entries indexed by an EBCDIC byte. Letters, digits, blank and the usual
// punctuation translate to ASCII; every other byte becomes ".". It does not
// depend on the CCSID: it serves format names, queue names and digits.
extern const std::array<uint8_t, 256> EbcdicToAscii;

// Translates count bytes from EBCDIC to ASCII through EbcdicToAscii; in and
// out may be the same buffer.
void TranslateEbcdicToAscii(const uint8_t *in, uint8_t *out, int32_t count);
