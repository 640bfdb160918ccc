// Value texts of the walker's value kinds, the float clean-up, S/390 floats
// and the time-zone shift of put dates and times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "display/tables/catalogue.h"
#include "display/value_format.h"
#include "display_fixture.h"

namespace {

using displaytest::Le32;
using displaytest::Walk;
using displaytest::WalkSettings;

// A one-field structure around `field`, shown at level 3 without heading lines.
std::string ValueLine(FieldDef &field, const std::string &bytes, WalkSettings settings = {}) {
  // The fourth member is the row's detail level; 1 lies below the default walk level 3, so the
  // field is shown. The empty row ends the table.
  FieldRow rows[] = {{0, &field, nullptr, 1, nullptr}, {}};
  // The leading "!" suppresses the heading line, which is why the value is found at index 0 below.
  StructDef def{.Title = "!Test", .Rows = rows};
  LayoutStruct(def, false);
  auto lines = Walk(def, bytes, settings);
  // Only the first line comes back, so a field that writes several lines, such as a flag word,
  // needs its own Walk call. No lines at all gives an empty string.
  return lines.empty() ? "" : lines[0];
}

// The label column of a one-field structure (width 14).
std::string Label(const std::string &label) { return label + std::string(13 - label.size(), ' ') + ":"; }

TEST(ValueText, IntegerKindsWithNamesAndIntervals) {
  struct Case { FieldDef *Field; std::string Bytes; std::string Expected; };
  // Interval fields count tenths of a second, and the text uses the largest unit that fits: 600 is
  // 60 seconds or 1 minute, 54000 is 5400 seconds or 1.5 hours, and 6048000 is one week. 0 gets no
  // unit, and -1 gets a name instead.
  FieldDef expiry{.Label = "Expiry", .Kind = kInt32, .Length = 4, .Flags = kFieldInterval};
  FieldDef int8hex{.Label = "Signed", .Kind = kInt8Hex, .Length = 1};
  FieldDef uint16hex{.Label = "Short", .Kind = kUInt16Hex, .Length = 2};
  FieldDef int64hex{.Label = "Long", .Kind = kInt64Hex, .Length = 8};
  FieldDef bigEndian{.Label = "Big", .Kind = kInt32BigEndian, .Length = 4};
  FieldDef int16{.Label = "Short", .Kind = kInt16, .Length = 2};
  FieldDef uint8{.Label = "Byte", .Kind = kUInt8, .Length = 1};
  FieldDef uint32hex{.Label = "Word", .Kind = kUInt32Hex, .Length = 4};
  FieldDef uint64{.Label = "Long", .Kind = kUInt64, .Length = 8};
  // Byte strings follow the default little-endian encoding, so FE FF is 0xFFFE or -2, and 34 12 is
  // 0x1234 or 4660. The explicitly big-endian kind ignores that order: 00 00 01 00 is 256. Its
  // string needs an explicit length because a plain literal would end at the first zero byte.
  const Case cases[] = {
      {&int16, std::string("\xFE\xFF", 2), Label("Short") + "-2"},
      {&uint8, "\xFF", Label("Byte") + "255"},
      {&uint32hex, Le32(-1), Label("Word") + "4294967295 [0x'FFFFFFFF']"},
      {&uint64, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), Label("Long") + "18446744073709551615"},
      {&catalogue::Encoding, Le32(546), Label("MQEncoding") + "0x'222' (Reversed)"},
      {&expiry, Le32(-1), Label("Expiry") + "-1 (Never)"},
      {&expiry, Le32(0), Label("Expiry") + "0"},
      {&expiry, Le32(600), Label("Expiry") + "600 (1 Minute)"},
      {&expiry, Le32(1200), Label("Expiry") + "1200 (2 Minutes)"},
      {&expiry, Le32(54000), Label("Expiry") + "54000 (1.5 Hours)"},
      {&expiry, Le32(6048000 * 2), Label("Expiry") + "12096000 (2 Weeks)"},
      {&expiry, Le32(5), Label("Expiry") + "5 (5 Tenths)"},
      {&int8hex, "\xFF", Label("Signed") + "-1 [0x'FF']"},
      {&uint16hex, std::string("\x34\x12", 2), Label("Short") + "4660 [0x'1234']"},
      {&int64hex, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), Label("Long") + "-1 [0x'FFFFFFFFFFFFFFFF']"},
      {&bigEndian, std::string("\x00\x00\x01\x00", 4), Label("Big") + "256"},
      {&catalogue::Feedback, Le32(99999), Label("Feedback") + "99999 (Unrecognised)"},
      {&catalogue::Ccsid, Le32(4242), Label("CCSID") + "4242"},
  };
  // The cases hold only pointers to the catalogue fields, so laying out the catalogue here still
  // comes before the first one is shown.
  LayoutCatalogue();
  for (const Case &c : cases) EXPECT_EQ(ValueLine(*c.Field, c.Bytes), c.Expected);
}

