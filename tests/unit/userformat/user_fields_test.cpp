// User fields as the display shows them: every type and conversion, from
// definition text and message bytes to the value column, in both byte
// orders and in EBCDIC.
#include <gtest/gtest.h>

#include "user_format_fixture.h"

namespace {

using uftest::Hex;

struct FieldCase {
  const char *Field;     // one field statement of a structure named S; its field is named V
  std::string Bytes;     // the message data
  const char *Expected;  // the value column of V, or the whole line after it with "\n"
  int Encoding = 546;
  int Ccsid = 850;
};

class UserFields : public uftest::UserFormatTest {
 protected:
  // The value column of V, and the line after it when the value line is
  // followed by a warning.
  std::string Shown(const FieldCase &c) {
    std::string text = std::string("struct S\n{\n  ") + c.Field + "\n}\n";
    if (!Load(text)) return "parse failed: " + Errors();
    displaytest::WalkSettings settings;
    settings.Encoding = c.Encoding;
    settings.Ccsid = c.Ccsid;
    std::vector<std::string> lines = Show("S", c.Bytes, settings);
    ResetUserFormats();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("V ", 0) != 0) continue;
      std::string value = lines[i].substr(lines[i].find(':') + 1);
      if (i + 1 < lines.size() && lines[i + 1].rfind("** Invalid", 0) == 0) value += "\n" + lines[i + 1];
      return value;
    }
    return "<no line>";
  }
};

std::string Ebcdic(const std::string &ascii) {
  // Digits, letters A to R, braces and signs of CCSID 500.
  std::string out;
  for (char c : ascii) {
    if (c >= '0' && c <= '9') out.push_back(static_cast<char>(0xF0 + (c - '0')));
    else if (c >= 'A' && c <= 'I') out.push_back(static_cast<char>(0xC1 + (c - 'A')));
    else if (c >= 'J' && c <= 'R') out.push_back(static_cast<char>(0xD1 + (c - 'J')));
    else if (c == '{') out.push_back(static_cast<char>(0xC0));
    else if (c == '}') out.push_back(static_cast<char>(0xD0));
    else if (c == '-') out.push_back(static_cast<char>(0x60));
    else if (c == '+') out.push_back(static_cast<char>(0x4E));
    else if (c == ' ') out.push_back(static_cast<char>(0x40));
    else out.push_back('?');
  }
  return out;
}

TEST_F(UserFields, PackedDecimal) {
  const FieldCase cases[] = {
      {"packed V;", Hex("0123456C"), "123456"},
      {"packed (lead) V;", Hex("0123456C"), "0123456"},
      {"packed V;", Hex("0123456D"), "-123456"},
      {"packed V;", Hex("0123456B"), "-123456"},
      {"packed V;", Hex("0123456F"), "123456"},
      {"upacked V;", Hex("0123456D"), "123456"},
      {"packed (5.2) V;", Hex("0012345C"), "123.45"},
      {"packed (0.2) V;", Hex("012C"), "0.12"},
      {"packed (4) V;", Hex("00001C"), "1"},
      {"packed (4) V;", Hex("00000F"), "0"},
      // Bytes that hold no packed number show as they are, never as a number.
      {"packed (5.2) V;", Hex("0012A45C"), "0012A45C\n** Invalid Packed field 'V' **"},
      {"packed V;", Hex("01234567"), "01234567\n** Invalid Packed field 'V' **"},
  };
  for (const FieldCase &c : cases) EXPECT_EQ(Shown(c), c.Expected) << c.Field << " " << c.Bytes.size();
}

TEST_F(UserFields, OverpunchedAndDigitStrings) {
  const FieldCase cases[] = {
      {"opunch (3) V;", "12J", "-121"},
      {"opunch (3) V;", "12{", "120"},
      {"opunch (3) V;", "12}", "-120"},
      {"opunch (3) V;", "00A", "1"},
      {"opunch (3, lead) V;", "00A", "001"},
      {"opunch (3.1, plus) V;", "123E", "+123.5"},
      {"opunch (5.2, signleft, plus) V;", "A234567", "+12345.67"},
      {"opunch (3) V;", "123", "313233\n** Invalid Over-punched field 'V' **"},
      {"opunch (3) V;", "1xA", "317841\n** Invalid Over-punched field 'V' **"},
      {"digits (3.1, signleft) V;", "-0125", "-12.5"},
      {"digits (3.1) V;", "1250-", "-125.0"},
      {"digits (3.1) V;", "1250 ", "125.0"},
      {"digits (3, plus) V;", "042+", "+42"},
      {"digits (3, signleft) V;", "042 ", "42"},
      {"digits (3) V;", "04x ", "30347820\n** Invalid Digits field 'V' **"},
      {"digits (3) V;", "042*", "3034322A\n** Invalid Digits field 'V' **"},
      // EBCDIC zoned numbers: the zone of the last byte carries the sign.
      {"opunch (5) V;", Ebcdic("0012J"), "-121", 785, 500},
      {"opunch (5) V;", Ebcdic("0012{"), "120", 785, 500},
      {"digits (4.2) V;", Ebcdic("001234-"), "-12.34", 785, 500},
  };
  for (const FieldCase &c : cases) EXPECT_EQ(Shown(c), c.Expected) << c.Field << " '" << c.Bytes << "'";
}

