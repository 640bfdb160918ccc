// Reading and writing PCF messages field by field at their offsets, in the
// message's integer byte order; nothing is cast onto the buffer.
#include "command/pcf_codec.h"

#include <charconv>
#include <cstring>

namespace pelkqm::command {

namespace {

// A cursor over untrusted bytes: every read is bounds-checked by the caller
// through Has().
class Reader {
 public:
  // Holds a view, not a copy, so the caller's buffer must outlive the reader. ReadPcfCommand keeps
  // it as a local for that reason.
  Reader(std::span<const unsigned char> data, bool reversed) : Data_(data), Reversed_(reversed) {}
  size_t Size() const { return Data_.size(); }
  // Subtracts only after offset is known to lie within the data, so neither half can wrap; testing
  // offset + n against the size could overflow for a large n.
  bool Has(size_t offset, size_t n) const { return offset <= Data_.size() && n <= Data_.size() - offset; }
  // Builds the value from the most significant byte down, whatever the host's own order. The bytes
  // 01 00 00 00 give 1 when Reversed_ is set and 16777216 when it is not. Needs Has(offset, 4)
  // beforehand.
  int32_t Long(size_t offset) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      uint32_t b = Data_[offset + (Reversed_ ? 3 - i : i)];
      v = (v << 8) | b;
    }
    return static_cast<int32_t>(v);
  }
  int64_t Int64(size_t offset) const {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
      uint64_t b = Data_[offset + (Reversed_ ? 7 - i : i)];
      v = (v << 8) | b;
    }
    return static_cast<int64_t>(v);
  }
  // Passes an explicit length, so NULs inside the field are kept and don't end the string.
  std::string Bytes(size_t offset, size_t n) const {
    return std::string(reinterpret_cast<const char *>(Data_.data() + offset), n);
  }

 private:
  std::span<const unsigned char> Data_;
  bool Reversed_;
};

// The counterpart of Reader: appends fields in message order to a growing buffer, so offsets
// follow purely from the order of the calls.
class Writer {
 public:
  explicit Writer(bool reversed) : Reversed_(reversed) {}
  // Keeps the low 32 bits of value; anything that needs more has to go through Int64. The value 1
  // becomes 00 00 00 01, or 01 00 00 00 when reversed.
  void Long(int64_t value) {
    uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(value));
    for (int i = 0; i < 4; ++i) Out_.push_back(static_cast<unsigned char>(v >> (Reversed_ ? 8 * i : 24 - 8 * i)));
  }
  void Int64(int64_t value) {
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) Out_.push_back(static_cast<unsigned char>(v >> (Reversed_ ? 8 * i : 56 - 8 * i)));
  }
  // The bytes, then NULs up to a multiple of four.
  void Padded(const std::string &s) {
    Out_.insert(Out_.end(), s.begin(), s.end());
    Out_.insert(Out_.end(), PadOf(s.size()), 0);
  }
  // The outer remainder turns 4 into 0 for lengths already aligned: 5 needs 3 bytes, 8 needs none.
  static size_t PadOf(size_t n) { return (4 - n % 4) % 4; }
  // Moves the buffer out, so this has to be the last call on a writer.
  std::vector<unsigned char> Take() { return std::move(Out_); }

 private:
  std::vector<unsigned char> Out_;
  bool Reversed_;
};

