// Conversion on get and MQXCNVC: header chains swapped and converted by
// Format, the parts that cannot be converted, growth past the buffer, and
// string conversion with its target-buffer rules.
#include "core/convert_get.h"
#include "qm_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace qmtest {
namespace {

using Bytes = std::string;

// Letters, digits, blank and '.' in CCSID 500.
Bytes Ebcdic(const std::string &text) {
  static const std::string upper = "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD2\xD3\xD4\xD5\xD6"
                                   "\xD7\xD8\xD9\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9";
  static const std::string lower = "\x81\x82\x83\x84\x85\x86\x87\x88\x89\x91\x92\x93\x94\x95\x96"
                                   "\x97\x98\x99\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9";
  Bytes out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') out += upper[c - 'A'];
    else if (c >= 'a' && c <= 'z') out += lower[c - 'a'];
    else if (c >= '0' && c <= '9') out += static_cast<char>(0xF0 + (c - '0'));
    else if (c == '.') out += '\x4B';
    else out += '\x40';
  }
  return out;
}
Bytes Ascii(const std::string &text) { return text; }

Bytes Long(int32_t v, bool bigEndian) {
  Bytes out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(static_cast<uint32_t>(v) >> (bigEndian ? 24 - 8 * i : 8 * i));
  return out;
}
std::string Pad(const std::string &s, size_t n) { return s + std::string(n - s.size(), ' '); }

// An MQDLH in one character set and byte order, followed by `format`.
Bytes Dlh(Bytes (*chars)(const std::string &), bool bigEndian, int32_t nextEncoding, int32_t nextCcsid,
          const std::string &format) {
  Bytes b = chars("DLH ") + Long(1, bigEndian) + Long(2053, bigEndian) + chars(Pad("DEV.QUEUE.2", 48)) +
            chars(Pad("QM1", 48)) + Long(nextEncoding, bigEndian) + Long(nextCcsid, bigEndian) + chars(format) +
            Long(6, bigEndian) + chars(Pad("pelk", 28)) + chars("20261222") + chars("01020304");
  EXPECT_EQ(b.size(), 172u);
  return b;
}

MQMD Md(MQLONG ccsid, MQLONG encoding, const char *format) {
  MQMD md = MQMD_DEFAULT;
  md.CodedCharSetId = ccsid;
  md.Encoding = encoding;
  std::memcpy(md.Format, format, 8);
  return md;
}

pelkqm::GetConversion Convert(const Bytes &data, size_t buffer, const MQMD &md, MQLONG ccsid, MQLONG encoding) {
  std::span<const unsigned char> in(reinterpret_cast<const unsigned char *>(data.data()), data.size());
  return pelkqm::ConvertOnGet(in, buffer, md, ccsid, encoding);
}
Bytes Text(const pelkqm::GetConversion &g) { return Bytes(g.Data.begin(), g.Data.end()); }

TEST(ConvertOnGet, ADeadLetterHeaderAndItsTextGoToEbcdicAndBack) {
  const Bytes ascii = Dlh(Ascii, false, MQENC_NATIVE, 850, "MQSTR   ") + "Hello 42.";
  const Bytes ebcdic = Dlh(Ebcdic, true, MQENC_S390, 500, "MQSTR   ") + Ebcdic("Hello 42.");
  auto to = Convert(ascii, 4096, Md(850, MQENC_NATIVE, MQFMT_DEAD_LETTER_HEADER), 500, MQENC_S390);
  ASSERT_TRUE(to.Converted);
  EXPECT_EQ(to.Reason, MQRC_NONE);
  EXPECT_EQ(Text(to), ebcdic);
  EXPECT_EQ(to.DataLength, ebcdic.size());
  auto back = Convert(ebcdic, 4096, Md(500, MQENC_S390, MQFMT_DEAD_LETTER_HEADER), 850, MQENC_NATIVE);
  ASSERT_TRUE(back.Converted);
  EXPECT_EQ(Text(back), ascii);
}

TEST(ConvertOnGet, CharactersBeyondAsciiChangeTheirBytesAndLength) {
  // "é" is 0x82 in 850, 0x51 in 500 and two bytes in UTF-8.
  auto ebcdic = Convert("caf\x82", 100, Md(850, MQENC_NATIVE, MQFMT_STRING), 500, MQENC_NATIVE);
  EXPECT_EQ(Text(ebcdic), "\x83\x81\x86\x51");
  auto utf8 = Convert("caf\x82", 100, Md(850, MQENC_NATIVE, MQFMT_STRING), 1208, MQENC_NATIVE);
  EXPECT_EQ(Text(utf8), "caf\xC3\xA9");
  EXPECT_EQ(utf8.DataLength, 5u);
}

