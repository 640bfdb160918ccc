/*
 * Runs the CCSIDs of the name table and the EBCDIC ranges through the converters and decoders, and
 * pins the name table itself. The first two tests walk the same collected set and skip a CCSID
 * that has no converter. One sends sample text from UTF-16 to the CCSID and back, then decodes the
 * encoded bytes a second way. The other feeds single bytes to the two decoders and compares their
 * answers. The last test needs no conversion and compares the name rows by position.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "convert/ccsid_map.h"
#include "convert/ccsid_names.h"
#include "convert/convert_bytes.h"
#include "convert/decode.h"
#include "convert/ebcdic.h"
#include "display/tables/const_tables.h"
#include "convert_test_util.h"

namespace {

using converttest::Hex;
using converttest::Utf16Be;

// Every CCSID of the name table and of the EBCDIC list.
std::set<int32_t> TableCcsids() {
  // A set, so that a CCSID found in both sources is tested once.
  std::set<int32_t> ccsids;
  // Rows for 0 and the negative special values, such as -2 for MQCCSI_INHERIT, name no character
  // set and are left out.
  for (const ConstRow &row : CcsidNames())
    if (row.Value.Number > 0) ccsids.insert(static_cast<int32_t>(row.Value.Number));
  for (const CcsidRange &r : EbcdicCcsidRanges())
    for (int32_t c = r.First; c <= r.Last; ++c) ccsids.insert(c);
  return ccsids;
}

// Sets with double-byte characters only: tried with ideographs.
bool IsDoubleByteOnly(int32_t ccsid) { return ccsid == 16684; }

// What "A9 " must become in a CCSID, by family.
std::string ExpectedSample(int32_t ccsid) {
  // A small letter would not do in this sample: CCSID 930 has "a" at 0x62 where CCSID 37 has it at
  // 0x81. The other return holds only for sets with one-byte ASCII codes; a UTF-16 CCSID in the
  // tables would need its own case.
  if (IsEbcdicCcsid(ccsid)) return "\xC1\xF9\x40";
  return "A9 ";
}

// Converts text (UTF-16) to the CCSID and back, through ConvertBytes and
// through DecodeCharacters.
void CheckBothWays(int32_t ccsid, std::u16string_view text, const std::string *expected) {
  std::string source = Utf16Be(text);
  // The longest sample has 22 characters, 44 bytes as UTF-16, so 64 bytes are enough in both
  // directions. The length goes in as the room available and comes back as the bytes written.
  std::string encoded(64, '\0');
  int32_t length = static_cast<int32_t>(encoded.size());
  // A failed ASSERT leaves only this helper, so the calling test still goes on to its next CCSID.
  ASSERT_EQ(ConvertBytes(source.data(), static_cast<int32_t>(source.size()), encoded.data(),
                         &length, 1200, ccsid, nullptr),
            0);
  encoded.resize(static_cast<size_t>(length));
  if (expected) {
    EXPECT_EQ(Hex(encoded), Hex(*expected));
  }

  std::string decoded(64, '\0');
  length = static_cast<int32_t>(decoded.size());
  ASSERT_EQ(ConvertBytes(encoded.data(), static_cast<int32_t>(encoded.size()), decoded.data(),
                         &length, ccsid, 1200, nullptr),
            0);
  decoded.resize(static_cast<size_t>(length));
  EXPECT_EQ(Hex(decoded), Hex(source));

  std::u16string chars(encoded.size() + 1, u'\0');
  // Without DecodeQuiet an invalid sequence ends the text, so a decoding failure shows up below as
  // a shortened string.
  const int32_t n = DecodeCharacters(reinterpret_cast<const uint8_t *>(encoded.data()),
                                     static_cast<int32_t>(encoded.size()), ccsid, 0, chars.data(),
                                     nullptr, static_cast<int32_t>(chars.size()));
  chars.resize(static_cast<size_t>(n));
  EXPECT_EQ(chars, text);
}

TEST(CcsidTables, EveryKnownCcsidConvertsBothWays) {
  std::vector<int32_t> unknown;
  int known = 0;
  for (int32_t ccsid : TableCcsids()) {
    if (!IsCcsidKnown(ccsid)) {
      unknown.push_back(ccsid);
      continue;
    }
    ++known;
    SCOPED_TRACE("CCSID " + std::to_string(ccsid) + " (" + ConverterName(ccsid) + ")");
    if (IsDoubleByteOnly(ccsid)) {
      // No expected bytes are given, so only the round trip is checked.
      CheckBothWays(ccsid, u"\u65E5\u672C", nullptr);
    } else {
      const std::string expected = ExpectedSample(ccsid);
      CheckBothWays(ccsid, u"A9 ", &expected);
      CheckBothWays(ccsid, u"HELLO WORLD 0123456789", nullptr);
    }
  }
  std::string list;
  for (int32_t c : unknown) list += (list.empty() ? "" : " ") + std::to_string(c);
  // The list is for information only: a CCSID without a converter does not fail the test unless it
  // is among the common ones below.
  std::printf("%d CCSIDs convert; without a converter (%zu): %s\n", known, unknown.size(),
              list.c_str());
  // The common ones must never be among the unknown.
  for (int32_t c : {37, 273, 500, 819, 850, 1047, 1140, 1148, 1208, 1252, 930, 939})
    EXPECT_TRUE(IsCcsidKnown(c)) << c;
}

// The one-character decoder and the whole-text decoder must agree on every
// byte of every single-byte set.
TEST(CcsidTables, BothDecodersAgreeOnEverySingleByte) {
  for (int32_t ccsid : TableCcsids()) {
    if (!IsCcsidKnown(ccsid) || IsDoubleByteOnly(ccsid)) continue;
    for (int b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      char16_t one = u'?';
      bool ok = false;
      // DecodeQuiet turns an invalid byte into a space and steps over it, so both decoders have an
      // answer to compare even for bytes the set does not define.
      const uint8_t *next = DecodeCharacter(&byte, &byte + 1, ccsid, DecodeQuiet, &one, &ok);
      char16_t whole[2] = {u'?', u'?'};
      const int32_t n = DecodeCharacters(&byte, 1, ccsid, DecodeQuiet, whole, nullptr, 2);
      ASSERT_EQ(next, &byte + 1) << "CCSID " << ccsid << " byte " << b;
      if (n == 1) {
        EXPECT_EQ(one, whole[0]) << "CCSID " << ccsid << " byte " << b;
      } else {
        // Only a shift byte of a stateful set gives nothing as a whole text.
        EXPECT_EQ(n, 0) << "CCSID " << ccsid << " byte " << b;
        // For a lone shift byte, such as 0x0E in CCSID 939, the one-character decoder finds
        // nothing after it and reports a space with success.
        EXPECT_TRUE(ok && one == u' ') << "CCSID " << ccsid << " byte " << b;
      }
    }
  }
}

// The names shown next to CCSID fields, row for row: the table the display
// names CCSID values from, and nothing more (a CCSID without a row shows no
// name).
TEST(CcsidTables, NameTableRows) {
  struct Row {
    int32_t Value;
    const char *Name;
    const char *Description;
  } expected[] = {
      {0, "MQCCSI_Q_MGR", "Queue Manager"},
      {-2, "MQCCSI_INHERIT", "Inherit"},
      {-1, "MQCCSI_EMBEDDED", "Embedded"},
      {-3, "MQCCSI_APPL", "Application"},
      {-4, "MQCCSI_AS_PUBLISHED", "As Published"},
      {37, "USA EBCDIC", "USA EBCDIC"},
      {437, "IBM PC", "IBM PC"},
      {500, "UK EBCDIC", "UK EBCDIC"},
      {708, "Arabic ASCII", "Arabic ASCII"},
      {737, "Greek ASCII", "Greek ASCII"},
      {819, "ISO 8859-1 ASCII", "ISO 8859-1 ASCII"},
      {850, "DOS Latin 1", "DOS Latin 1"},
      {863, "French ASCII", "French ASCII"},
      {866, "Russian ASCII", "Russian ASCII"},
      {874, "Thai ASCII", "Thai ASCII"},
      {1208, "UTF-8", "UTF-8"},
      {1250, "Latin - Central European", "Latin - Central European"},
      {1251, "Cyrillic", "Cyrillic"},
      {1252, "Latin - Western European", "Latin - Western European"},
      {1253, "Greek", "Greek"},
      {1254, "Turkish", "Turkish"},
      {1255, "Hebrew", "Hebrew"},
      {1256, "Arabic", "Arabic"},
      {1257, "Baltic", "Baltic"},
      {1258, "Vietnamese", "Vietnamese"},
  };
  ConstTable rows = CcsidNames();
  // Must stop the test on a mismatch, because the loop indexes expected by the size of rows.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Value.Number, expected[i].Value);
    EXPECT_STREQ(rows[i].Name, expected[i].Name);
    EXPECT_STREQ(rows[i].Description, expected[i].Description);
  }
  // The function must hand out the display table itself, not a copy of its rows.
  EXPECT_EQ(rows.data(), ConstTables::Ccsids.data());
  EXPECT_STREQ(FindCcsidName(850)->Description, "DOS Latin 1");
  EXPECT_EQ(FindCcsidName(1200), nullptr);
  EXPECT_EQ(FindCcsidName(12345), nullptr);
}

} // namespace