// The reasons of a malformed structure, by type: its length, its string
// length (or count).
struct TypeRow {
  MQLONG Type;
  size_t Fixed;        // length of the fixed part
  MQLONG LengthError;  // StrucLength wrong
  MQLONG CountError;   // StringLength or Count wrong
};
// MQRC_NONE as the CountError also marks a type as fixed in size, which ReadPcfCommand relies on;
// a new row for a variable-length type needs a real reason there.
constexpr TypeRow kTypes[] = {
    {MQCFT_INTEGER, MQCFIN_STRUC_LENGTH, MQRCCF_CFIN_LENGTH_ERROR, MQRC_NONE},
    {MQCFT_STRING, MQCFST_STRUC_LENGTH_FIXED, MQRCCF_CFST_LENGTH_ERROR, MQRCCF_CFST_STRING_LENGTH_ERR},
    {MQCFT_INTEGER_LIST, MQCFIL_STRUC_LENGTH_FIXED, MQRCCF_CFIL_LENGTH_ERROR, MQRCCF_CFIL_COUNT_ERROR},
    {MQCFT_STRING_LIST, MQCFSL_STRUC_LENGTH_FIXED, MQRCCF_CFSL_LENGTH_ERROR, MQRCCF_CFSL_STRING_LENGTH_ERR},
    {MQCFT_BYTE_STRING, MQCFBS_STRUC_LENGTH_FIXED, MQRCCF_CFBS_LENGTH_ERROR, MQRCCF_CFBS_LENGTH_ERROR},
    {MQCFT_INTEGER64, MQCFIN64_STRUC_LENGTH, MQRCCF_CFIN_LENGTH_ERROR, MQRC_NONE},
    {MQCFT_INTEGER64_LIST, MQCFIL64_STRUC_LENGTH_FIXED, MQRCCF_CFIL_LENGTH_ERROR, MQRCCF_CFIL_COUNT_ERROR},
    {MQCFT_INTEGER_FILTER, MQCFIF_STRUC_LENGTH, MQRCCF_CFIF_LENGTH_ERROR, MQRC_NONE},
    {MQCFT_STRING_FILTER, MQCFSF_STRUC_LENGTH_FIXED, MQRCCF_CFSF_LENGTH_ERROR, MQRCCF_CFSF_FILTER_VAL_LEN_ERR},
    {MQCFT_BYTE_STRING_FILTER, MQCFBF_STRUC_LENGTH_FIXED, MQRCCF_CFBF_LENGTH_ERROR, MQRCCF_CFBF_FILTER_VAL_LEN_ERR},
};

// Null for a type not in the table, which ReadPcfCommand reports as a structure type error.
const TypeRow *FindType(MQLONG type) {
  for (const TypeRow &t : kTypes) {
    if (t.Type == type) return &t;
  }
  return nullptr;
}