TEST(ValueText, FlagWordsDecodeCombinationsFirst) {
  LayoutCatalogue();
  FieldRow rows[] = {{0, &catalogue::Report, nullptr, 1, nullptr}, {}};
  StructDef def{.Title = "!Test", .Rows = rows};
  // The bits of 0x07000000 must come out as one combined entry, not as one line per bit. The
  // remaining bit 1 then takes the next line, which makes three lines with the value itself.
  auto lines = Walk(def, Le32(0x07000000 | 0x00000001));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Label("Report") + "07000001");
  EXPECT_EQ(lines[1].substr(0, 23), std::string(14, ' ') + "07000000 ");  // under the value
  EXPECT_NE(lines[2].find("00000001"), std::string::npos);
  EXPECT_EQ(Walk(def, Le32(0)).size(), 1u);  // no flag lines for 0
}

TEST(ValueText, CharactersCutAtLineBreaks) {
  FieldDef text{.Label = "Text", .Kind = kChars, .Length = 8};
  FieldRow rows[] = {{0, &text, nullptr, 1, nullptr}, {}};
  StructDef def{.Title = "!Test", .Rows = rows};
  // The eight bytes fill the field exactly: three letters, CR LF, three letters. The pair counts
  // as one cut, so no empty line appears between the parts, and the second part is indented by the
  // 14-column label width.
  auto lines = Walk(def, "abc\r\ndef");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Text         :'abc'");
  EXPECT_EQ(lines[1], "              'def'");
  EXPECT_TRUE(Walk(def, std::string(8, '\0'), {.Ccsid = 1208}).size() == 1);
}

TEST(ValueText, CharacterCodesNamedByTheCharacterNotTheByte) {
  LayoutCatalogue();
  FieldDef state{.Label = "TranState", .Kind = kCharCoded, .Length = 1, .Table = TableId::ImsTranState};
  EXPECT_EQ(ValueLine(state, "C"), Label("TranState") + "'C' (In conversation)");
  // The table is searched with the converted character: byte 0xC3 under CCSID 500 becomes 'C' and
  // finds the same entry as ASCII 0x43.
  EXPECT_EQ(ValueLine(state, "\xC3", {.Ccsid = 500}), Label("TranState") + "'C' (In conversation)");  // EBCDIC C
  EXPECT_EQ(ValueLine(state, "Q"), Label("TranState") + "'Q' (Unrecognised)");
}

TEST(ValueText, IdentifierShowsHexAndCharacters) {
  LayoutCatalogue();
  FieldRow rows[] = {{0, &catalogue::MsgId, nullptr, 1, nullptr}, {}};
  StructDef def{.Title = "!Test", .Rows = rows};
  // 10 bytes plus 14 make the 24 of a message identifier, hence 48 hex digits after the 14-column
  // label. In the second line a blank follows each character, so that it stands under the first
  // digit of its byte; 0x01 and the line feed become dots.
  auto lines = Walk(def, std::string("AMQ QM1 \x01\n") + std::string(14, 'x'));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 14u + 48u);
  std::string chars = std::string(14, ' ') + "A M Q   Q M 1   . . ";
  for (int i = 0; i < 14; ++i) chars += "x ";
  EXPECT_EQ(lines[1], chars);
}

TEST(FormatFloat, RoundingNoiseIsCleanedUp) {
  struct Case { double Value; int Precision; const char *Expected; };
  // A run of nines is rounded up, and the carry may cross the decimal point or add a digit:
  // 19.99999 becomes 20 and 9.9999999 becomes 10. Values without such a run, like 1.5, keep their
  // digits.
  const Case cases[] = {
      {2.999999, 7, "3"},      {2.499999, 7, "2.5"},    {19.99999, 7, "20"},  {1.000001, 7, "1."},
      {9.9999999, 8, "10"},    {-2.999999, 7, "-3"},    {0.1999999, 7, "0.2"}, {1.5, 7, "1.5"},
      {12345678901.0, 7, "1.2345679e+10"}, {0.0, 7, "0"},
  };
  for (const Case &c : cases) {
    char out[72];
    int n = FormatFloat(c.Value, out, c.Precision);
    // Building the string from the returned length checks that length along with the text.
    EXPECT_EQ(std::string(out, n), c.Expected) << c.Value;
  }
}