TEST(ConvertOnGet, MessagesLeftAsStored) {
  struct Case {
    const char *Name;
    Bytes Data;
    size_t Buffer;
    MQMD Md;
    MQLONG Ccsid, Encoding;
    MQLONG Reason;  // with nothing converted
  } cases[] = {
      {"already as asked", "abc", 10, Md(850, MQENC_NATIVE, MQFMT_STRING), 850, MQENC_NATIVE, MQRC_NONE},
      {"empty buffer", "abc", 0, Md(850, MQENC_NATIVE, MQFMT_STRING), 500, MQENC_NATIVE, MQRC_NONE},
      {"format none", "abc", 10, Md(850, MQENC_NATIVE, MQFMT_NONE), 500, MQENC_NATIVE, MQRC_FORMAT_ERROR},
      {"no built-in conversion", "abc", 10, Md(850, MQENC_NATIVE, "MYFORMAT"), 500, MQENC_NATIVE,
       MQRC_FORMAT_ERROR},
      {"unknown source CCSID", "abc", 10, Md(9999, MQENC_NATIVE, MQFMT_STRING), 500, MQENC_NATIVE,
       MQRC_SOURCE_CCSID_ERROR},
      {"unknown target CCSID", "abc", 10, Md(850, MQENC_NATIVE, MQFMT_STRING), 9999, MQENC_NATIVE,
       MQRC_TARGET_CCSID_ERROR},
      {"target integers undefined", "abc", 10, Md(850, MQENC_NATIVE, MQFMT_STRING), 500, 0x300,
       MQRC_TARGET_INTEGER_ENC_ERROR},
      {"bytes that are no UTF-8", "a\xC3(", 10, Md(1208, MQENC_NATIVE, MQFMT_STRING), 850, MQENC_NATIVE,
       MQRC_NOT_CONVERTED},
      {"a header that is not one", "XXXX" + Bytes(168, ' '), 400, Md(850, MQENC_NATIVE, MQFMT_DEAD_LETTER_HEADER),
       500, MQENC_NATIVE, MQRC_NOT_CONVERTED},
      {"a header longer than the message", Dlh(Ascii, false, 546, 850, "MQSTR   ").substr(0, 100), 400,
       Md(850, MQENC_NATIVE, MQFMT_DEAD_LETTER_HEADER), 500, MQENC_NATIVE, MQRC_NOT_CONVERTED},
      // Fitted as stored, grew past the buffer in conversion.
      {"grown past the buffer", "\x82\x82\x82", 4, Md(850, MQENC_NATIVE, MQFMT_STRING), 1208, MQENC_NATIVE,
       MQRC_CONVERTED_MSG_TOO_BIG},
  };
  for (const Case &c : cases) {
    auto g = Convert(c.Data, c.Buffer, c.Md, c.Ccsid, c.Encoding);
    EXPECT_FALSE(g.Converted) << c.Name;
    EXPECT_EQ(g.Reason, c.Reason) << c.Name;
  }
}

TEST(ConvertOnGet, APartWithoutConversionAfterAHeaderStaysAsStoredAndIsDescribed) {
  const Bytes tail = "\x01\x02\x03\xFF";
  auto g = Convert(Dlh(Ascii, false, MQENC_NATIVE, 850, "        ") + tail, 4096,
                   Md(850, MQENC_NATIVE, MQFMT_DEAD_LETTER_HEADER), 500, MQENC_S390);
  ASSERT_TRUE(g.Converted);
  EXPECT_EQ(g.Reason, MQRC_FORMAT_ERROR);
  // The header is in EBCDIC and big-endian, and still says 850 and
  // little-endian for the bytes behind it.
  EXPECT_EQ(Text(g), Dlh(Ebcdic, true, MQENC_NATIVE, 850, "        ") + tail);
}

TEST(ConvertOnGet, AnInheritedCcsidKeepsSayingSoWhenTheRestIsConverted) {
  auto g = Convert(Dlh(Ascii, false, MQENC_NATIVE, MQCCSI_INHERIT, "MQSTR   ") + "ok", 4096,
                   Md(850, MQENC_NATIVE, MQFMT_DEAD_LETTER_HEADER), 500, MQENC_S390);
  ASSERT_TRUE(g.Converted);
  EXPECT_EQ(Text(g), Dlh(Ebcdic, true, MQENC_S390, MQCCSI_INHERIT, "MQSTR   ") + Ebcdic("ok"));
}