// Reads the structure at offset whose StrucLength (checked to lie within the
// data and to hold the fixed part) is length.
MQLONG ReadParam(const Reader &r, size_t at, size_t length, const TypeRow &t, PcfParam &p) {
  // Set before any check, because ReadPcfCommand names p.Parameter when a later check fails.
  p.Parameter = r.Long(at + 8);
  switch (t.Type) {
    case MQCFT_INTEGER:
      if (length != t.Fixed) return t.LengthError;
      p.Int = r.Long(at + 12);
      return MQRC_NONE;
    case MQCFT_INTEGER64:
      if (length != t.Fixed) return t.LengthError;
      // The value starts at 16, not 12: a reserved long sits between it and the parameter, and
      // WritePcf fills that with 0.
      p.Int = r.Int64(at + 16);
      return MQRC_NONE;
    case MQCFT_INTEGER_FILTER:
      if (length != t.Fixed) return t.LengthError;
      p.Operator = r.Long(at + 12);
      p.Int = r.Long(at + 16);
      return MQRC_NONE;
    case MQCFT_STRING:
    case MQCFT_BYTE_STRING:
    case MQCFT_STRING_FILTER:
    case MQCFT_BYTE_STRING_FILTER: {
      // Where the string's length and the string lie in each structure.
      size_t lengthAt = t.Type == MQCFT_STRING ? 16 : t.Type == MQCFT_BYTE_STRING ? 12 : t.Type == MQCFT_STRING_FILTER ? 20 : 16;
      if (t.Type == MQCFT_STRING) p.Ccsid = r.Long(at + 12);
      if (t.Type == MQCFT_STRING_FILTER) p.Ccsid = r.Long(at + 16);
      if (t.Type == MQCFT_STRING_FILTER || t.Type == MQCFT_BYTE_STRING_FILTER) p.Operator = r.Long(at + 12);
      int32_t n = r.Long(at + lengthAt);
      // The subtraction can't wrap, as length is at least t.Fixed. The string may be shorter than
      // the room left, the rest being padding: with a fixed part of 20, a length of 28 and n of 5,
      // the last 3 bytes are ignored.
      if (n < 0 || static_cast<size_t>(n) > length - t.Fixed) return t.CountError;
      p.Str = r.Bytes(at + t.Fixed, static_cast<size_t>(n));
      return MQRC_NONE;
    }
    case MQCFT_INTEGER_LIST:
    case MQCFT_INTEGER64_LIST: {
      int32_t count = r.Long(at + 12);
      size_t width = t.Type == MQCFT_INTEGER_LIST ? 4 : 8;
      // Dividing the room left avoids multiplying an unchecked count. With a fixed part of 16,
      // length 28 and 4-byte values there is room for 3: a count of 4 fails here, while a count of
      // 2 passes and then fails the exact length test below.
      if (count < 0 || static_cast<size_t>(count) > (length - t.Fixed) / width) return t.CountError;
      if (length != t.Fixed + width * static_cast<size_t>(count)) return t.LengthError;
      for (int32_t i = 0; i < count; ++i) {
        size_t v = at + t.Fixed + width * static_cast<size_t>(i);
        p.Ints.push_back(width == 4 ? r.Long(v) : r.Int64(v));
      }
      return MQRC_NONE;
    }
    case MQCFT_STRING_LIST: {
      p.Ccsid = r.Long(at + 12);
      int32_t count = r.Long(at + 16);
      int32_t each = r.Long(at + 20);
      if (count < 0) return MQRCCF_CFSL_COUNT_ERROR;
      if (each < 0) return t.CountError;
      // The strings lie back to back, each of the same length. Testing each > 0 first keeps the
      // division from dividing by zero.
      if (each > 0 && static_cast<size_t>(count) > (length - t.Fixed) / static_cast<size_t>(each)) {
        return MQRCCF_CFSL_TOTAL_LENGTH_ERROR;
      }
      // Strings of length zero take no room, so the structure has to end with its fixed part.
      if (each == 0 && count > 0 && length != t.Fixed) return t.LengthError;
      for (int32_t i = 0; i < count; ++i) {
        p.Strs.push_back(r.Bytes(at + t.Fixed + static_cast<size_t>(each) * static_cast<size_t>(i),
                                 static_cast<size_t>(each)));
      }
      return MQRC_NONE;
    }
  }
  return MQRCCF_STRUCTURE_TYPE_ERROR;
}

}  // namespace

// Looks at the integer bits of the encoding alone; its decimal and floating-point bits have no
// effect here.
bool ReversedIntegers(MQLONG encoding) { return (encoding & MQENC_INTEGER_MASK) == MQENC_INTEGER_REVERSED; }

