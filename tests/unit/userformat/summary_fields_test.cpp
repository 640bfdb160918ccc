// The user fields of the summary line: the members marked summary of the
// structure the rules select (or -dF names), every value form, both byte
// orders, EBCDIC through an override, nested structures and the fall-back
// to the Format when the user fields give nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "display/summary.h"
#include "userformat/summary_fields.h"
#include "user_format_fixture.h"

namespace {

using uftest::Hex;

class SummaryFields : public uftest::UserFormatTest {
 protected:
  void SetUp() override {
    UserFormatTest::SetUp();
    SetSummaryUserFields(SummaryUserFields);
  }
  void TearDown() override {
    SetSummaryUserFields(nullptr);
    UserFormatTest::TearDown();
  }

  // The summary line after its number and size, for a message of `format`
  // read from queue APP.Q.
  std::string Describe(const std::string &bytes, const char *format = "ORDER", int encoding = 546,
                       int ccsid = 850) {
    DisplayContext context;
    context.Width = 1000;
    std::memcpy(context.SourceName, "APP.Q", 5);
    context.SourceNameLength = 5;
    MQMD md{};
    md.Encoding = encoding;
    md.CodedCharSetId = ccsid;
    std::memset(md.Format, ' ', 8);
    std::memcpy(md.Format, format, std::strlen(format));
    int n = BuildSummaryLine(context, 1, std::span(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()),
                             md);
    std::string line;
    for (int i = 0; i < n; ++i) line.push_back(SummaryLine()[i] < 0x80 ? static_cast<char>(SummaryLine()[i]) : '?');
    return line.substr(16);
  }
};

struct ValueCase {
  const char *Field;  // one field statement, marked summary
  std::string Bytes;
  const char *Expected;
  int Encoding = 546;
};

// Each field alone in a structure S that format ORDER selects.
TEST_F(SummaryFields, EveryValueForm) {
  const ValueCase cases[] = {
      {"int V : summary;", Hex("FEFFFFFF"), " V(-2)"},
      {"int V : summary;", Hex("FFFFFFFE"), " V(-2)", 273},
      {"inth V : summary;", Hex("10000000"), " V(16)"},
      {"uint V : summary;", Hex("FEFFFFFF"), " V(4294967294)"},
      {"short V : summary;", Hex("FFFE"), " V(-2)", 273},
      {"ushort V : summary;", Hex("FEFF"), " V(65534)"},
      {"int8 V : summary;", Hex("FF"), " V(-1)"},
      {"uint8h V : summary;", Hex("FF"), " V(255)"},
      {"int64 V : summary;", Hex("FEFFFFFFFFFFFFFF"), " V(-2)"},
      {"uint64 V : summary;", Hex("FFFFFFFFFFFFFFFF"), " V(18446744073709551615)"},
      {"flags8 V : summary;", Hex("0A"), " V(0xA)"},
      {"flags16 V : summary;", Hex("0100"), " V(0x100)", 273},
      {"flags V : summary;", Hex("0000FF00"), " V(0xFF0000)"},
      {"hex V[3] : summary;", Hex("0A0B0C"), " V(0A0B0C)"},
      {"char V[8] : summary ; Name", "Hi you  ", " Name(Hi you)"},
      {"char V[4] : summary;", std::string("ab\0\0", 4), " V(ab)"},
      {"float (3) V : summary;", Hex("0000C03F"), " V(1.5)"},
      {"time32 (UTC) V : summary;", Hex("00F15365"), " V(22:13:20 14/11/2023 (UTC))"},
      {"packed (7.2) V : summary;", Hex("123456789D"), " V(-1234567.89)"},
      {"opunch (3) V : summary;", "12J", " V(-121)"},
      {"digits (3.1) V : summary;", "1250-", " V(-125.0)"},
      {"char (YYYY-MM-DD) V[10] : summary;", "2024-03-15", " V(15th March 2024)"},
      {"packed (8, YYYYMMDD) V : summary;", Hex("020240315F"), " V(15th March 2024)"},
      // Bytes that are no number of the field are shown as they are, marked.
      {"packed (5.2) V : summary;", Hex("0012A45C"), " V(0012A45C Invalid)"},
      {"opunch (3) V : summary;", "123", " V(313233 Invalid)"},
      // A value the data does not hold is left empty.
      {"int V : summary;", Hex("0100"), " V()"},
      {"charbp V : summary;", "text", " V(?)"},
  };
  for (const ValueCase &c : cases) {
    ResetUserFormats();
    std::string text = std::string("struct S\n{\n  ") + c.Field + "\n}\nformat ORDER\n{\n  struct S;\n}\n";
    ASSERT_TRUE(Load(text)) << Errors();
    EXPECT_EQ(Describe(c.Bytes, "ORDER", c.Encoding), c.Expected) << c.Field;
  }
}

TEST_F(SummaryFields, MembersInOrderWithEnumerationsAndCountedText) {
  ASSERT_TRUE(Load(
      "enum_int Kind\n{\n  1, NEW ; New order\n  2, CANCEL ;\n}\n"
      "enum Region\n{\n  EU, EUROPE ;\n}\n"
      "struct S\n{\n  int Type (Kind) : summary ; Type\n  char Reg[2] (Region) : summary;\n"
      "  int Hidden;\n  short N;\n  char Note[N] : summary;\n  int After : summary;\n}\n"
      "format ORDER\n{\n  struct S;\n}\n"))
      << Errors();
  EXPECT_EQ(Describe(Hex("01000000") + "EU" + Hex("07000000") + Hex("0500") + "hello" + Hex("09000000")),
            " Type(NEW) Reg(EUROPE) Note(hello)");
  // Values without an entry show as they are; the members after a
  // counted one have no fixed offset and are left out.
  EXPECT_EQ(Describe(Hex("03000000") + "US" + Hex("07000000") + Hex("0200") + "hi"), " Type(3) Reg(US) Note(hi)");
}

TEST_F(SummaryFields, EnumerationValuesCompareInTheirThirtyTwoBits) {
  ASSERT_TRUE(Load(
      "enum_int Big\n{\n  4294967295, ALL ;\n  1, ONE ;\n}\n"
      "struct S\n{\n  uint U (Big) : summary;\n  int64 W (Big) : summary;\n  int64 X (Big) : summary;\n}\n"
      "format ORDER\n{\n  struct S;\n}\n"))
      << Errors();
  EXPECT_EQ(Describe(Hex("FFFFFFFF") + Hex("0100000001000000") + Hex("0100000000000000")), " U(ALL) W(4294967297) X(ONE)");
}

TEST_F(SummaryFields, NestedStructuresGiveTheirMembers) {
  ASSERT_TRUE(Load(
      "struct Head\n{\n  int Id : summary;\n  int Other;\n}\n"
      "struct Empty\n{\n  int Pad;\n  char Code[4] : summary;\n}\n"
      "struct S\n{\n  struct Head H;\n  int Total : summary;\n}\n"
      "struct T\n{\n  struct Head H;\n  struct Empty E;\n}\n"
      "format ORDER\n{\n  struct S;\n}\n"
      "format TWO\n{\n  struct T;\n}\n"))
      << Errors();
  EXPECT_EQ(Describe(Hex("05000000") + Hex("06000000") + Hex("07000000")), " Id(5)  Total(7)");
  // A nested structure that starts inside the data but whose summary
  // member lies beyond it gives no text: that empties the whole user
  // description, and the Format describes the message.
  EXPECT_EQ(Describe(Hex("05000000") + Hex("06000000") + Hex("0000"), "TWO"), " FORMAT(TWO     )");
  // Members that start beyond the data are not looked at.
  EXPECT_EQ(Describe(Hex("05000000") + Hex("06000000"), "TWO"), " Id(5) ");
}

TEST_F(SummaryFields, TheOverrideOfARuleGivesTheCharacterSetAndByteOrder) {
  ASSERT_TRUE(Load(
      "struct S\n{\n  char Name[4] : summary;\n  int Count : summary;\n}\n"
      "format HOST\n{\n  override { CodedCharSetId = 500 Encoding = 785 }\n  struct S;\n}\n"))
      << Errors();
  // "ABC " in EBCDIC, then a big-endian 258; the descriptor says CCSID 850
  // and little-endian.
  EXPECT_EQ(Describe(Hex("C1C2C340") + Hex("00000102"), "HOST"), " Name(ABC) Count(258)");
}

TEST_F(SummaryFields, TheStructureOfDashDFWinsAndNoSummaryMembersFallBack) {
  ASSERT_TRUE(Load(
      "struct S\n{\n  int A : summary;\n}\n"
      "struct Plain\n{\n  int A;\n}\n"
      "format ORDER\n{\n  struct Plain;\n}\n"))
      << Errors();
  // The rules choose a structure without summary members.
  EXPECT_EQ(Describe(Hex("01000000")), " FORMAT(ORDER   )");
  SetForcedUserStructure(FindUserStructure("S"));
  EXPECT_EQ(Describe(Hex("01000000")), " A(1)");
  EXPECT_EQ(Describe("Hi", "MQSTR"), " A()");
}

TEST_F(SummaryFields, UserFormatsSwitchedOffAreNotAsked) {
  ASSERT_TRUE(Load("struct S\n{\n  int A : summary;\n}\nformat MQSTR\n{\n  struct S;\n}\n")) << Errors();
  EXPECT_EQ(Describe("Hello", "MQSTR"), " A(1819043144)");
  UserFormats().Enabled = false;
  EXPECT_EQ(Describe("Hello", "MQSTR"), " 'Hello'");
}

}  // namespace
