// Header stripping: the descriptor takes over what the removed header said
// about the data behind it, in the host's byte order and in ASCII, and a
// header that is cut short stops the stripping with the message unchanged.
#include "transfer/header_strip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes a 32-bit integer big-endian (as a z/OS queue manager does).
void PutBigEndian(Bytes &b, std::size_t at, MQLONG value) {
  // The unsigned copy makes the shifts independent of the sign: -1 becomes four bytes 0xFF, and
  // 785 (0x311) becomes 00 00 03 11. The vector must already reach to at + 4, as nothing is grown
  // here.
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Writes text in EBCDIC (upper-case letters, digits, blank, "." and "/").
void PutEbcdic(Bytes &b, std::size_t at, std::string_view text) {
  for (char c : text) {
    // A blank is the fallback, so any character the lines below do not map is written as 0x40 as
    // well.
    unsigned char e = 0x40;
    // EBCDIC letters lie in three separate runs, so each needs its own base. "DLH " becomes C4 D3
    // C8 40.
    if (c >= 'A' && c <= 'I') e = static_cast<unsigned char>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') e = static_cast<unsigned char>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') e = static_cast<unsigned char>(0xE2 + (c - 'S'));
    if (c >= '0' && c <= '9') e = static_cast<unsigned char>(0xF0 + (c - '0'));
    if (c == '.') e = 0x4B;
    if (c == '/') e = 0x61;
    // Exactly as many bytes as the text has are written. A shorter text such as "REPLY.Q" relies
    // on the caller having filled the rest of the field with 0x40.
    b[at++] = e;
  }
}

// Copies the structure as it lies in memory, so the result is in the host's byte order with ASCII
// names. The big-endian tests build their headers byte by byte instead.
template <class Header>
Bytes Raw(const Header &header) {
  Bytes b(sizeof header);
  std::memcpy(b.data(), &header, sizeof header);
  return b;
}

// Puts the parts one behind the other, the outermost header first and the text last, as they lie
// in a message.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Five bytes without a terminator, so an RFH2 of 36 bytes and this text make 41.
const Bytes kText = {'h', 'e', 'l', 'l', 'o'};

// Builds the descriptor of a message whose data begins with `format`. Eight bytes are copied, so
// the name has to be padded to eight, as the MQFMT_ constants are. Encoding and character set
// describe that first header.
MQMD Described(const char *format, MQLONG encoding = MQENC_NATIVE, MQLONG ccsid = 1208) {
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, format, 8);
  md.Encoding = encoding;
  md.CodedCharSetId = ccsid;
  return md;
}

// The three arguments describe what follows the dead-letter header, not the header itself;
// stripping must move them into the descriptor.
Bytes DeadLetter(const char *format, MQLONG encoding, MQLONG ccsid) {
  MQDLH dlh = MQDLH_DEFAULT;
  std::memcpy(dlh.Format, format, 8);
  dlh.Encoding = encoding;
  dlh.CodedCharSetId = ccsid;
  dlh.Reason = MQRC_UNKNOWN_OBJECT_NAME;
  return Raw(dlh);
}

Bytes Rfh2(const char *format, MQLONG length = MQRFH_STRUC_LENGTH_FIXED_2) {
  MQRFH2 rfh = MQRFH2_DEFAULT;
  std::memcpy(rfh.Format, format, 8);
  rfh.StrucLength = length;
  rfh.Encoding = MQENC_NATIVE;
  rfh.CodedCharSetId = 1208;
  Bytes b = Raw(rfh);
  // The 36 fixed bytes stay even when a smaller or negative length is declared. Rfh2(format, -8)
  // thus gives a whole header that only claims to be -8 bytes long.
  b.resize(static_cast<std::size_t>(length > 36 ? length : 36), ' ');  // the name/value data, as blanks
  return b;
}

