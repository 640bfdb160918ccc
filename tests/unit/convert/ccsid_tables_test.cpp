#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "convert/ccsid_map.h"
#include "convert/ccsid_names.h"
#include "convert/convert_bytes.h"
#include "convert/decode.h"
#include "convert/ebcdic.h"
#include "convert_test_util.h"

namespace {

using converttest::Hex;
using converttest::Utf16Be;

// Every CCSID of the name table and of the EBCDIC list.
std::set<int32_t> TableCcsids() {
  std::set<int32_t> ccsids;
  for (const CcsidNameRow &row : CcsidNames())
    if (row.Value > 0) ccsids.insert(row.Value);
  for (const CcsidRange &r : EbcdicCcsidRanges())
    for (int32_t c = r.First; c <= r.Last; ++c) ccsids.insert(c);
  return ccsids;
}

// Sets with double-byte characters only: tried with ideographs.
bool IsDoubleByteOnly(int32_t ccsid) { return ccsid == 16684; }

// What "A9 " must become in a CCSID, by family.
std::string ExpectedSample(int32_t ccsid) {
  if (IsEbcdicCcsid(ccsid)) return "\xC1\xF9\x40";
  return "A9 ";
}

// Converts text (UTF-16) to the CCSID and back, through ConvertBytes and
// through DecodeCharacters.
void CheckBothWays(int32_t ccsid, std::u16string_view text, const std::string *expected) {
  std::string source = Utf16Be(text);
  std::string encoded(64, '\0');
  int32_t length = static_cast<int32_t>(encoded.size());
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
      CheckBothWays(ccsid, u"\u65E5\u672C", nullptr);
    } else {
      const std::string expected = ExpectedSample(ccsid);
      CheckBothWays(ccsid, u"A9 ", &expected);
      CheckBothWays(ccsid, u"HELLO WORLD 0123456789", nullptr);
    }
  }
  std::string list;
  for (int32_t c : unknown) list += (list.empty() ? "" : " ") + std::to_string(c);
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
      const uint8_t *next = DecodeCharacter(&byte, &byte + 1, ccsid, DecodeQuiet, &one, &ok);
      char16_t whole[2] = {u'?', u'?'};
      const int32_t n = DecodeCharacters(&byte, 1, ccsid, DecodeQuiet, whole, nullptr, 2);
      ASSERT_EQ(next, &byte + 1) << "CCSID " << ccsid << " byte " << b;
      if (n == 1) {
        EXPECT_EQ(one, whole[0]) << "CCSID " << ccsid << " byte " << b;
      } else {
        // Only a shift byte of a stateful set gives nothing as a whole text.
        EXPECT_EQ(n, 0) << "CCSID " << ccsid << " byte " << b;
        EXPECT_TRUE(ok && one == u' ') << "CCSID " << ccsid << " byte " << b;
      }
    }
  }
}

TEST(CcsidTables, NameTableRows) {
  EXPECT_EQ(CcsidNames().size(), 25u);
  EXPECT_STREQ(FindCcsidName(-1)->Name, "MQCCSI_EMBEDDED");
  EXPECT_STREQ(FindCcsidName(-4)->Description, "As Published");
  EXPECT_STREQ(FindCcsidName(1208)->Name, "UTF-8");
  EXPECT_STREQ(FindCcsidName(1250)->Description, "Latin - Central European");
  EXPECT_EQ(FindCcsidName(1200), nullptr);
  std::set<int32_t> seen;
  for (const CcsidNameRow &row : CcsidNames()) EXPECT_TRUE(seen.insert(row.Value).second) << row.Value;
}

} // namespace
