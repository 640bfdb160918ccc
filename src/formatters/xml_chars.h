// The character classes that the XML layout and check ask about for every
// character they read, answered for ASCII from one table.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace formatters::xml_chars {

enum : std::uint8_t {
  kSpace = 1,      // tab, line feed, carriage return, blank
  kTrailing = 2,   // what the extent of a tag takes in after its ">": line feed, carriage return, blank
  kEndsName = 4,   // ends the name the layout reads: whitespace, "!", "/", ">", "?"
  kNameStart = 8,  // starts an XML name: letters, "_", ":"
  kNameChar = 16,  // continues an XML name: also digits, "-", "."
};

constexpr std::array<std::uint8_t, 128> MakeTable() {
  std::array<std::uint8_t, 128> t{};
  for (char c : {'\t', '\n', '\r', ' '}) t[static_cast<unsigned char>(c)] |= kSpace | kEndsName;
  for (char c : {'\n', '\r', ' '}) t[static_cast<unsigned char>(c)] |= kTrailing;
  for (char c : {'!', '/', '>', '?'}) t[static_cast<unsigned char>(c)] |= kEndsName;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kNameStart | kNameChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kNameStart | kNameChar;
  for (char c : {'_', ':'}) t[static_cast<unsigned char>(c)] |= kNameStart | kNameChar;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kNameChar;
  for (char c : {'-', '.'}) t[static_cast<unsigned char>(c)] |= kNameChar;
  return t;
}
inline constexpr std::array<std::uint8_t, 128> kTable = MakeTable();

inline bool IsSpace(char16_t c) { return c < 0x80 && (kTable[c] & kSpace); }
inline bool IsTrailing(char16_t c) { return c < 0x80 && (kTable[c] & kTrailing); }
inline bool EndsName(char16_t c) { return c < 0x80 && (kTable[c] & kEndsName); }
// Beyond ASCII, names take every character from U+00C0 on but the two
// signs and the non-characters.
inline bool NameStart(char16_t c) {
  return c < 0x80 ? (kTable[c] & kNameStart) != 0 : (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != 0xFFFE && c != 0xFFFF);
}
inline bool NameChar(char16_t c) { return c < 0x80 ? (kTable[c] & kNameChar) != 0 : NameStart(c) || c == 0xB7; }

// The length of the run at p[0, n) holding no control character, no
// non-character and none of `a`, `b` and `c`, eight characters at a time:
// the characters of text or of an attribute value that cannot be at fault.
inline size_t SafeRun(const char16_t *p, size_t n, char16_t a, char16_t b, char16_t c) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i controls = _mm_set1_epi16(0x1F);
  const __m128i wantA = _mm_set1_epi16(static_cast<short>(a));
  const __m128i wantB = _mm_set1_epi16(static_cast<short>(b));
  const __m128i wantC = _mm_set1_epi16(static_cast<short>(c));
  const __m128i one = _mm_set1_epi16(1);
  const __m128i all = _mm_set1_epi16(-1);
  for (; i + 8 <= n; i += 8) {
    __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    // Unsigned: c - 0x1F saturates to 0 for controls, c + 1 to 0xFFFF for
    // the two non-characters.
    __m128i stop = _mm_cmpeq_epi16(_mm_subs_epu16(eight, controls), _mm_setzero_si128());
    stop = _mm_or_si128(stop, _mm_cmpeq_epi16(_mm_adds_epu16(eight, one), all));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi16(eight, wantA));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi16(eight, wantB));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi16(eight, wantC));
    if (int mask = _mm_movemask_epi8(stop); mask != 0) {
      return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)) / 2);
    }
  }
#endif
  for (; i < n; ++i) {
    char16_t x = p[i];
    if (x < 0x20 || x >= 0xFFFE || x == a || x == b || x == c) break;
  }
  return i;
}

// The length of the run of name characters at p[0, n). Names are short:
// a plain loop over them beats setting up lanes.
inline size_t NameRun(const char16_t *p, size_t n) {
  size_t i = 0;
  while (i < n && NameChar(p[i])) ++i;
  return i;
}

}  // namespace formatters::xml_chars