TEST(ReadFieldFloat, S390HexadecimalAndIeeeOrders) {
  FieldDef f4{.Kind = kFloat32, .Length = 4};
  FieldDef f8{.Kind = kFloat64, .Length = 8};
  // An S/390 float has a sign bit, a base-16 exponent biased by 64 and a hexadecimal fraction. 41
  // 10 00 00 is 16^1 * 1/16 = 1; C2 76 A0 00 is negative with exponent 2, so the fraction .76A
  // becomes 0x76.A = 118.625.
  const unsigned char one[] = {0x41, 0x10, 0x00, 0x00};            // 1.0
  const unsigned char minus[] = {0xC2, 0x76, 0xA0, 0x00};          // -118.625
  const unsigned char tenth[] = {0x40, 0x19, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A};  // 0.1
  // Exponent 0x7F - 0x40 = 63 gives nearly 16^63, about 7e75, which a 32-bit IEEE float cannot
  // hold.
  const unsigned char huge[] = {0x7F, 0xFF, 0xFF, 0xFF};           // beyond float: infinity
  EXPECT_EQ(ReadFieldFloat(f4, one, 0x300), 1.0);
  EXPECT_EQ(ReadFieldFloat(f4, minus, 0x300), -118.625);
  // 0.1 has no finite base-16 fraction, so this value is compared within a tolerance, the others
  // exactly.
  EXPECT_NEAR(ReadFieldFloat(f8, tenth, 0x300), 0.1, 1e-16);
  EXPECT_TRUE(std::isinf(ReadFieldFloat(f4, huge, 0x300)));
  const unsigned char ieeeBig[] = {0x3F, 0x80, 0x00, 0x00};
  const unsigned char ieeeLittle[] = {0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(ReadFieldFloat(f4, ieeeBig, 0x100), 1.0);
  EXPECT_EQ(ReadFieldFloat(f4, ieeeLittle, 0x200), 1.0);
}

TEST(AdjustPutDateTime, CarriesAcrossDaysMonthsLeapYearsAndYears) {
  struct Case { const char *Date; const char *Time; int Minutes; const char *NewDate; const char *NewTime; };
  // Minutes are signed and may move the date either way. Seconds and hundredths pass through
  // unchanged: 23:30:12.34 plus 45 minutes is 00:15:12.34 on the next day. In the last case 12:00
  // plus 720 minutes reaches midnight, but the day carry is dropped because the date cannot be
  // parsed.
  const Case cases[] = {
      {"20261222", "00300000", -60, "20261221", "23300000"},   // back a day
      {"20240301", "00300000", -60, "20240229", "23300000"},   // leap February
      {"20230301", "00300000", -60, "20230228", "23300000"},   // not a leap year
      {"21000301", "00100000", -15, "21000228", "23550000"},   // 2100 is not a leap year
      {"20000301", "00100000", -15, "20000229", "23550000"},   // 2000 is
      {"20261231", "23301234", 45, "20270101", "00151234"},    // into the next year
      {"20260131", "23000000", 90, "20260201", "00300000"},    // into the next month
      {"20260101", "01000000", -120, "20251231", "23000000"},  // back a year
      {"20261222", "12000000", 0, "20261222", "12000000"},
      {"2026122X", "12000000", 720, "2026122X", "00000000"},  // date not digits: time only
  };
  for (const Case &c : cases) {
    // The adjustment works in place, so each case gets writable copies. Nine bytes include the
    // terminator that EXPECT_STREQ needs.
    char date[9], time[9];
    std::memcpy(date, c.Date, 9);
    std::memcpy(time, c.Time, 9);
    AdjustPutDateTime(date, time, c.Minutes);
    EXPECT_STREQ(date, c.NewDate) << c.Date << " " << c.Time << " " << c.Minutes;
    EXPECT_STREQ(time, c.NewTime) << c.Date << " " << c.Time << " " << c.Minutes;
  }
  char date[9] = "20261222", time[9] = "12a00000";
  AdjustPutDateTime(date, time, 60);
  EXPECT_STREQ(time, "12a00000");  // a time that is not all digits is left alone
}

}  // namespace
