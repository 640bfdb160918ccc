// MQSC escape commands and responses in PCF (see escape.h).
#include "mqsc/escape.h"

#include <cstring>

namespace pelkqm {

namespace {

// Converts between an EscapeMessage and the bytes of a PCF message. EncodeEscape writes the header
// and two parameters in native byte order, while DecodeEscape takes the byte order from the
// encoding it is passed and walks the parameter list, checking each length against the bytes left
// before reading further. No state is kept between calls, so the encoding must travel with the
// bytes.
constexpr size_t kCfhLength = 36;
constexpr size_t kCfinLength = 16;
constexpr size_t kCfstFixed = 20;
constexpr MQLONG kTextCcsid = 1208;
constexpr MQLONG kMaxParameters = 64;  // an escape carries two; more is not one of ours

void Put32(std::vector<unsigned char> &out, MQLONG v) {
  uint32_t u = static_cast<uint32_t>(v);
  unsigned char b[4];
  std::memcpy(b, &u, 4);  // native order
  out.insert(out.end(), b, b + 4);
}

// Reads the 4-byte integer at `at`; the caller has checked the length.
MQLONG Get32(std::span<const unsigned char> d, size_t at, bool littleEndian) {
  uint32_t u = littleEndian ? (uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 |
                               uint32_t{d[at + 3]} << 24)
                            : (uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 |
                               uint32_t{d[at + 3]});
  return static_cast<MQLONG>(u);
}

}  // namespace

std::vector<unsigned char> EncodeEscape(const EscapeMessage &m) {
  std::vector<unsigned char> out;
  // Rounds up to a multiple of four: 5 characters become 8, while 8 stay 8 and 0 stay 0.
  size_t padded = (m.Text.size() + 3) / 4 * 4;
  out.reserve(kCfhLength + kCfinLength + kCfstFixed + padded);
  // Nine integers make up the 36 header bytes, in wire order. The closing 2 is the parameter count
  // and must match the blocks appended below.
  for (MQLONG v : {m.Type, static_cast<MQLONG>(kCfhLength), static_cast<MQLONG>(MQCFH_VERSION_1), m.Command,
                   m.MsgSeqNumber, m.Control, m.CompCode, m.Reason, MQLONG{2}}) {
    Put32(out, v);
  }
  for (MQLONG v : {static_cast<MQLONG>(MQCFT_INTEGER), static_cast<MQLONG>(kCfinLength),
                   static_cast<MQLONG>(MQIACF_ESCAPE_TYPE), m.EscapeType}) {
    Put32(out, v);
  }
  // The structure length includes the padding but the string length does not: a 5-character text
  // gives 28 and 5, which lets the reader step to the next parameter and still drop the blanks.
  for (MQLONG v : {static_cast<MQLONG>(MQCFT_STRING), static_cast<MQLONG>(kCfstFixed + padded),
                   static_cast<MQLONG>(MQCACF_ESCAPE_TEXT), kTextCcsid, static_cast<MQLONG>(m.Text.size())}) {
    Put32(out, v);
  }
  out.insert(out.end(), m.Text.begin(), m.Text.end());
  out.resize(out.size() + (padded - m.Text.size()), ' ');
  return out;
}

bool DecodeEscape(std::span<const unsigned char> d, MQLONG encoding, EscapeMessage &m, std::string &why) {
  // Only the integer bits of the encoding count; anything but reversed is read as big-endian.
  bool le = (encoding & MQENC_INTEGER_MASK) == MQENC_INTEGER_REVERSED;
  if (d.size() < kCfhLength) {
    why = "the message is shorter than an MQCFH";
    return false;
  }
  // A message shorter than the header leaves m untouched; a failure after this point leaves it
  // partly filled.
  m = EscapeMessage{};
  m.Type = Get32(d, 0, le);
  if (Get32(d, 4, le) != static_cast<MQLONG>(kCfhLength)) {
    why = "its MQCFH length is not 36";
    return false;
  }
  m.Command = Get32(d, 12, le);
  m.MsgSeqNumber = Get32(d, 16, le);
  m.Control = Get32(d, 20, le);
  m.CompCode = Get32(d, 24, le);
  m.Reason = Get32(d, 28, le);
  MQLONG count = Get32(d, 32, le);
  if (count < 0 || count > kMaxParameters) {
    why = "its parameter count is out of range";
    return false;
  }
  // Replaces the MQSC default, so that a message without the type parameter does not pass for an
  // MQSC escape.
  m.EscapeType = 0;
  bool hasText = false;
  size_t at = kCfhLength;
  for (MQLONG i = 0; i < count; ++i) {
    // Cannot wrap: every accepted length fits in the bytes left, so at never passes the end.
    if (d.size() - at < 8) {
      why = "parameter " + std::to_string(i + 1) + " runs past the end of the message";
      return false;
    }
    MQLONG type = Get32(d, at, le);
    MQLONG len = Get32(d, at + 4, le);
    // Twelve bytes cover the type, length and identifier, which makes the read at offset 8 valid
    // and guarantees that the loop advances.
    if (len < 12 || len % 4 != 0 || static_cast<size_t>(len) > d.size() - at) {
      why = "parameter " + std::to_string(i + 1) + " has a bad length";
      return false;
    }
    MQLONG param = Get32(d, at + 8, le);
    // Parameters matching neither branch are stepped over by their length, not refused; if one is
    // repeated, the last wins.
    if (type == MQCFT_INTEGER && len == static_cast<MQLONG>(kCfinLength) && param == MQIACF_ESCAPE_TYPE) {
      m.EscapeType = Get32(d, at + 12, le);
    } else if (type == MQCFT_STRING && param == MQCACF_ESCAPE_TEXT) {
      if (static_cast<size_t>(len) < kCfstFixed) {
        why = "the escape text parameter is too short";
        return false;
      }
      MQLONG strLen = Get32(d, at + 16, le);
      // The length is at least 20 here, so the subtraction cannot wrap; a length of 28 allows up
      // to 8 characters.
      if (strLen < 0 || static_cast<size_t>(strLen) > static_cast<size_t>(len) - kCfstFixed) {
        why = "the escape text's length runs past its parameter";
        return false;
      }
      m.Text.assign(reinterpret_cast<const char *>(d.data() + at + kCfstFixed), static_cast<size_t>(strLen));
      hasText = true;
    }
    at += static_cast<size_t>(len);
  }
  if (m.Command == MQCMD_ESCAPE && !hasText) {
    why = "it has no escape text";
    return false;
  }
  return true;
}

}  // namespace pelkqm