TEST_F(UserFields, IntegersInBothByteOrders) {
  const FieldCase cases[] = {
      {"int V;", Hex("FEFFFFFF"), "-2"},
      {"int V;", Hex("FFFFFFFE"), "-2", 273},
      {"uint V;", Hex("FEFFFFFF"), "4294967294"},
      {"uinth V;", Hex("00010000"), "65536 [0x'10000']", 273},
      {"inth V;", Hex("10000000"), "16 [0x'10']"},
      {"short V;", Hex("FFFE"), "-2", 273},
      {"ushort V;", Hex("FEFF"), "65534"},
      {"int8 V;", Hex("FF"), "-1"},
      {"uint8 V;", Hex("FF"), "255"},
      {"int64 V;", Hex("FFFFFFFFFFFFFFFE"), "-2", 273},
      {"uint64 V;", Hex("0100000000000000"), "1"},
  };
  for (const FieldCase &c : cases) EXPECT_EQ(Shown(c), c.Expected) << c.Field << " " << c.Encoding;
}

TEST_F(UserFields, DatesThroughLayouts) {
  const FieldCase cases[] = {
      {"char (YYYY-MM-DD) V[10];", "2024-03-15", "'2024-03-15'             15th March 2024 "},
      {"char (YYYY-MM-DD) V[10];", "2024/03/15", "'2024/03/15'             Invalid"},
      {"char (JJJYY) V[5];", "06024", "'06024'                  29th February 2024 "},
      {"char (JJJYY) V[5];", "36623", "'36623'                  Invalid"},
      {"char (yyMMDD) V[6];", "240315", "'240315'                 15th March '24 "},
      {"char (hhmmssxx) V[8];", "13451299", "'13451299'               13:45:12.99 "},
      {"char (YYYYMMDD) V[8];", "        ", "'        '"},
      {"char (YYYYMMDD) V[8];", "00000000", "'00000000'"},
      {"char (DD?MM?YY) V[8];", "01.02.99", "'01.02.99'               1st February 1999 "},
      {"packed (8, YYYYMMDD) V;", Hex("020240315F"), "20240315                 15th March 2024 "},
      // The same layout over EBCDIC characters.
      {"char (YYYY-MM-DD) V[10];", Ebcdic("2024-03-15"), "'2024-03-15'             15th March 2024 ", 785, 500},
  };
  for (const FieldCase &c : cases) EXPECT_EQ(Shown(c), c.Expected) << c.Field << " " << c.Bytes;
}

TEST_F(UserFields, FloatsTimesHexAndCharacters) {
  const FieldCase cases[] = {
      {"float (3) V;", Hex("0000C03F"), "1.5"},
      {"double V;", Hex("000000000000F83F"), "1.5"},
      // Without a precision a double shows 16 significant digits, a float 7.
      {"double V;", Hex("555555555555D53F"), "0.3333333333333333"},
      {"float V;", Hex("ABAAAA3E"), "0.3333333"},
      {"double (3) V;", Hex("555555555555D53F"), "0.333"},
      {"time32 (UTC) V;", Hex("00F15365"), "22:13:20 14/11/2023 (UTC)"},
      {"time32 (UTC, MMDDYYYY) V;", Hex("00F15365"), "22:13:20 11/14/2023 (UTC)"},
      {"hex V[4];", Hex("0A0B0C0D"), "0A0B0C0D"},
      {"char V[5];", "Hello", "'Hello'"},
  };
  for (const FieldCase &c : cases) EXPECT_EQ(Shown(c), c.Expected) << c.Field;
}

// A COBOL record in EBCDIC:
//   05 ORDER-ID    PIC X(6).
//   05 AMOUNT      PIC S9(7)V99 COMP-3.
//   05 QUANTITY    PIC S9(5).
//   05 DISCOUNT    PIC S9(3)V9 SIGN LEADING.
//   05 ITEMS       PIC 9(4) COMP.
//   05 ORDER-DATE  PIC X(8).
TEST_F(UserFields, CobolRecordInEbcdic) {
  ASSERT_TRUE(Load(
      "struct OrderRecord ; Order record\n"
      "{\n"
      "  char OrderId[6] ; Order Id\n"
      "  packed (7.2) Amount ; Amount\n"
      "  opunch (5) Quantity ; Quantity\n"
      "  opunch (3.1, signleft) Discount ;\n"
      "  ushort Items ;\n"
      "  char (YYYYMMDD) Date[8] ; Order date\n"
      "}\n"))
      << Errors();
  std::string bytes = Hex("D6D9C4F0F0F1") + Hex("012345678C") + Ebcdic("0004B") + Ebcdic("J005") + Hex("0003") +
                      Ebcdic("20241231");
  displaytest::WalkSettings settings;
  settings.Encoding = 785;
  settings.Ccsid = 500;
  std::vector<std::string> lines = Show("OrderRecord", bytes, settings);
  std::vector<std::string> expected = {
      "[   30 bytes] Order record",
      "Order Id     :'ORD001'",
      "Amount       :123456.78",
      "Quantity     :42",
      "Discount     :-100.5",
      "Items        :3",
      "Order date   :'20241231'               31st December 2024 ",
      "End of structure 'Order record' (30 bytes)",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
