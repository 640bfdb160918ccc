// The naming look-ups and the wildcard match, as tables of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/const_naming.h"
#include "common/wildcard.h"

namespace {

// The bytes carry no terminating NUL, so an empty text gives an empty field.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

struct FlagCase {
  const char *Label;
  ConstTable Table;
  std::uint32_t Value;
  int Width;
  std::vector<std::string> Lines;
};

// Rows are tried in order, so Both has to stand before One and Two. The zero row covers no bits
// and never gives a line: 0x07 shows Both and the leftover 04 only.
constexpr ConstRow kSmallFlags[] = {
    {0x03, "T_BOTH", "Both"},
    {0x01, "T_ONE", "One"},
    {0x02, "T_TWO", "Two"},
    {0x00, "T_NONE", "None"},
};

// Each matching row takes its bits out of the value. 0x17000101 loses 07000000, then 00000001,
// then 00000100, and the remaining 10000000 is reported as unrecognised.
TEST(DecodeFlags, LinesForEachCoveredGroupThenTheRest) {
  const FlagCase cases[] = {
      {"combination wins over its parts", ConstTables::MQRO, 0x07000000, 4,
       {"   07000000 Exception report with full data"}},
      {"uncovered bit ends the lines", ConstTables::MQRO, 0x17000101, 4,
       {"   07000000 Exception report with full data", "   00000001 Positive action notification",
        "   00000100 Confirm on arrival", "   10000000 ** Unrecognised **"}},
      {"zero gives no lines", ConstTables::MQRO, 0, 4, {}},
      {"one-byte flags", kSmallFlags, 0x07, 1, {"   03 Both", "   04 ** Unrecognised **"}},
      {"two-byte flags", kSmallFlags, 0x0002, 2, {"   0002 Two"}},
      {"bits above the width are not shown", kSmallFlags, 0x101, 1, {"   01 One"}},
  };
  for (const FlagCase &c : cases) {
    // Width is in bytes and sets two hex digits for each, as well as the bits looked at: 0x101 at
    // width 1 is just 01. The last argument is the indent, three blanks in each expected line.
    EXPECT_EQ(DecodeFlags(c.Table, c.Value, c.Width, 3), c.Lines) << c.Label;
  }
}

// A row with an empty description does not end the search. Feedback 0 first meets such a row and
// goes on to the one described as None.
TEST(NameValue, FirstRowWithADescription) {
  struct Case {
    const char *Label;
    ConstTable Table;
    std::int64_t Value;
    // kFieldNoUnrecognised turns a failed look-up into an empty text instead of the usual suffix.
    std::uint32_t Flags;
    const char *Expected;
  } cases[] = {
      {"feedback none passes the empty row", ConstTables::Feedback, 0, 0, " (None)"},
      {"feedback", ConstTables::Feedback, 259, 0, " (Confirm on Arrival)"},
      {"feedback missing", ConstTables::Feedback, 99999, 0, " (Unrecognised)"},
      {"CCSID missing, no suffix", ConstTables::Ccsids, 12345, kFieldNoUnrecognised, ""},
      {"CCSID", ConstTables::Ccsids, 37, kFieldNoUnrecognised, " (USA EBCDIC)"},
      {"CCSID special first", ConstTables::Ccsids, 0, kFieldNoUnrecognised, " (Queue Manager)"},
      {"CCSID of the program's texts", ConstTables::Ccsids, 850, kFieldNoUnrecognised,
       " (DOS Latin 1)"},
      {"CCSID of a code page without a name", ConstTables::Ccsids, 1200, kFieldNoUnrecognised,
       ""},
      {"priority", ConstTables::Priorities, -1, 0, " (As Definition)"},
      {"priority highest", ConstTables::Priorities, 9, 0, " (Highest)"},
      {"encoding", ConstTables::Encodings, 546, 0, " (Reversed)"},
      {"encoding S/390", ConstTables::Encodings, 785, 0, " (Normal S/390)"},
      {"alias without description", ConstTables::MQAT, 6, 0, " (Unix)"},
      {"message type", ConstTables::MQMT, 8, 0, " (Datagram)"},
      {"negative value", ConstTables::MQCC, -1, 0, " (Unknown)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(NameValue(c.Table, c.Value, c.Flags), c.Expected) << c.Label;
  }
}

TEST(NameValue, ItemsAreCutAt99Characters) {
  // The row keeps only a pointer into this string, so the string has to outlive the look-up.
  static const std::string longText(150, 'x');
  const ConstRow rows[] = {{1, "LONG", longText.c_str()}};
  // The limit applies to the description alone: 99 characters plus the blank and two brackets make
  // 102.
  EXPECT_EQ(NameValue(rows, 1, 0), " (" + std::string(99, 'x') + ")");
}

// One row for each outcome: a description that adds something, one that repeats the name, and an
// empty one. AB is also a prefix of ABCD, so a match on the prefix alone would name the wrong row.
constexpr ConstRow kStrings[] = {
    {"AB", "T_AB", "Letters A and B"},
    {"ABCD", "T_ABCD", "T_ABCD"},
    {"X", "T_X", ""},
};

// EBCDIC for the few characters the cases use.
bool TestEbcdic(std::int32_t, std::uint8_t byte, std::uint8_t &out) {
  // Returning false means the byte has no conversion; out is then left untouched and the caller
  // compares the original byte.
  switch (byte) {
    case 0xC1: out = 'A'; return true;
    case 0xC2: out = 'B'; return true;
    case 0x40: out = ' '; return true;
    default: return false;
  }
}

// After the row's text only blanks may follow, up to the end of the field. "AB A" therefore fails
// at its last byte, and "A" fails because it is shorter than the row's text.
TEST(StringRowMatches, PrefixThenBlanks) {
  struct Case {
    const char *Field;
    bool Matches;
  } cases[] = {
      {"AB", true}, {"AB  ", true}, {"ABC", false}, {"A", false}, {"AB A", false}, {"", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(StringRowMatches(819, Bytes(c.Field), kStrings[0]), c.Matches) << c.Field;
  }
}

TEST(StringRowMatches, FieldBytesAreConvertedTo850) {
  // The real converters: EBCDIC letters and blanks.
  const std::uint8_t ebcdic[] = {0xC1, 0xC2, 0x40, 0x40};
  EXPECT_TRUE(StringRowMatches(500, ebcdic, kStrings[0]));
  // The same bytes read as CCSID 819 are not the letters A and B, so the match depends on the
  // field's CCSID and not on the bytes alone.
  EXPECT_FALSE(StringRowMatches(819, ebcdic, kStrings[0]));
  EXPECT_EQ(NameFormat(500, std::vector<std::uint8_t>{0xD4, 0xD8, 0xE2, 0xE3, 0xD9, 0x40, 0x40,
                                                      0x40}),
            " (String)");
  // A byte the converter refuses is compared as it stands.
  const std::uint8_t mixed[] = {0xC1, 'B', ' '};
  // 0xC1 converts to 'A', while 'B' and the ASCII blank are refused and stand as they are, which
  // together still reads as "AB ".
  EXPECT_TRUE(StringRowMatches(500, mixed, kStrings[0], TestEbcdic));
  // CCSID 850 itself is never converted.
  EXPECT_FALSE(StringRowMatches(850, ebcdic, kStrings[0], TestEbcdic));
  EXPECT_TRUE(StringRowMatches(850, Bytes("AB "), kStrings[0], TestEbcdic));
}

// The description is added in brackets only if it is not empty and differs from the name, so ABCD
// and X show the name alone.
TEST(NameStringValue, NameAndDescriptionWhenItSaysMore) {
  EXPECT_EQ(NameStringValue(819, kStrings, Bytes("AB      "), 0), " T_AB (Letters A and B)");
  EXPECT_EQ(NameStringValue(819, kStrings, Bytes("ABCD"), 0), " T_ABCD");
  EXPECT_EQ(NameStringValue(819, kStrings, Bytes("X"), 0), " T_X");
  EXPECT_EQ(NameStringValue(819, kStrings, Bytes("Q"), 0), " (Unrecognised)");
  EXPECT_EQ(NameStringValue(819, kStrings, Bytes("Q"), kFieldNoUnrecognised), "");
}

// Leading zeros, trailing zeros and a bare point are dropped on both sides, so "001.500000" meets
// the row "1.50" as 1.5. The sign still counts. A number with an exponent must match as written:
// "1.5E2" is found, "1.50E2" is not.
TEST(NameFloatValue, NumbersCompareAfterNormalising) {
  const ConstRow rows[] = {
      {"1.50", "F_ONE_HALF", "One and a half"},
      {"-2", "F_MINUS_TWO", "Minus two"},
      {"1.5E2", "F_EXP", "With exponent"},
  };
  struct Case {
    const char *Shown;
    const char *Expected;
  } cases[] = {
      {"1.5", " F_ONE_HALF (One and a half)"},
      {"001.500000", " F_ONE_HALF (One and a half)"},
      {"-1.5", " (Unrecognised)"},
      {"-2.", " F_MINUS_TWO (Minus two)"},
      {"-2.000", " F_MINUS_TWO (Minus two)"},
      {"2", " (Unrecognised)"},
      {"1.5E2", " F_EXP (With exponent)"},
      {"1.50E2", " (Unrecognised)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(NameFloatValue(rows, c.Shown, 0), c.Expected) << c.Shown;
  }
}

const char *FindTestUserFormat(std::int32_t, std::span<const std::uint8_t> format) {
  // The span has no terminator, so its size is passed along, and all eight bytes including the
  // padding must be equal. A null result means the format is unknown here.
  return std::string_view(reinterpret_cast<const char *>(format.data()), format.size()) ==
                 "MYFMT   "
             ? "My format"
             : nullptr;
}

TEST(NameFormat, BuiltInThenUserFormatsThenUnrecognised) {
  struct Case {
    const char *Format;
    const char *Expected;
  } cases[] = {
      {"MQHRF   ", " (RF Header)"},    {"MQHRF2  ", " (RF Header 2)"},
      {"MQSTR   ", " (String)"},       {"        ", " (None)"},
      {"MYFMT   ", " (My format)"},    {"MQSTRX  ", " (Unrecognised)"},
      {"mqstr   ", " (Unrecognised)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(NameFormat(819, Bytes(c.Format), FindTestUserFormat), c.Expected) << c.Format;
  }
  // Without a user look-up the same format falls through to unrecognised.
  EXPECT_EQ(NameFormat(819, Bytes("MYFMT   ")), " (Unrecognised)");
}

// A parameter's number selects the table its value is named from. Parameter 1013 takes channel
// error identifiers as well as reason codes, and drops high bits first: 0x7F009002 is named as
// 0x9002, and 0x7F000000 + 2033 as 2033.
TEST(ParameterValues, NamedThroughTheParameterMap) {
  struct Case {
    const char *Label;
    std::int32_t ParameterId;
    std::int64_t Value;
    const char *Expected;
  } cases[] = {
      {"queue type", 20, 1, " MQQT_LOCAL"},
      {"value without row", 20, 999, ""},
      {"parameter without table", 2016, 1, ""},
      {"event switch range", 50, 1, " MQEVR_ENABLED"},
      {"channel error identifier", 1013, 0x9001, " Normal Channel End"},
      {"channel error identifier, high bits masked", 1013, 0x7F009002, " Channel Start"},
      {"error identifier as reason code", 1013, 2085, " MQRC_UNKNOWN_OBJECT_NAME"},
      {"API operation", 1356, 6, " MQOPEN"},
      {"reason code", 1254, 2033, " MQRC_NO_MSG_AVAILABLE"},
      {"conversion reason code", 1072, 2119, " MQRC_NOT_CONVERTED"},
      {"reason parameters name MQRC_ only, not PCF codes", 1254, 3008, ""},
      {"nor feedback codes", 1072, 259, ""},
      {"error identifier names MQRC_ only", 1013, 3008, ""},
      {"error identifier, reason masked to 24 bits", 1013, 0x7F000000 + 2033,
       " MQRC_NO_MSG_AVAILABLE"},
      {"sub-prefix table", 98, -3, " MQCLWL_USEQ_AS_Q_MGR"},
      {"LDAP authorisation method 0", 263, 0, " MQLDAP_AUTHORMD_OS"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(NameParameterValue(c.ParameterId, c.Value), c.Expected) << c.Label;
  }
  // This look-up reports a missing row as null, where NameParameterValue gives an empty text, and
  // it returns the name without the leading blank.
  EXPECT_EQ(ParameterValueTable(20, 999), nullptr);
  EXPECT_STREQ(ParameterValueTable(1511, 7), "MQCHT_SVRCONN");
}

TEST(FindConstTable, ByPrefixOrName) {
  // Addresses are compared, so the look-up has to return the table itself and not a copy with
  // equal rows.
  EXPECT_EQ(FindConstTable("MQRO_"), &ConstTables::MQRO);
  EXPECT_EQ(FindConstTable("Encodings"), &ConstTables::Encodings);
  EXPECT_EQ(FindConstTable("MQNOSUCH_"), nullptr);
}

// A star takes any run of bytes, even none, and a question mark exactly one. "XABCABD" against
// "*AB?" needs a second try: the first AB is followed by C with text left over, so the star must
// stretch to the later AB before D. The long row of a's ends in a mismatch that a matcher trying
// every split among the stars would reach only after a huge number of attempts.
TEST(WildcardMatch, Cases) {
  struct Case {
    const char *Text;
    const char *Pattern;
    bool Matches;
  } cases[] = {
      {"", "*", true},         {"", "", true},           {"", "?", false},
      {"AB", "A?", true},      {"ABC", "A?", false},     {"A", "A?", false},
      {"AB", "A*B", true},     {"AXYZB", "A*B", true},   {"ABC", "A*B", false},
      {"ab", "AB", false},     {"MQSTR", "MQ*", true},   {"MQHRF2", "MQHRF", false},
      {"A", "A**", true},      {"ABAB", "*AB", true},    {"AAB", "*A?", true},
      {"XABCABD", "*AB?", true}, {"Q1", "*", true},      {"Q1", "Q1*", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(WildcardMatch(c.Text, c.Pattern), c.Matches) << c.Text << " ~ " << c.Pattern;
  }
  // Counted, not terminated: an embedded NUL is an ordinary byte.
  EXPECT_TRUE(WildcardMatch(std::string_view("A\0B", 3), std::string_view("A?B", 3)));
  // If the text ended at its NUL, it would be just "A" and match here.
  EXPECT_FALSE(WildcardMatch(std::string_view("A\0B", 3), "A"));
}

}  // namespace
