// The widened text a formatter reads, decoded a block at a time as the
// formatter moves forward, so that a large body is never held whole in wide
// characters: only the characters from the formatter's last release point to
// the furthest character it has looked at are kept.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/wide_scan.h"

namespace formatters {

// A buffer of plain values that grows without initialising what it adds
// (the decoder overwrites it at once) and drops values from its front.
template <class T>
class HeldBuffer {
 public:
  T *data() { return data_.get(); }
  const T *data() const { return data_.get(); }
  size_t size() const { return size_; }
  T back() const { return data_[size_ - 1]; }
  // Adds `more` values at the end, not initialised; returns the first.
  T *Extend(size_t more) {
    if (size_ + more > capacity_) {
      size_t capacity = 2 * capacity_ > size_ + more ? 2 * capacity_ : size_ + more;
      auto grown = std::make_unique_for_overwrite<T[]>(capacity);
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_ * sizeof(T));
      data_ = std::move(grown);
      capacity_ = capacity;
    }
    size_ += more;
    return data_.get() + size_ - more;
  }
  // Keeps the first `size` values.
  void Shrink(size_t size) {
    if (size < size_) size_ = size;
  }
  // Drops the first `count` values.
  void DropFront(size_t count) {
    if (count >= size_) {
      size_ = 0;
      return;
    }
    std::memmove(data_.get(), data_.get() + count, (size_ - count) * sizeof(T));
    size_ -= count;
  }

 private:
  std::unique_ptr<T[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The character an undecodable byte becomes: a control character, which the
// line writer shows as it shows every unprintable character.
inline constexpr char16_t kUndecodable = u'\u001A';

class WideText {
 public:
  // Decodes `count` bytes of `ccsid` (0 or less: ISO 8859-1) on demand.
  // Bytes that do not decode become kUndecodable; `entities` replaces the
  // XML entities as they are decoded.
  WideText(int ccsid, bool entities, const unsigned char *bytes, int count);
  // A text that is already wide (the unit tests of the rules); each
  // character's offset is its index.
  explicit WideText(std::u16string_view text);

  // Whether character `i` exists; decodes as far as needed. Characters
  // before the release point are gone and must not be asked for.
  bool Has(int i) { return i < end_ || Grow(i); }
  char16_t operator[](int i) const { return chars_.data()[i - base_]; }
  // Characters from `i` to the held end, contiguous, and their byte
  // offsets. Valid until the next Has() or Release() that decodes or drops.
  const char16_t *Chars(int i) const { return chars_.data() + (i - base_); }
  const int *Offsets(int i) const { return offsets_.data() + (i - base_); }
  // The byte offset of character `i`, or of the end for the index just past
  // the last character.
  int ByteOffset(int i) const;
  // The index just past the last character held; characters from any held
  // index up to it are contiguous.
  int HeldEnd() const { return end_; }
  // The first index at or after `from` whose character satisfies `stop`,
  // decoding as it goes; the number of characters when none does. Scans
  // the held characters as one array, so a search costs what a loop over
  // plain memory costs.
  template <class Stop>
  int Scan(int from, Stop stop) {
    int i = from;
    while (Has(i)) {
      const char16_t *c = Chars(i);
      const char16_t *held = chars_.data() + (end_ - base_);
      for (; c < held; ++c) {
        if (stop(*c)) return end_ - static_cast<int>(held - c);
      }
      i = end_;
    }
    return i;
  }
  // The first index at or after `from` and before `limit` holding `a` or
  // `b`; `limit`, or the number of characters, when there is none.
  int FindEither(int from, char16_t a, char16_t b, int limit = 0x7FFFFFFF) {
    int i = from;
    while (i < limit && Has(i)) {
      int stop = end_ < limit ? end_ : limit;
      size_t n = static_cast<size_t>(stop - i);
      size_t at = wide_scan::FindEither(Chars(i), n, a, b);
      if (at < n) return i + static_cast<int>(at);
      i = stop;
    }
    return i;
  }
  // Characters before `i` are no longer needed. They are dropped only once
  // enough of them have gathered, so the test is made here, inline.
  void Release(int i) {
    if (i - base_ >= kKeepBeforeCompact) Drop(i);
  }
  // The number of characters of the whole text (decodes the rest).
  int Count();
  // Whether any byte failed to decode so far.
  bool HadUndecodable() const { return undecodable_; }

 private:
  static constexpr int kKeepBeforeCompact = 64 * 1024;  // released characters kept before they are dropped
  void Drop(int i);
  bool Grow(int i);
  void DecodeBlock();
  void DecodeRun(int from, int to);
  int DecodeInto(int from, int to, char16_t *chars, int *offsets);
  int SafeCut(int from) const;

  enum class Kind { AsciiBased, Ebcdic, Utf16Big, Utf16Little, Whole };

  HeldBuffer<char16_t> chars_;
  HeldBuffer<int> offsets_;   // byte offset of each held character
  int base_ = 0;  // index of chars_[0]
  int end_ = 0;   // index just past the last held character
  const unsigned char *bytes_ = nullptr;
  int count_ = 0;
  int next_ = 0;  // first byte not yet decoded
  int ccsid_ = 819;
  int options_ = 0;
  Kind kind_ = Kind::AsciiBased;
  bool entities_ = false;
  bool undecodable_ = false;
};

}  // namespace formatters