TEST(ConvertOnGet, RfhFolderLengthsAreSwappedAndTheirDataKept) {
  const Bytes folder = "<usr><a>1</a></usr> ";  // 20 bytes, UTF-8
  auto rfh = [&](Bytes (*chars)(const std::string &), bool be, int32_t enc, int32_t ccsid) {
    return chars("RFH ") + Long(2, be) + Long(36 + 4 + 20, be) + Long(enc, be) + Long(ccsid, be) +
           chars("MQSTR   ") + Long(0, be) + Long(1208, be) + Long(20, be) + folder;
  };
  auto g = Convert(rfh(Ascii, false, MQENC_NATIVE, 850) + "x", 4096, Md(850, MQENC_NATIVE, MQFMT_RF_HEADER_2), 500,
                   MQENC_S390);
  ASSERT_TRUE(g.Converted) << g.Reason;
  EXPECT_EQ(Text(g), rfh(Ebcdic, true, MQENC_S390, 500) + Ebcdic("x"));
  Bytes bad = rfh(Ascii, false, MQENC_NATIVE, 850);
  bad.replace(36, 4, Long(21, false));  // the folder claims more than the header holds
  EXPECT_EQ(Convert(bad, 4096, Md(850, MQENC_NATIVE, MQFMT_RF_HEADER_2), 500, MQENC_S390).Reason,
            MQRC_NOT_CONVERTED);
}

TEST(ConvertOnGet, ATruncatedMessageIsConvertedAndCutAtACharacter) {
  // Four "é" stored, a buffer of three: three convert to six UTF-8 bytes,
  // and the one whole character that fits is returned.
  auto g = Convert("\x82\x82\x82\x82", 3, Md(850, MQENC_NATIVE, MQFMT_STRING), 1208, MQENC_NATIVE);
  ASSERT_TRUE(g.Converted);
  EXPECT_EQ(Text(g), "\xC3\xA9");
  EXPECT_EQ(g.DataLength, 4u);  // the stored length, as for any truncated message
}

struct StringResult {
  MQLONG CompCode, Reason, DataLength;
  Bytes Target;
};
StringResult ConvertString(MQLONG options, MQLONG from, const Bytes &source, MQLONG to, MQLONG targetLength) {
  StringResult r{};
  Bytes target(static_cast<size_t>(std::max<MQLONG>(targetLength, 0)), '\0');
  r.DataLength = -1;
  pelkqm::ConvertString(options, from, static_cast<MQLONG>(source.size()), const_cast<char *>(source.data()), to,
                        targetLength, target.data(), &r.DataLength, &r.CompCode, &r.Reason);
  r.Target = target.substr(0, static_cast<size_t>(std::max<MQLONG>(r.DataLength, 0)));
  return r;
}

TEST(ConvertString, TargetBufferRules) {
  struct Case {
    const char *Name;
    MQLONG Options, From;
    Bytes Source;
    MQLONG To, TargetLength;
    MQLONG CompCode, Reason;
    Bytes Target;
  } cases[] = {
      {"plain", MQDCC_DEFAULT_CONVERSION, 850, "AB 1", 500, 10, MQCC_OK, MQRC_NONE, "\xC1\xC2\x40\xF1"},
      {"cut at a character", MQDCC_DEFAULT_CONVERSION, 850, "\x82\x82", 1208, 3, MQCC_WARNING,
       MQRC_CONVERTED_MSG_TOO_BIG, "\xC3\xA9"},
      {"filled with blanks", MQDCC_FILL_TARGET_BUFFER, 850, "AB", 500, 4, MQCC_OK, MQRC_NONE, "\xC1\xC2\x40\x40"},
      {"filled and cut", MQDCC_FILL_TARGET_BUFFER, 850, "ABC", 500, 2, MQCC_WARNING, MQRC_CONVERTED_STRING_TOO_BIG,
       "\xC1\xC2"},
      {"UTF-16 reversed", MQDCC_DEFAULT_CONVERSION | MQDCC_TARGET_ENC_REVERSED, 850, "A", 1200, 4, MQCC_OK,
       MQRC_NONE, Bytes("A\0", 2)},
      {"unknown source", MQDCC_DEFAULT_CONVERSION, 9999, "A", 500, 4, MQCC_FAILED, MQRC_SOURCE_CCSID_ERROR, ""},
      {"unknown target", MQDCC_DEFAULT_CONVERSION, 850, "A", 9999, 4, MQCC_FAILED, MQRC_TARGET_CCSID_ERROR, ""},
      {"negative target length", MQDCC_DEFAULT_CONVERSION, 850, "A", 500, -1, MQCC_FAILED,
       MQRC_TARGET_LENGTH_ERROR, ""},
      {"unknown option", 0x10000, 850, "A", 500, 4, MQCC_FAILED, MQRC_OPTIONS_ERROR, ""},
  };
  for (const Case &c : cases) {
    StringResult r = ConvertString(c.Options, c.From, c.Source, c.To, c.TargetLength);
    EXPECT_EQ(r.CompCode, c.CompCode) << c.Name;
    EXPECT_EQ(r.Reason, c.Reason) << c.Name;
    if (c.CompCode != MQCC_FAILED) {
      EXPECT_EQ(r.Target, c.Target) << c.Name;
    }
  }
}

