#include "convert/decode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "convert/icu_converters.h"

namespace {

// Error codes of the failure message: the numbers the program has always
// shown for these two cases.
constexpr int NoUnicodeTranslation = 1113; // invalid or incomplete sequence
constexpr int InvalidParameter = 87;       // no converter for the CCSID

constexpr char16_t Space = u' ';
constexpr char16_t Replacement = u'\uFFFD';
constexpr char16_t Substitute = u'\u001A'; // an undecodable byte, with DecodeMarkInvalid
constexpr int LongestSequence = 4; // bytes tried for one character

// What one try at decoding a byte sequence gave.
enum class Widened {
  Character,     // exactly one 16-bit character
  Supplementary, // one character outside the 16-bit range (a surrogate pair)
  Empty,         // valid bytes that give no character (a shift byte)
  Incomplete,    // the start of a longer valid sequence
  Invalid,       // not valid in the CCSID, or more than one character
  NoConverter,   // the CCSID is unknown
};

// The last CCSID for which a failure was reported; a run of failures of the
// same CCSID is reported once.
std::atomic<int32_t> LastReported{INT32_MIN};

// Prints the failure message unless quiet or already reported for this CCSID.
void ReportFailure(int32_t ccsid, int options, int code) {
  if (options & DecodeQuiet) return;
  if (LastReported.exchange(ccsid) == ccsid) return;
  std::printf("Can not convert codepage %d to wide chars RC(%d)\n", static_cast<int>(ccsid), code);
}

int FailureCode(Widened kind) {
  return kind == Widened::NoConverter ? InvalidParameter : NoUnicodeTranslation;
}

// Decodes exactly count bytes, reporting nothing.
Widened WidenCore(const uint8_t *bytes, int32_t count, int32_t ccsid, char16_t *out) {
  ConverterLease lease(ccsid);
  if (!lease) return Widened::NoConverter;
  UErrorCode error = U_ZERO_ERROR;
  ucnv_setToUCallBack(lease.Get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  UChar chars[4];
  error = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(lease.Get(), chars, 4, reinterpret_cast<const char *>(bytes),
                                  count, &error);
  if (error == U_TRUNCATED_CHAR_FOUND) return Widened::Incomplete;
  if (U_FAILURE(error)) return Widened::Invalid;
  if (n == 0) return Widened::Empty;
  if (n == 1 && !U16_IS_SURROGATE(chars[0])) {
    *out = chars[0];
    return Widened::Character;
  }
  if (n == 2 && U16_IS_LEAD(chars[0]) && U16_IS_TRAIL(chars[1])) return Widened::Supplementary;
  return Widened::Invalid;
}

// What single bytes decode to, remembered per thread for the few CCSIDs
// in use: a byte's result depends on nothing but the byte and the CCSID,
// and in single-byte sets (and the ASCII bytes of most others) every
// character is one byte, so the converter is asked once per byte value.
class SingleByteCache {
 public:
  Widened Decode(uint8_t byte, int32_t ccsid, char16_t *out) {
    Slot &slot = SlotOf(ccsid);
    Entry &entry = slot.Entries[byte];
    if (!entry.Known) {
      char16_t c = Space;
      entry.Kind = WidenCore(&byte, 1, ccsid, &c);
      entry.Character = c;
      entry.Known = true;
    }
    if (entry.Kind == Widened::Character) *out = entry.Character;
    return entry.Kind;
  }

  // The 256 characters when every byte alone is one character, else null.
  const char16_t *Table(int32_t ccsid) {
    Slot &slot = SlotOf(ccsid);
    if (slot.Single < 0) {
      slot.Single = 1;
      for (int b = 0; b < 256; ++b) {
        char16_t c = Space;
        if (Decode(static_cast<uint8_t>(b), ccsid, &c) != Widened::Character) {
          slot.Single = 0;
          break;
        }
        slot.Chars[static_cast<size_t>(b)] = c;
      }
    }
    return slot.Single == 1 ? slot.Chars.data() : nullptr;
  }

 private:
  struct Entry {
    char16_t Character = 0;
    Widened Kind = Widened::Invalid;
    bool Known = false;
  };
  struct Slot {
    int32_t Ccsid = INT32_MIN;
    std::array<Entry, 256> Entries{};
    int Single = -1;  // Chars holds every byte's character: 1 yes, 0 no, -1 not yet known
    std::array<char16_t, 256> Chars{};
  };
  static constexpr size_t kSlots = 8;

  Slot &SlotOf(int32_t ccsid) {
    for (Slot &slot : Slots_) {
      if (slot.Ccsid == ccsid) return slot;
    }
    Slot &slot = Slots_[Next_];
    Next_ = (Next_ + 1) % kSlots;
    slot = Slot{};
    slot.Ccsid = ccsid;
    return slot;
  }

  std::array<Slot, kSlots> Slots_{};
  size_t Next_ = 0;
};

SingleByteCache &ThreadCache() {
  thread_local SingleByteCache cache;
  return cache;
}

// WidenCore of one byte, through the thread's cache.
Widened WidenSingleByte(uint8_t byte, int32_t ccsid, char16_t *out) { return ThreadCache().Decode(byte, ccsid, out); }

// The entities as wide characters, built from CCSID 850 on first use.
struct Entity {
  std::u16string Text; // the whole entity, "&" to ";"
  char16_t Character;  // what it stands for
};

const std::vector<Entity> &Entities() {
  static const std::vector<Entity> entities = [] {
    constexpr std::pair<std::string_view, char> rows[] = {
        {"&gt;", '>'},  {"&lt;", '<'},   {"&nbsp;", ' '},
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    std::vector<Entity> built;
    for (const auto &[text, character] : rows) {
      Entity e;
      for (char c : text) {
        char16_t w = static_cast<unsigned char>(c);
        WidenCore(reinterpret_cast<const uint8_t *>(&c), 1, 850, &w);
        e.Text.push_back(w);
      }
      const uint8_t byte = static_cast<uint8_t>(character);
      e.Character = byte;
      WidenCore(&byte, 1, 850, &e.Character);
      built.push_back(std::move(e));
    }
    return built;
  }();
  return entities;
}

// The entity that the characters at chars start with, or null.
const Entity *MatchEntity(std::u16string_view chars) {
  for (const Entity &e : Entities())
    if (chars.starts_with(e.Text)) return &e;
  return nullptr;
}

} // namespace

int WidenSequence(const uint8_t *bytes, int32_t count, int32_t ccsid, int options, char16_t *out,
                  bool *success) {
  char16_t c = Space;
  const Widened kind = count > 0 ? WidenCore(bytes, count, ccsid, &c) : Widened::Incomplete;
  switch (kind) {
  case Widened::Character:
    *out = c;
    *success = true;
    return 1;
  case Widened::Supplementary:
    LastReported.store(ccsid);
    *success = true;
    return 0;
  case Widened::Empty:
    *success = true;
    return 0;
  case Widened::Incomplete:
  case Widened::Invalid:
  case Widened::NoConverter:
    break;
  }
  ReportFailure(ccsid, options, FailureCode(kind));
  *success = false;
  return 0;
}

const char16_t *SingleByteCharacters(int32_t ccsid) { return ThreadCache().Table(ccsid); }

const uint8_t *DecodeCharacter(const uint8_t *pos, const uint8_t *end, int32_t ccsid, int options,
                               char16_t *out, bool *success) {
  if (pos >= end) {
    *out = Space;
    *success = true;
    return pos;
  }
  const int32_t longest = static_cast<int32_t>(std::min<ptrdiff_t>(end - pos, LongestSequence));
  Widened last = Widened::Invalid;
  for (int32_t n = 1; n <= longest; ++n) {
    char16_t c = Space;
    last = n == 1 ? WidenSingleByte(*pos, ccsid, &c) : WidenCore(pos, n, ccsid, &c);
    if (last == Widened::Supplementary) {
      *out = Replacement;
      *success = true;
      return pos + n;
    }
    if (last == Widened::Character) {
      *success = true;
      *out = c;
      if (c != u'&' || !(options & DecodeEntities)) return pos + n;
      // Compare what follows, character by character, with each entity.
      std::u16string ahead(1, c);
      std::vector<const uint8_t *> after(1, pos + n);
      for (size_t k = 1; k < 6 && after.back() < end; ++k) {
        char16_t next;
        bool ok;
        const uint8_t *p = DecodeCharacter(after.back(), end, ccsid, DecodeQuiet, &next, &ok);
        if (!ok || p == after.back()) break;
        ahead.push_back(next);
        after.push_back(p);
      }
      if (const Entity *e = MatchEntity(ahead)) {
        *out = e->Character;
        return after[e->Text.size() - 1];
      }
      return pos + n;
    }
    if ((last == Widened::Invalid || last == Widened::NoConverter) && !(options & DecodeQuiet)) {
      ReportFailure(ccsid, options, FailureCode(last));
      *success = false;
      return pos;
    }
  }
  // No length gave a character: a space for one byte.
  if (last != Widened::Empty) ReportFailure(ccsid, options, FailureCode(last));
  *out = Space;
  *success = last == Widened::Empty;
  return pos + 1;
}

namespace {

// The whole input decoded as one stream, with the byte offset of every
// 16-bit unit.
struct DecodedText {
  std::u16string Chars;
  std::vector<int32_t> Offsets;
};

// Decodes bytes until the end, an invalid sequence (unless quiet: a space
// per invalid byte) or enough units for wanted characters. Reports failures.
DecodedText DecodeStream(const uint8_t *bytes, int32_t count, int32_t ccsid, int options,
                         size_t wanted) {
  DecodedText text;
  ConverterLease lease(ccsid);
  if (!lease) {
    ReportFailure(ccsid, options, InvalidParameter);
    return text;
  }
  UConverter *converter = lease.Get();
  UErrorCode error = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  const char *start = reinterpret_cast<const char *>(bytes);
  const char *source = start;
  const char *limit = start + count;
  std::array<UChar, 256> chunk;
  std::array<int32_t, 256> offsets;
  while (text.Chars.size() < wanted) {
    const char *chunkStart = source;
    UChar *target = chunk.data();
    error = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, chunk.data() + chunk.size(), &source, limit,
                   offsets.data(), true, &error);
    const int32_t base = static_cast<int32_t>(chunkStart - start);
    for (UChar *t = chunk.data(); t < target; ++t) {
      const int32_t off = offsets[t - chunk.data()];
      text.Chars.push_back(*t);
      text.Offsets.push_back(off >= 0 ? base + off
                                      : (text.Offsets.empty() ? base : text.Offsets.back()));
    }
    if (error == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_SUCCESS(error)) break;
    if (!(options & DecodeQuiet)) {
      ReportFailure(ccsid, options, NoUnicodeTranslation);
      break;
    }
    char invalid[32];
    int8_t invalidLength = sizeof invalid;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidChars(converter, invalid, &invalidLength, &ignored);
    if (U_FAILURE(ignored)) invalidLength = 0;
    const int32_t bad = static_cast<int32_t>(source - start) - invalidLength;
    for (int32_t i = 0; i < std::max<int32_t>(invalidLength, 1); ++i) {
      text.Chars.push_back((options & DecodeMarkInvalid) ? Substitute : Space);
      text.Offsets.push_back(std::min(bad + i, count - 1));
    }
    if (invalidLength == 0 && source < limit) ++source; // always make progress
    if (source >= limit) break;
  }
  return text;
}

} // namespace

int32_t DecodeCharacters(const uint8_t *bytes, int32_t count, int32_t ccsid, int options,
                         char16_t *out, int32_t *offsets, int32_t maxCount) {
  if (count <= 0 || maxCount <= 0) return 0;
  // Enough units for maxCount characters of up to six units (an entity) or
  // two (a surrogate pair), and a few more so one at the end is seen whole.
  const size_t unitsPerCharacter = (options & DecodeEntities) ? 6 : 2;
  const DecodedText text =
      DecodeStream(bytes, count, ccsid, options, size_t(maxCount) * unitsPerCharacter + 8);
  const std::u16string_view chars(text.Chars);
  int32_t produced = 0;
  size_t i = 0;
  while (i < chars.size() && produced < maxCount) {
    char16_t c = chars[i];
    size_t used = 1;
    if (U16_IS_LEAD(c) && i + 1 < chars.size() && U16_IS_TRAIL(chars[i + 1])) {
      c = Replacement;
      used = 2;
    } else if (U16_IS_SURROGATE(c)) {
      c = Replacement;
    } else if (c == u'&' && (options & DecodeEntities)) {
      if (const Entity *e = MatchEntity(chars.substr(i))) {
        c = e->Character;
        used = e->Text.size();
      }
    }
    out[produced] = c;
    if (offsets) offsets[produced] = text.Offsets[i];
    ++produced;
    i += used;
  }
  return produced;
}
