// The widened text a formatter reads, decoded a block at a time as the
// formatter moves forward, so that a large body is never held whole in wide
// characters: only the characters from the formatter's last release point to
// the furthest character it has looked at are kept.
#pragma once

#include <string_view>
#include <vector>

namespace formatters {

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
  char16_t operator[](int i) const { return chars_[static_cast<size_t>(i - base_)]; }
  // Characters from `i` to the held end, contiguous, and their byte
  // offsets. Valid until the next Has() or Release() that decodes or drops.
  const char16_t *Chars(int i) const { return chars_.data() + (i - base_); }
  const int *Offsets(int i) const { return offsets_.data() + (i - base_); }
  // The byte offset of character `i`, or of the end for the index just past
  // the last character.
  int ByteOffset(int i) const;
  // Characters before `i` are no longer needed.
  void Release(int i);
  // The number of characters of the whole text (decodes the rest).
  int Count();
  // Whether any byte failed to decode so far.
  bool HadUndecodable() const { return undecodable_; }

 private:
  bool Grow(int i);
  void DecodeBlock();
  void DecodeRun(int from, int to);
  int SafeCut(int from) const;
  void Append(char16_t c, int offset) {
    chars_.push_back(c);
    offsets_.push_back(offset);
  }

  enum class Kind { AsciiBased, Ebcdic, Utf16Big, Utf16Little, Whole };

  std::vector<char16_t> chars_;
  std::vector<int> offsets_;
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