// Through MQGET: the descriptor and reason codes the caller sees.
class ConvertingGet : public QmgrTest {
 protected:
  void SetUp() override {
    QmgrTest::SetUp();
    Mqsc("DEFINE QLOCAL(CQ)\n");
    Q = Open("CQ", MQOO_OUTPUT | MQOO_INPUT_SHARED | MQOO_BROWSE);
  }
  void PutIn(const Bytes &data, MQLONG ccsid, const char *format) {
    MQMD md = Md(ccsid, MQENC_NATIVE, format);
    ASSERT_EQ(Put(Q, data, MQPMO_NO_SYNCPOINT, &md), MQRC_NONE);
  }
  Got GetIn(MQLONG ccsid, MQLONG buffer, MQLONG options = MQGMO_NO_SYNCPOINT | MQGMO_CONVERT) {
    MQMD want = MQMD_DEFAULT;
    want.CodedCharSetId = ccsid;
    return Get(Q, options, buffer, &want);
  }
  MQHOBJ Q = 0;
};

TEST_F(ConvertingGet, TheDescriptorDescribesWhatWasReturned) {
  PutIn("caf\x82", 850, MQFMT_STRING);
  Got g = GetIn(1208, 100);
  EXPECT_EQ(g.Reason, MQRC_NONE);
  EXPECT_EQ(g.Data, "caf\xC3\xA9");
  EXPECT_EQ(g.DataLength, 5);
  EXPECT_EQ(g.Md.CodedCharSetId, 1208);

  // Grown past the buffer: removed, returned as stored.
  PutIn("\x82\x82\x82", 850, MQFMT_STRING);
  g = GetIn(1208, 4);
  EXPECT_EQ(g.CompCode, MQCC_WARNING);
  EXPECT_EQ(g.Reason, MQRC_CONVERTED_MSG_TOO_BIG);
  EXPECT_EQ(g.Data, "\x82\x82\x82");
  EXPECT_EQ(g.Md.CodedCharSetId, 850);
  EXPECT_EQ(GetIn(1208, 100).Reason, MQRC_NO_MSG_AVAILABLE);

  // Too long as stored, without MQGMO_ACCEPT_TRUNCATED_MSG: it stays.
  PutIn("\x82\x82\x82\x82", 850, MQFMT_STRING);
  g = GetIn(1208, 3);
  EXPECT_EQ(g.Reason, MQRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(g.Md.CodedCharSetId, 850);
  g = GetIn(1208, 3, MQGMO_NO_SYNCPOINT | MQGMO_CONVERT | MQGMO_ACCEPT_TRUNCATED_MSG);
  EXPECT_EQ(g.Reason, MQRC_TRUNCATED_MSG_ACCEPTED);
  EXPECT_EQ(g.DataLength, 4);
  EXPECT_EQ(g.Md.CodedCharSetId, 1208);
  EXPECT_EQ(g.Data.substr(0, 2), "\xC3\xA9");
  EXPECT_EQ(g.Data.substr(2), Bytes(1, '\0'));  // the byte that means nothing

  PutIn("raw", 850, MQFMT_NONE);
  g = GetIn(1208, 100);
  EXPECT_EQ(g.Reason, MQRC_FORMAT_ERROR);
  EXPECT_EQ(g.Md.CodedCharSetId, 850);
}

}  // namespace
}  // namespace qmtest
