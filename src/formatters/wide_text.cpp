// Block-wise widening of a formatter's text. A block ends where the decoder
// is back in its initial state and no entity can be cut, so each block is
// decoded on its own with the result the whole text would give.
#include "formatters/wide_text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/ccsid_map.h"
#include "convert/decode.h"
#include "convert/ebcdic.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace formatters {

namespace {

constexpr int kBlockBytes = 16 * 1024;  // bytes decoded at a time

constexpr unsigned char kShiftOut = 0x0E;  // EBCDIC: double-byte characters follow
constexpr unsigned char kShiftIn = 0x0F;   // EBCDIC: single-byte characters follow

// Converters that carry a state through characters below 0x30 (escape
// sequences, shifts): their text is decoded in one go.
bool StatefulName(const std::string &name) {
  constexpr std::string_view kStateful[] = {"2022", "UTF-7", "HZ", "LMBCS", "SCSU", "BOCU", "IMAP"};
  for (std::string_view part : kStateful) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

// Four bytes (the low half of `four`) as four 16-bit lanes, first byte in
// the lowest lane: the characters of four ASCII bytes, little-endian.
constexpr std::uint64_t Spread(std::uint64_t four) {
  four = (four | (four << 16)) & 0x0000FFFF0000FFFFULL;
  return (four | (four << 8)) & 0x00FF00FF00FF00FFULL;
}
static_assert(Spread(0x44434241ULL) == 0x0044004300420041ULL);
static_assert(std::endian::native == std::endian::little, "Spread's lanes are stored little-endian");

}  // namespace

// See wide_text.h.
WideText::WideText(int ccsid, bool entities, const unsigned char *bytes, int count)
    : bytes_(bytes), count_(bytes != nullptr && count > 0 ? count : 0), ccsid_(ccsid <= 0 ? 819 : ccsid),
      entities_(entities) {
  options_ = DecodeQuiet | DecodeMarkInvalid | (entities ? DecodeEntities : 0);
  if (IsEbcdicCcsid(ccsid_)) {
    kind_ = Kind::Ebcdic;
  } else if (ccsid_ == 1200 || ccsid_ == 13488) {
    kind_ = Kind::Utf16Big;
  } else if (ccsid_ == 1202) {
    kind_ = Kind::Utf16Little;
  } else if (ccsid_ == 1201 || ccsid_ == 13490 || ccsid_ == 17584 || (ccsid_ >= 1232 && ccsid_ <= 1234)) {
    kind_ = Kind::Whole;
  } else {
    static int lastCcsid = -1;
    static bool lastStateful = false;
    if (ccsid_ != lastCcsid) {
      lastStateful = StatefulName(ConverterName(ccsid_));
      lastCcsid = ccsid_;
    }
    kind_ = lastStateful ? Kind::Whole : Kind::AsciiBased;
  }
}

// See wide_text.h.
WideText::WideText(std::u16string_view text) {
  char16_t *chars = chars_.Extend(text.size());
  int *offsets = offsets_.Extend(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    chars[i] = text[i];
    offsets[i] = static_cast<int>(i);
  }
  end_ = static_cast<int>(text.size());
}

// See wide_text.h.
int WideText::ByteOffset(int i) const {
  if (i < end_ && i >= base_) return offsets_.data()[i - base_];
  if (end_ > base_) {
    int last = offsets_.back();
    return next_ > last ? next_ : last + 1;
  }
  return next_;
}

// Drops the released characters before `i`, once they are at least half
// of what is held.
void WideText::Drop(int i) {
  if (i <= base_) return;
  if (i > end_) i = end_;
  int drop = i - base_;
  if (drop < kKeepBeforeCompact || drop < static_cast<int>(chars_.size()) / 2) return;
  chars_.DropFront(static_cast<size_t>(drop));
  offsets_.DropFront(static_cast<size_t>(drop));
  base_ = i;
}

// See wide_text.h.
int WideText::Count() {
  while (next_ < count_) DecodeBlock();
  return end_;
}

// Decodes blocks until character `i` is held; false when the text ends first.
bool WideText::Grow(int i) {
  while (i >= end_ && next_ < count_) DecodeBlock();
  return i < end_;
}

// Where the block that starts at `from` may end: just after a byte (or
// 16-bit unit) below 0x30 that is not "&", at or after the block size, in
// the decoder's initial state; the end of the text when there is none.
int WideText::SafeCut(int from) const {
  int want = from + kBlockBytes;
  if (want >= count_) return count_;
  switch (kind_) {
    case Kind::AsciiBased:
      for (int j = want; j < count_; ++j) {
        if (bytes_[j] < 0x30 && bytes_[j] != '&') return j + 1;
      }
      return count_;
    case Kind::Ebcdic: {
      bool doubleByte = false;
      for (int j = from; j < count_; ++j) {
        unsigned char b = bytes_[j];
        if (b == kShiftOut) doubleByte = true;
        if (b == kShiftIn) doubleByte = false;
        if (j >= want && !doubleByte && b < 0x41 && b != kShiftOut) return j + 1;
      }
      return count_;
    }
    case Kind::Utf16Big:
    case Kind::Utf16Little: {
      bool big = kind_ == Kind::Utf16Big;
      for (int j = from + ((want - from) & ~1); j + 1 < count_; j += 2) {
        unsigned unit = big ? (bytes_[j] << 8 | bytes_[j + 1]) : (bytes_[j + 1] << 8 | bytes_[j]);
        if (unit < 0x30 && unit != '&') return j + 2;
      }
      return count_;
    }
    case Kind::Whole:
      return count_;
  }
  return count_;
}

// Decodes bytes [from, to) through the CCSID conversion into room for as
// many characters as bytes; returns the number of characters.
int WideText::DecodeInto(int from, int to, char16_t *chars, int *offsets) {
  int n = to - from;
  int got = DecodeCharacters(bytes_ + from, n, ccsid_, options_, chars, offsets, n);
  if (got <= 0) {
    // No converter for the CCSID: every byte is undecodable.
    for (int k = 0; k < n; ++k) {
      chars[k] = kUndecodable;
      offsets[k] = from + k;
    }
    undecodable_ = true;
    return n;
  }
  for (int k = 0; k < got; ++k) {
    offsets[k] += from;
    if (chars[k] == kUndecodable && bytes_[offsets[k]] != 0x1A) undecodable_ = true;
  }
  return got;
}

// Decodes bytes [from, to) through the CCSID conversion and appends them.
void WideText::DecodeRun(int from, int to) {
  int n = to - from;
  if (n <= 0) return;
  size_t at = chars_.size();
  int got = DecodeInto(from, to, chars_.Extend(static_cast<size_t>(n)), offsets_.Extend(static_cast<size_t>(n)));
  chars_.Shrink(at + static_cast<size_t>(got));
  offsets_.Shrink(at + static_cast<size_t>(got));
}

// Decodes the next block. ASCII bytes of ASCII-based code pages are taken
// as they stand; everything else goes through the conversion, in runs that
// end after a byte that leaves the decoder in its initial state. No run
// gives more characters than it has bytes, so the block's room suffices.
void WideText::DecodeBlock() {
  int cut = SafeCut(next_);
  if (kind_ != Kind::AsciiBased) {
    DecodeRun(next_, cut);
  } else {
    const unsigned char *bytes = bytes_;
    bool entities = entities_;
    int p = next_;
    size_t at = chars_.size();
    char16_t *chars = chars_.Extend(static_cast<size_t>(cut - p));
    int *offsets = offsets_.Extend(static_cast<size_t>(cut - p));
    int w = 0;
    while (p < cut) {
      // ASCII bytes (no "&" when entities are replaced) are taken as they
      // stand, eight at a time while all eight are ASCII.
      if (!entities) {
#if defined(__SSE2__)
        // Sixteen at a time: widened by interleaving with zero bytes, their
        // offsets counted up four lanes at a time.
        const __m128i zero = _mm_setzero_si128();
        const __m128i four = _mm_set1_epi32(4);
        while (p + 16 <= cut) {
          __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + p));
          if (_mm_movemask_epi8(sixteen) != 0) break;
          _mm_storeu_si128(reinterpret_cast<__m128i *>(chars + w), _mm_unpacklo_epi8(sixteen, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i *>(chars + w + 8), _mm_unpackhi_epi8(sixteen, zero));
          __m128i offset = _mm_add_epi32(_mm_set1_epi32(p), _mm_setr_epi32(0, 1, 2, 3));
          for (int k = 0; k < 16; k += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(offsets + w + k), offset);
            offset = _mm_add_epi32(offset, four);
          }
          w += 16;
          p += 16;
        }
#endif
        while (p + 8 <= cut) {
          std::uint64_t eight;
          std::memcpy(&eight, bytes + p, 8);
          if (eight & 0x8080808080808080ULL) break;
          std::uint64_t low = Spread(eight & 0xFFFFFFFFULL);
          std::uint64_t high = Spread(eight >> 32);
          std::memcpy(chars + w, &low, 8);
          std::memcpy(chars + w + 4, &high, 8);
          for (int k = 0; k < 8; ++k) offsets[w + k] = p + k;
          w += 8;
          p += 8;
        }
      }
      while (p < cut && bytes[p] < 0x80 && !(entities && bytes[p] == '&')) {
        chars[w] = bytes[p];
        offsets[w++] = p++;
      }
      if (p >= cut) break;
      int q = p + 1;
      while (q < cut && !(bytes[q - 1] < 0x30 && bytes[q - 1] != '&' && q - 1 > p)) ++q;
      w += DecodeInto(p, q, chars + w, offsets + w);
      p = q;
    }
    chars_.Shrink(at + static_cast<size_t>(w));
    offsets_.Shrink(at + static_cast<size_t>(w));
  }
  next_ = cut;
  end_ = base_ + static_cast<int>(chars_.size());
}

}  // namespace formatters
