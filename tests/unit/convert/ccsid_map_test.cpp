/*
 * Checks the mapping between CCSIDs and code page numbers in both directions, and which converter
 * name a number from either side leads to.
 */
#include <gtest/gtest.h>

#include "convert/ccsid_map.h"

namespace {

TEST(CcsidToCodePage, TableRowsAndPassThrough) {
  struct Case {
    int32_t Ccsid;
    int32_t CodePage;
  };
  const Case cases[] = {
      {273, 20273},  {805, 20905},  {819, 28591}, {878, 20866}, {924, 20924},
      {930, 50930},  {939, 50939},  {1089, 28596}, {1111, 28592}, {1168, 21866},
      {1208, 65001}, {4902, 57002},
      // Already code page numbers.
      {37, 37}, {437, 437}, {500, 500}, {850, 850}, {1200, 1200}, {1250, 1250},
      {1252, 1252}, {1258, 1258}, {0, 0}, {-1, -1},
  };
  // Both directions must hold for each row: 273 gives 20273 and 20273 gives 273 back, while a
  // number such as 37 or -1 comes through unchanged both ways.
  for (const Case &c : cases) {
    EXPECT_EQ(CcsidToCodePage(c.Ccsid), c.CodePage) << "CCSID " << c.Ccsid;
    EXPECT_EQ(CodePageToCcsid(c.CodePage), c.Ccsid) << "code page " << c.CodePage;
  }
}

TEST(Converters, UnicodeFormsAndEuroCodePages) {
  struct Case {
    int32_t Number;
    const char *Name;
  };
  const Case cases[] = {
      {1200, "UTF-16BE"}, {1202, "UTF-16LE"}, {13488, "UTF-16BE"}, {1208, "UTF-8"},
      {65001, "UTF-8"},   {37, "ibm-37_P100-1995"}, {819, "ISO-8859-1"},
      {28591, "ISO-8859-1"}, // a code page of the table finds its CCSID's converter
      {20273, "ibm-273_P100-1995"},
      {1252, "ibm-5348_P100-1997"}, // windows-1252, with the euro sign
  };
  for (const Case &c : cases) EXPECT_EQ(ConverterName(c.Number), c.Name) << c.Number;
}

TEST(Converters, UnknownNumbersHaveNone) {
  // An unknown number must give an empty name as well as a false answer; the special values 0, -1
  // and -2 count as unknown here.
  for (int32_t n : {0, -1, -2, 256, 4369, 99999}) {
    EXPECT_FALSE(IsCcsidKnown(n)) << n;
    EXPECT_EQ(ConverterName(n), "") << n;
  }
}

} // namespace
