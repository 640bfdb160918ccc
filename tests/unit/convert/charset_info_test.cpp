#include <gtest/gtest.h>

#include "convert/charset_info.h"

namespace {

TEST(CharsetInfo, CharactersAndBlank) {
  const CharsetInfo &ebcdic = GetCharsetInfo(500);
  EXPECT_EQ(ebcdic.Ccsid, 500);
  EXPECT_EQ(ebcdic.Blank, 0x40);
  const char16_t expected[] = u" \n\r\t<>()[]{}/?!-+:,.'\"UNAB";
  for (int i = 0; i < CsCharCount; ++i) EXPECT_EQ(ebcdic.Wide[i], expected[i]) << i;
  EXPECT_EQ(GetCharsetInfo(1208).Blank, 0x20);
  // A space needs two bytes in UTF-16; the one-byte conversion fails and the
  // blank stays the space it started as.
  EXPECT_EQ(GetCharsetInfo(1200).Blank, 0x20);
}

TEST(CharsetInfo, MinusOneStaysEmpty) {
  const CharsetInfo &info = GetCharsetInfo(-1);
  EXPECT_EQ(info.Ccsid, -1);
  EXPECT_EQ(info.Blank, 0);
  for (char16_t c : info.Wide) EXPECT_EQ(c, 0);
}

TEST(CharsetInfo, RecordsAreReusedAndMovedToTheFront) {
  const CharsetInfo *first37 = &GetCharsetInfo(37);
  const CharsetInfo *first850 = &GetCharsetInfo(850);
  EXPECT_NE(first37, first850);
  // Same CCSID after a different one: the same record, still in place.
  EXPECT_EQ(&GetCharsetInfo(37), first37);
  EXPECT_EQ(&GetCharsetInfo(37), first37);
  EXPECT_EQ(&GetCharsetInfo(850), first850);
  EXPECT_EQ(first37->Ccsid, 37);
  EXPECT_EQ(first37->Blank, 0x40);
}

} // namespace