// Checks the header, then walks the parameters by their StrucLength. The error pairs a reason with
// the parameter at fault, or 0 when none can be named. After a failure msg still holds the header
// fields and the parameters read so far, except when the data is shorter than a header, which
// leaves msg untouched.
PcfReadError ReadPcfCommand(std::span<const unsigned char> data, MQLONG encoding, PcfMessage &msg) {
  Reader r(data, ReversedIntegers(encoding));
  if (!r.Has(0, MQCFH_STRUC_LENGTH)) return {MQRCCF_MSG_LENGTH_ERROR, 0};
  msg = PcfMessage{};
  msg.Type = r.Long(0);
  msg.Version = r.Long(8);
  msg.Command = r.Long(12);
  msg.MsgSeqNumber = r.Long(16);
  msg.Control = r.Long(20);
  msg.CompCode = r.Long(24);
  msg.Reason = r.Long(28);
  int32_t count = r.Long(32);
  if (msg.Type != MQCFT_COMMAND && msg.Type != MQCFT_COMMAND_XR) return {MQRCCF_CFH_TYPE_ERROR, 0};
  if (r.Long(4) != MQCFH_STRUC_LENGTH) return {MQRCCF_CFH_LENGTH_ERROR, 0};
  if (msg.Version < MQCFH_VERSION_1 || msg.Version > MQCFH_CURRENT_VERSION) return {MQRCCF_CFH_VERSION_ERROR, 0};
  if (msg.MsgSeqNumber != 1) return {MQRCCF_CFH_MSG_SEQ_NUMBER_ERR, 0};
  // A command is one message: nothing may follow it.
  if (msg.Control != MQCFC_LAST) return {MQRCCF_CFH_CONTROL_ERROR, 0};
  if (count < 0) return {MQRCCF_CFH_PARM_COUNT_ERROR, 0};
  size_t at = MQCFH_STRUC_LENGTH;
  for (int32_t i = 0; i < count; ++i) {
    // Twelve bytes cover type, length and parameter, so the error returns below can read the
    // parameter at offset 8. This also stops a count larger than the data can hold.
    if (!r.Has(at, 12)) return {MQRCCF_MSG_LENGTH_ERROR, 0};
    PcfParam p;
    p.Type = r.Long(at);
    int32_t length = r.Long(at + 4);
    const TypeRow *t = FindType(p.Type);
    if (!t) return {MQRCCF_STRUCTURE_TYPE_ERROR, r.Long(at + 8)};
    bool fixedSize = t->CountError == MQRC_NONE;  // MQCFIN, MQCFIN64, MQCFIF
    // Establishes what ReadParam depends on: a length that is not negative and covers the fixed
    // part. Multiples of four keep the next structure aligned.
    if (length < 0 || static_cast<size_t>(length) < t->Fixed || length % 4 != 0 ||
        (fixedSize && static_cast<size_t>(length) != t->Fixed)) {
      return {t->LengthError, r.Long(at + 8)};
    }
    if (!r.Has(at, static_cast<size_t>(length))) return {MQRCCF_MSG_LENGTH_ERROR, r.Long(at + 8)};
    if (MQLONG reason = ReadParam(r, at, static_cast<size_t>(length), *t, p); reason != MQRC_NONE) {
      return {reason, p.Parameter};
    }
    msg.Params.push_back(std::move(p));
    at += static_cast<size_t>(length);
  }
  // The structures must fill the data exactly, so bytes left over after the last counted parameter
  // are refused.
  if (at != r.Size()) return {MQRCCF_MSG_LENGTH_ERROR, 0};
  return {};
}

// Derives the parameter count and each StrucLength from the contents; the other header fields are
// written as msg has them.
std::vector<unsigned char> WritePcf(const PcfMessage &msg, MQLONG encoding) {
  Writer w(ReversedIntegers(encoding));
  w.Long(msg.Type);
  w.Long(MQCFH_STRUC_LENGTH);
  w.Long(msg.Version);
  w.Long(msg.Command);
  w.Long(msg.MsgSeqNumber);
  w.Long(msg.Control);
  w.Long(msg.CompCode);
  w.Long(msg.Reason);
  w.Long(static_cast<int64_t>(msg.Params.size()));
  for (const PcfParam &p : msg.Params) {
    switch (p.Type) {
      case MQCFT_INTEGER:
        // The comma operator evaluates left to right, so the fields go out in this order.
        w.Long(p.Type), w.Long(MQCFIN_STRUC_LENGTH), w.Long(p.Parameter), w.Long(p.Int);
        break;
      case MQCFT_INTEGER64:
        w.Long(p.Type), w.Long(MQCFIN64_STRUC_LENGTH), w.Long(p.Parameter), w.Long(0), w.Int64(p.Int);
        break;
      case MQCFT_INTEGER_LIST:
        w.Long(p.Type), w.Long(MQCFIL_STRUC_LENGTH_FIXED + 4 * static_cast<int64_t>(p.Ints.size()));
        w.Long(p.Parameter), w.Long(static_cast<int64_t>(p.Ints.size()));
        for (int64_t v : p.Ints) w.Long(v);
        break;
      case MQCFT_INTEGER64_LIST:
        w.Long(p.Type), w.Long(MQCFIL64_STRUC_LENGTH_FIXED + 8 * static_cast<int64_t>(p.Ints.size()));
        w.Long(p.Parameter), w.Long(static_cast<int64_t>(p.Ints.size()));
        for (int64_t v : p.Ints) w.Int64(v);
        break;
      case MQCFT_STRING:
        // StrucLength includes the padding but StringLength does not: a 5-byte string gives 20 + 5
        // + 3 = 28 and a StringLength of 5, which is how ReadParam tells text from padding.
        w.Long(p.Type), w.Long(static_cast<int64_t>(MQCFST_STRUC_LENGTH_FIXED + p.Str.size() + Writer::PadOf(p.Str.size())));
        w.Long(p.Parameter), w.Long(p.Ccsid), w.Long(static_cast<int64_t>(p.Str.size()));
        w.Padded(p.Str);
        break;
      case MQCFT_BYTE_STRING:
        w.Long(p.Type), w.Long(static_cast<int64_t>(MQCFBS_STRUC_LENGTH_FIXED + p.Str.size() + Writer::PadOf(p.Str.size())));
        w.Long(p.Parameter), w.Long(static_cast<int64_t>(p.Str.size()));
        w.Padded(p.Str);
        break;
      case MQCFT_STRING_LIST: {
        // One length stands for all the strings, so they must be equally long; StringListParam
        // sees to that by padding each to the same length.
        size_t each = p.Strs.empty() ? 0 : p.Strs.front().size();
        std::string all;
        for (const std::string &s : p.Strs) all += s;
        // Padding comes once, after the joined strings, not after each: two strings of 3 bytes
        // take 6 + 2.
        w.Long(p.Type), w.Long(static_cast<int64_t>(MQCFSL_STRUC_LENGTH_FIXED + all.size() + Writer::PadOf(all.size())));
        w.Long(p.Parameter), w.Long(p.Ccsid), w.Long(static_cast<int64_t>(p.Strs.size())), w.Long(static_cast<int64_t>(each));
        w.Padded(all);
        break;
      }
      default:
        break;  // responses carry none of the filter structures
    }
  }
  return w.Take();
}

