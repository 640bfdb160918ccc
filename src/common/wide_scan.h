// Searches over runs of 16-bit characters, four characters at a time: the
// display writes every character of every body it lays out, so the loops
// that find line breaks, separators and printable runs decide its speed.
// Each test on four characters is exact or falls back to the character
// loop, so the results are those of the plain loop.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wide_scan {

inline constexpr std::uint64_t kOnes = 0x0001000100010001ULL;  // 1 in each 16-bit lane
inline constexpr std::uint64_t kHighs = 0x8000800080008000ULL;  // the top bit of each lane

inline std::uint64_t Load4(const char16_t *p) {
  std::uint64_t four;
  std::memcpy(&four, p, sizeof four);
  return four;
}

// Whether a lane of `four` is zero (no false answers: a borrow only
// starts at a lane that is zero).
inline bool HasZeroLane(std::uint64_t four) { return ((four - kOnes) & ~four & kHighs) != 0; }

// The index of the first of `a` or `b` in p[0, n), or n.
inline size_t FindEither(const char16_t *p, size_t n, char16_t a, char16_t b) {
  std::uint64_t wantA = kOnes * a;
  std::uint64_t wantB = kOnes * b;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i eightA = _mm_set1_epi16(static_cast<short>(a));
  const __m128i eightB = _mm_set1_epi16(static_cast<short>(b));
  for (; i + 8 <= n; i += 8) {
    __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    __m128i found = _mm_or_si128(_mm_cmpeq_epi16(eight, eightA), _mm_cmpeq_epi16(eight, eightB));
    // Two mask bits per character: the lowest set bit is the first match.
    if (int mask = _mm_movemask_epi8(found); mask != 0) return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)) / 2);
  }
#endif
  for (; i + 4 <= n; i += 4) {
    std::uint64_t four = Load4(p + i);
    if (HasZeroLane(four ^ wantA) || HasZeroLane(four ^ wantB)) break;
  }
  for (; i < n; ++i) {
    if (p[i] == a || p[i] == b) return i;
  }
  return n;
}

// The index of the first line feed or carriage return in p[0, n), or n.
inline size_t FindLineBreak(const char16_t *p, size_t n) { return FindEither(p, n, u'\n', u'\r'); }

// Writes the run of printable ASCII characters that starts p[0, n) to
// `out`, one byte each, and returns its length. Bytes of out[0, n) past the
// run may be written too.
inline size_t NarrowPrintableAscii(const char16_t *p, size_t n, char *out) {
  static_assert(std::endian::native == std::endian::little, "lanes are packed little-endian");
  size_t i = 0;
#if defined(__SSE2__)
  // Eight characters at a time: all in 0x20..0x7E, then packed to bytes.
  const __m128i blank = _mm_set1_epi16(0x20);
  const __m128i tilde = _mm_set1_epi16(0x7E);
  // The eight at `at` are packed and stored whole; the bytes past the run
  // stay inside out[0, n) and are overwritten by what the caller writes next.
  auto eightAt = [&](size_t at) {
    __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
    // Signed compares: lanes of 0x8000 and above are negative, so below 0x20.
    __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(blank, eight), _mm_cmpgt_epi16(eight, tilde));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), _mm_packus_epi16(eight, eight));
    int mask = _mm_movemask_epi8(outside);
    return mask == 0 ? size_t{8} : static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)) / 2);
  };
  if (n >= 8) {
    for (; i + 8 <= n; i += 8) {
      if (size_t run = eightAt(i); run < 8) return i + run;
    }
    // The last few characters as the last eight, which overlap the ones
    // already found printable.
    if (i < n) {
      size_t run = eightAt(n - 8);
      return n - 8 + run;
    }
    return n;
  }
#endif
  for (; i + 4 <= n; i += 4) {
    std::uint64_t four = Load4(p + i);
    if ((four & 0xFF80FF80FF80FF80ULL) != 0) break;
    if (((four + kOnes * 0x60) & (kOnes * 0x80)) != kOnes * 0x80) break;
    if (((four + kOnes) & (kOnes * 0x80)) != 0) break;
    four = (four | (four >> 8)) & 0x0000FFFF0000FFFFULL;
    auto bytes = static_cast<std::uint32_t>(four | (four >> 16));
    std::memcpy(out + i, &bytes, sizeof bytes);
  }
  for (; i < n && p[i] >= 0x20 && p[i] < 0x7F; ++i) out[i] = static_cast<char>(p[i]);
  return i;
}

}  // namespace wide_scan