// The first `n` bytes.
Bytes Prefix(const Bytes &b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

// The chained header at the front with its StrucLength set to `length`.
Bytes Declared(Bytes b, MQLONG length) {
  // Changes only what the header claims; the number of bytes stays the same. A claim of 42 on a
  // 41-byte message is thus one byte too long.
  std::memcpy(b.data() + offsetof(MQRFH2, StrucLength), &length, sizeof length);
  return b;
}

// Strips by the list; returns what is left of the data.
Bytes Strip(std::string_view list, MQMD &md, const Bytes &message) {
  // StripHeaders takes pointer and length by reference and moves them past each removed header.
  // The message stays as it is, and the remainder is copied out at the end.
  const unsigned char *data = message.data();
  std::size_t length = message.size();
  // The result must be true even where a header is cut short: stopping early is not reported as a
  // failure.
  EXPECT_TRUE(StripHeaders(list, md, data, length));
  return Bytes(data, data + length);
}

TEST(HeaderStrip, DeadLetterHeaderGivesTheDataItsOwnDescription) {
  // 819 belongs to the header. The 1208 and 273 expected below can only have come out of the
  // header.
  MQMD md = Described(MQFMT_DEAD_LETTER_HEADER, MQENC_NATIVE, 819);
  Bytes rest = Strip("MQDEAD", md, Join({DeadLetter(MQFMT_STRING, 273, 1208), kText}));
  EXPECT_EQ(rest, kText);
  EXPECT_EQ(std::string(md.Format, 8), "MQSTR   ");
  EXPECT_EQ(md.Encoding, 273);
  EXPECT_EQ(md.CodedCharSetId, 1208);
}

TEST(HeaderStrip, BigEndianEbcdicDeadLetterHeaderIsSwappedAndTranslated) {
  // Filled with EBCDIC blanks, so text fields that are not set read as blank. The integers this
  // test relies on are written explicitly.
  Bytes dlh(sizeof(MQDLH), 0x40);
  PutEbcdic(dlh, offsetof(MQDLH, StrucId), "DLH ");
  PutBigEndian(dlh, offsetof(MQDLH, Version), 1);
  PutBigEndian(dlh, offsetof(MQDLH, Encoding), 785);
  PutBigEndian(dlh, offsetof(MQDLH, CodedCharSetId), 500);
  PutEbcdic(dlh, offsetof(MQDLH, Format), "MQSTR   ");
  // Encoding 785 and character set 500 in the descriptor say how the header in front of the text
  // has to be read.
  MQMD md = Described(MQFMT_DEAD_LETTER_HEADER, 785, 500);
  Bytes rest = Strip("MQDEAD", md, Join({dlh, kText}));
  // Only the header is converted. The text comes back byte for byte, although the descriptor calls
  // it character set 500.
  EXPECT_EQ(rest, kText);
  EXPECT_EQ(std::string(md.Format, 8), "MQSTR   ");
  EXPECT_EQ(md.Encoding, 785);
  EXPECT_EQ(md.CodedCharSetId, 500);
}

TEST(HeaderStrip, TransmissionHeaderRestoresTheCarriedDescriptor) {
  MQXQH xqh = MQXQH_DEFAULT;
  MQMD original = Described(MQFMT_STRING, 273, 437);
  original.Persistence = MQPER_PERSISTENT;
  original.Priority = 7;
  std::memcpy(original.ReplyToQ, "REPLY.Q", 7);
  std::memcpy(original.PutApplName, "orders", 6);
  std::memset(original.MsgId, 0xAB, sizeof original.MsgId);
  // A version-1 descriptor is the leading part of the larger MQMD, so copying sizeof(MQMD1) bytes
  // carries over every field it has.
  std::memcpy(&xqh.MsgDesc, &original, sizeof(MQMD1));
  xqh.MsgDesc.Version = MQMD_VERSION_1;
  MQMD md = Described(MQFMT_XMIT_Q_HEADER);
  md.Version = MQMD_VERSION_2;
  md.MsgSeqNumber = 5;  // a version-2 field: kept
  Bytes rest = Strip("MQXMIT", md, Join({Raw(xqh), kText}));
  EXPECT_EQ(rest, kText);
  EXPECT_EQ(std::memcmp(&md, &xqh.MsgDesc, sizeof(MQMD1)), 0);
  // The outer descriptor was version 2. The carried version replaces it, while the sequence number
  // beyond the version-1 part is not touched.
  EXPECT_EQ(md.Version, MQMD_VERSION_1);
  EXPECT_EQ(md.MsgSeqNumber, 5);
}

TEST(HeaderStrip, BigEndianEbcdicTransmissionHeaderIsSwappedAndTranslated) {
  Bytes xqh(sizeof(MQXQH), 0x40);
  // Where the embedded descriptor starts; the field offsets below are added to it.
  std::size_t md1 = offsetof(MQXQH, MsgDesc);
  PutEbcdic(xqh, 0, "XQH ");
  PutEbcdic(xqh, md1 + offsetof(MQMD1, StrucId), "MD  ");
  PutBigEndian(xqh, md1 + offsetof(MQMD1, Version), 1);
  PutBigEndian(xqh, md1 + offsetof(MQMD1, Report), MQRO_COA);
  PutBigEndian(xqh, md1 + offsetof(MQMD1, MsgType), MQMT_REQUEST);
  // A negative value shows that the swap keeps the sign.
  PutBigEndian(xqh, md1 + offsetof(MQMD1, Expiry), -1);
  PutBigEndian(xqh, md1 + offsetof(MQMD1, Encoding), 785);
  // Differs from the 500 of the outer descriptor: 500 governs how this header is read, and 37 is
  // what the text is described with afterwards.
  PutBigEndian(xqh, md1 + offsetof(MQMD1, CodedCharSetId), 37);
  PutEbcdic(xqh, md1 + offsetof(MQMD1, Format), "MQSTR   ");
  PutBigEndian(xqh, md1 + offsetof(MQMD1, Priority), 4);
  PutBigEndian(xqh, md1 + offsetof(MQMD1, Persistence), 1);
  // The values 0 to 23 would change if the identifier were translated like a text field or swapped
  // like an integer.
  for (std::size_t i = 0; i < 24; ++i) xqh[md1 + offsetof(MQMD1, MsgId) + i] = static_cast<unsigned char>(i);
  PutBigEndian(xqh, md1 + offsetof(MQMD1, BackoutCount), 2);
  PutEbcdic(xqh, md1 + offsetof(MQMD1, ReplyToQ), "REPLY.Q");
  PutEbcdic(xqh, md1 + offsetof(MQMD1, ReplyToQMgr), "QMZ1");
  PutBigEndian(xqh, md1 + offsetof(MQMD1, PutApplType), MQAT_ZOS);
  PutEbcdic(xqh, md1 + offsetof(MQMD1, PutApplName), "CICS/ORDERS");
  PutEbcdic(xqh, md1 + offsetof(MQMD1, PutDate), "20261225");
  MQMD md = Described(MQFMT_XMIT_Q_HEADER, 785, 500);
  Bytes rest = Strip("MQXMIT", md, Join({xqh, kText}));
  EXPECT_EQ(rest, kText);
  EXPECT_EQ(std::string(md.StrucId, 4), "MD  ");
  EXPECT_EQ(md.Version, 1);
  EXPECT_EQ(md.Report, MQRO_COA);
  EXPECT_EQ(md.MsgType, MQMT_REQUEST);
  EXPECT_EQ(md.Expiry, -1);
  EXPECT_EQ(md.Encoding, 785);
  EXPECT_EQ(md.CodedCharSetId, 37);
  EXPECT_EQ(std::string(md.Format, 8), "MQSTR   ");
  EXPECT_EQ(md.Priority, 4);
  EXPECT_EQ(md.Persistence, 1);
  EXPECT_EQ(md.MsgId[23], 23);  // bytes, not text: as they stand
  EXPECT_EQ(md.BackoutCount, 2);
  EXPECT_EQ(std::string(md.ReplyToQ, 7), "REPLY.Q");
  EXPECT_EQ(std::string(md.ReplyToQMgr, 4), "QMZ1");
  EXPECT_EQ(md.PutApplType, MQAT_ZOS);
  EXPECT_EQ(std::string(md.PutApplName, 11), "CICS/ORDERS");
  EXPECT_EQ(std::string(md.PutDate, 8), "20261225");
}

TEST(HeaderStrip, ListOrderDecidesWhatIsStripped) {
  // Two headers lie in front of the text, and the RFH2 becomes visible only once the dead-letter
  // header is gone.
  Bytes message = Join({DeadLetter(MQFMT_RF_HEADER_2, MQENC_NATIVE, 1208), Rfh2(MQFMT_STRING), kText});
  struct Case {
    const char *List;
    const char *Format;  // what the descriptor names afterwards
    std::size_t Left;
  } cases[] = {
      {"MQDEAD,MQHRF2", "MQSTR   ", kText.size()},
      {"MQHRF2,MQDEAD", "MQHRF2  ", 36 + kText.size()},  // the RFH2 item came before the RFH2 was exposed
      {"MQH*,MQDEAD", "MQHRF2  ", 36 + kText.size()},
      {"MQ*", "MQSTR   ", kText.size()},
      {",,MQDEAD,,", "MQHRF2  ", 36 + kText.size()},
      {"MQXMIT", "MQDEAD  ", message.size()},
  };
  // The list is worked through once from left to right, and an item that does not match the
  // current format is not tried again. "MQ*" goes on while the next format still matches, and
  // empty items between commas are ignored.
  for (const Case &c : cases) {
    // Stripping rewrites the descriptor, so each case needs a fresh one.
    MQMD md = Described(MQFMT_DEAD_LETTER_HEADER);
    Bytes rest = Strip(c.List, md, message);
    EXPECT_EQ(std::string(md.Format, 8), c.Format) << c.List;
    EXPECT_EQ(rest.size(), c.Left) << c.List;
  }
}

TEST(HeaderStrip, WildcardStripsARunOfChainedHeaders) {
  MQRFH rfh = MQRFH_DEFAULT;
  std::memcpy(rfh.Format, MQFMT_DIST_HEADER, 8);
  // The declared 40 bytes include the blanks added by the resize below. The next header is found
  // at this length and not at the structure's own size.
  rfh.StrucLength = 40;
  Bytes rfhBytes = Raw(rfh);
  rfhBytes.resize(40, ' ');
  MQDH dh = MQDH_DEFAULT;
  std::memcpy(dh.Format, MQFMT_STRING, 8);
  dh.StrucLength = sizeof dh;
  MQMD md = Described(MQFMT_RF_HEADER_2);
  // Each header's format names the one behind it: RFH2, RFH, distribution header, then the text.
  // One wildcard item has to follow the chain to its end.
  Bytes rest = Strip("MQH*", md, Join({Rfh2(MQFMT_RF_HEADER_1, 48), rfhBytes, Raw(dh), kText}));
  EXPECT_EQ(rest, kText);
  EXPECT_EQ(std::string(md.Format, 8), "MQSTR   ");
}

TEST(HeaderStrip, HeaderCutShortLeavesTheMessageFromThere) {
  // A whole dead-letter header has 172 bytes and a transmission header 428, so the 171 and 427 in
  // the table are each one byte short.
  Bytes dlh = DeadLetter(MQFMT_RF_HEADER_2, MQENC_NATIVE, 1208);
  struct Case {
    const char *Name;
    const char *Format;
    Bytes Message;
    const char *FormatAfter;
    std::size_t Left;
  } cases[] = {
      {"dead-letter header one byte short", MQFMT_DEAD_LETTER_HEADER, Prefix(dlh, 171), "MQDEAD  ", 171},
      {"transmission header one byte short", MQFMT_XMIT_Q_HEADER, Bytes(427, 0), "MQXMIT  ", 427},
      {"fewer than 36 bytes", MQFMT_RF_HEADER_2, Prefix(Rfh2(MQFMT_STRING), 35), "MQHRF2  ", 35},
      {"StrucLength below 36", MQFMT_RF_HEADER_2, Join({Rfh2(MQFMT_STRING, 35), kText}), "MQHRF2  ", 36 + kText.size()},
      {"a negative StrucLength", MQFMT_RF_HEADER_2, Join({Rfh2(MQFMT_STRING, -8), kText}), "MQHRF2  ",
       36 + kText.size()},
      {"StrucLength past the data", MQFMT_RF_HEADER_2, Declared(Join({Rfh2(MQFMT_STRING), kText}), 42), "MQHRF2  ",
       41},
      {"StrucLength to the end of the data", MQFMT_RF_HEADER_2, Declared(Join({Rfh2(MQFMT_STRING), kText}), 41),
       "MQSTR   ", 0},
      {"dead-letter header, then an RFH2 longer than the rest", MQFMT_DEAD_LETTER_HEADER,
       Join({dlh, Prefix(Rfh2(MQFMT_STRING, 200), 100)}), "MQHRF2  ", 100},
  };
  for (const Case &c : cases) {
    MQMD md = Described(c.Format);
    Bytes rest = Strip("MQDEAD,MQXMIT,MQHRF2", md, c.Message);
    EXPECT_EQ(std::string(md.Format, 8), c.FormatAfter) << c.Name;
    // What was stripped before the bad header stays stripped: in the last case the dead-letter
    // header is gone, and the 100 bytes of an RFH2 claiming 200 remain. A length that ends exactly
    // at the data, 41 of 41, is valid and leaves nothing.
    EXPECT_EQ(rest.size(), c.Left) << c.Name;
  }
}

TEST(HeaderStrip, FormatsNotInTheTablePassUnchanged) {
  MQMD md = Described(MQFMT_STRING);
  // A copy of the whole descriptor, so the comparison below catches a change in any field.
  MQMD before = md;
  Bytes rest = Strip("MQ*", md, kText);
  EXPECT_EQ(rest, kText);
  EXPECT_EQ(std::memcmp(&md, &before, sizeof md), 0);
  const unsigned char *data = kText.data();
  std::size_t length = kText.size();
  // Called directly, StripOneHeader does tell the caller that nothing was removed, which
  // StripHeaders does not show in its result.
  EXPECT_FALSE(StripOneHeader(md, data, length));
  EXPECT_EQ(length, kText.size());
}

}  // namespace