PcfParam IntParam(MQLONG parameter, int64_t value) {
  PcfParam p;
  p.Type = MQCFT_INTEGER;
  p.Parameter = parameter;
  p.Int = value;
  return p;
}

// Stores the value at its own length, without the blank padding StringParam applies.
PcfParam RequestStringParam(MQLONG parameter, const std::string &value) {
  PcfParam p;
  p.Type = MQCFT_STRING;
  p.Parameter = parameter;
  p.Ccsid = MQCCSI_DEFAULT;
  p.Str = value;
  return p;
}

// The whole text must be a decimal number that fits: "-5" passes, while "12a", "+5", " 5" and an
// overflowing number fail. Use out only on true, since "12a" has already set it to 12.
bool ParseWholeNumber(std::string_view text, int64_t &out) {
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

PcfParam IntListParam(MQLONG parameter, std::vector<int64_t> values) {
  PcfParam p;
  p.Type = MQCFT_INTEGER_LIST;
  p.Parameter = parameter;
  p.Ints = std::move(values);
  return p;
}

namespace {
// Cuts or fills to exactly length characters: "ABC" becomes "ABC  " for 5 and "AB" for 2.
std::string BlankPadded(const std::string &value, size_t length) {
  std::string s = value.substr(0, length);
  s.resize(length, ' ');
  return s;
}
}  // namespace

PcfParam StringParam(MQLONG parameter, const std::string &value, size_t length, MQLONG ccsid) {
  PcfParam p;
  p.Type = MQCFT_STRING;
  p.Parameter = parameter;
  p.Ccsid = ccsid;
  p.Str = BlankPadded(value, length);
  return p;
}

// Every entry gets the same length, as the string list structure has a single length field for all
// of them.
PcfParam StringListParam(MQLONG parameter, const std::vector<std::string> &values, size_t length, MQLONG ccsid) {
  PcfParam p;
  p.Type = MQCFT_STRING_LIST;
  p.Parameter = parameter;
  p.Ccsid = ccsid;
  for (const std::string &v : values) p.Strs.push_back(BlankPadded(v, length));
  return p;
}

// Removes blanks and NULs from the end only, undoing the padding of fixed-length fields; leading
// and inner blanks stay, and an all-blank value becomes empty.
std::string Trimmed(const std::string &s) {
  size_t end = s.size();
  while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\0')) --end;
  return s.substr(0, end);
}

}  // namespace pelkqm::command
