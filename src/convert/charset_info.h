// Per-CCSID character codes that content detection compares message data
// with: the wide forms of a few structural characters and the CCSID's blank.
#pragma once

#include <array>
#include <cstdint>

// Index of each character in CharsetInfo::Wide, in the table's order.
enum CharsetChar : int {
  CsSpace, CsLineFeed, CsCarriageReturn, CsTab, CsLess, CsGreater, CsLeftParen,
  CsRightParen, CsLeftBracket, CsRightBracket, CsLeftBrace, CsRightBrace, CsSlash,
  CsQuestion, CsExclamation, CsHyphen, CsPlus, CsColon, CsComma, CsPeriod,
  CsApostrophe, CsQuote, CsUpperU, CsUpperN, CsUpperA, CsUpperB,
  CsCharCount // number of characters
};

// One CCSID's record; kept for the life of the process.
struct CharsetInfo {
  int32_t Ccsid = 0;                           // the CCSID
  std::array<char16_t, CsCharCount> Wide{};    // the characters, indexed by CharsetChar
  uint8_t Blank = 0;                           // the byte encoding a space in this CCSID
};

// The record of a CCSID, created on first use; the most recently used
// record is searched first. The record for -1 holds zeros only. The
// reference stays valid for the life of the process.
const CharsetInfo &GetCharsetInfo(int32_t ccsid);
