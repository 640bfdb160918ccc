// Definitions the parsers refuse: the exact message and the line it names,
// and what stays defined after the error.
#include <gtest/gtest.h>

#include "user_format_fixture.h"

namespace {

struct ErrorCase {
  const char *Text;     // the whole file
  int Line;             // the line the error names
  const char *Message;  // the message under the location line
};

// Gives the tables below one check per row. Every row is loaded as a file of its own, so the rows
// do not depend on their order.
class ParseErrors : public uftest::UserFormatTest {
 protected:
  // The reset has to come before the load: nearly every row defines a structure A, and with the
  // previous row's definitions still in force a later row could be refused as a duplicate instead
  // of for its own mistake. The duplicate rows therefore carry both definitions in their own text.
  void Expect(const ErrorCase &c) {
    ResetUserFormats();
    EXPECT_FALSE(Load(c.Text)) << c.Text;
    // The location line, an empty line, the message and a newline. The file name comes from the
    // fixture's Path_, so only the line number and the message vary between rows.
    std::string expected = "User Format File Parse Error At line " + std::to_string(c.Line) + " of file '" + Path_ +
                           "'\n\n" + c.Message + "\n";
    // The whole output is compared, not searched, so a second message after the first one fails
    // the row too. A change of wording in the parser, even of a single letter, needs the same
    // change in the table.
    EXPECT_EQ(Errors(), expected) << c.Text;
  }
};

TEST_F(ParseErrors, StructureAndFieldStatements) {
  const ErrorCase cases[] = {
      {"struct\n{\n}\n", 1, "Structure name missing."},
      {"struct A{\n}\n", 1, "'A{' is not a valid Structure name."},
      {"struct A\n{\n}\nstruct A\n{\n}\n", 4, "Stucture 'A' is already defined."},
      {"struct A\n(\n", 2, "'(' found where '{' expected."},
      {"struct A\n", 1, "Expected '{' missing."},
      {"struct A\n{\n  intx Count;\n}\n", 3, "'intx' is not a valid field type."},
      {"struct A\n{\n", 2, "Data type expected."},
      {"struct A\n{\n  int 9x;\n}\n", 3, "'9x' is not a valid Field name."},
      {"struct A\n{\n  int X;\n  short X;\n}\n", 4, "Field 'X' is already defined."},
      {"struct A\n{\n  struct Nowhere;\n}\n", 3, "Unknown structure 'Nowhere' specified."},
      {"struct B\n{\n int X;\n}\nstruct A\n{\n  struct B : low;\n}\n", 7, "':' is not a valid Field name."},
      {"struct A\n{\n  int X[2][3];\n}\n", 3, "Multi-dimension arrays are not supported."},
      {"struct A\n{\n  char X[2][3][4];\n}\n", 3, "'[' found where ';' was expected."},
      {"struct A\n{\n  char X[Len];\n}\n", 3, "Array field 'Len' is not defined."},
      {"struct A\n{\n  char Len[2];\n  char X[Len];\n}\n", 4, "Array field 'Len' is not numeric."},
      {"struct A\n{\n  int X (Nothing);\n}\n", 3, "Enumeration 'Nothing' is not defined."},
      {"enum E\n{\n a, A ;\n}\nstruct A\n{\n  int X (E);\n}\n", 7, "Enumeration 'E' is not of integer type."},
      {"enum_int E\n{\n 1, A ;\n}\nstruct A\n{\n  char X[2] (E);\n}\n", 7, "Enumeration 'E' is not of character type."},
      {"enum_int E\n{\n 1, A ;\n}\nstruct A\n{\n  packed X (E);\n}\n", 7, "Enumeration 'E' is not of suitable type."},
      {"enum_int E\n{\n 1, A ;\n}\nstruct A\n{\n  hex X[2] (E);\n}\n", 7, "Enumerations are not supported for this field type"},
      {"struct A\n{\n  charbp X = 5;\n}\n", 3, "Conditional values are not supported on variable length fields such as 'X'."},
      {"struct A\n{\n  int L;\n  char S[L];\n  int X = 5;\n}\n", 5,
       "A conditional value is not allowed on field 'X' because it's position is not fixed."},
      {"struct A\n{\n  int L;\n  int S[L];\n  int X = 5;\n}\n", 5,
       "A conditional value is not allowed on field 'X' because it's position is not fixed."},
      {"struct A\n{\n  char X[2] = ABC;\n}\n", 3, "Conditional string is larger than actual string field."},
      {"struct A\n{\n  hex X[1] = 0102;\n}\n", 3, "Conditional hex string is larger than actual hex field."},
      {"struct A\n{\n  hex X[2] = 0G;\n}\n", 3, "Conditional value '0G' should be in hex."},
      {"struct A\n{\n  float X = 1;\n}\n", 3, "Field type does not support conditional values."},
      {"struct A\n{\n  int X = 5x;\n}\n", 3, "'5x' is not a valid number."},
      {"struct A\n{\n  int (5) X;\n}\n", 3, "Field type does not support Field Format data."},
      {"struct A\n{\n  float (31) X;\n}\n", 3, "The precision value '31' is not a valid value."},
      {"struct A\n{\n  time32 (GMT) X;\n}\n", 3, "Unrecognised CTIME field format 'GMT'."},
      {"struct A\n{\n  packed (0) X;\n}\n", 3, "Packed field of zero length is not supported."},
      {"struct A\n{\n  opunch (0.0) X;\n}\n", 3, "Over-punched field of zero length is not supported."},
      {"struct A\n{\n  digits (98) X;\n}\n", 3, "Digits field of more than 97 digits is not supported."},
      {"struct A\n{\n  char (YYYY-MMM) X[8];\n}\n", 3, "Invalid date string format."},
      {"struct A\n{\n  packed (signleft) X;\n}\n", 3, "Invalid date string format."},
      {"struct A\n{\n  int X : ;\n}\n", 3, "Unrecognised field option ';'."},
      {"struct A\n{\n  int X :", 3, "Expected field option."},
      {"struct A\n{\n  int X : loud;\n}\n", 3, "Unrecognised field option 'loud'."},
      {"struct A\n{\n  char X[2] : struclen;\n}\n", 3, "Field option 'struclen' can only be specified on numeric fields."},
      {"struct A\n{\n  int X : low high;\n}\n", 3, "'high' found where ',' (comma) was expected."},
      {"struct A\n{\n  int X Y;\n}\n", 3, "'Y' found where ';' was expected."},
      {"struct A\n{\n  int X (\n", 3, "Enumeration name missing."},
  };
  // The checks in Expect do not abort, so one bad row leaves the others running, and the
  // definition text in the failure output tells which row it was.
  for (const ErrorCase &c : cases) Expect(c);
}

TEST_F(ParseErrors, EnumerationRuleAndFileStatements) {
  const ErrorCase cases[] = {
      {"enum_int\n{\n}\n", 1, "Enumeration name missing."},
      {"enum E\n{\n}\nenum_int E\n{\n}\n", 4, "Enumeration 'E' is already defined."},
      {"enum_int E\n{\n  1 NEW ;\n}\n", 3, "'NEW' found where ',' expected."},
      {"enum_int E\n{\n  1,", 3, "Constant name missing."},
      {"enum_int E\n{\n  1, NEW , x\n}\n", 3, "',' found where ';' expected."},
      {"enum_int E\n{\n  +1, NEW ;\n}\n", 3, "'+1' is not a valid number."},
      {"queue *APP\n{\n}\n", 1, "'*APP' is not a valid queue name."},
      {"queue APP,", 1, "List ended unexpectedly."},
      {"format TOOLONGNAME\n{\n}\n", 1, "Format values must be 8 characters or less."},
      {"queue APP\n{\n  struct Missing;\n}\n", 3, "Stucture 'Missing' is not defined."},
      {"struct S\n{\n int X;\n}\nqueue APP\n{\n  struct S\n}\n", 8, "'}' found where ';' expected."},
      {"queue APP\n{\n  override { Colour = 1 }\n}\n", 3, "Unexpected Token 'Colour' found."},
      {"queue APP\n{\n  override { Encoding 1 }\n}\n", 3, "Unexpected Token '1' found."},
      {"queue APP\n{\n  override Encoding = 1 }\n}\n", 3, "Unexpected Token 'Encoding' found."},
      {"queue APP\n{\n  override { Format = TOOLONGNAME }\n}\n", 3, "Character value can only be up to 8 characters"},
      {"queue APP\n{\n  colour red\n}\n", 3, "Unexpected Token 'colour' found."},
      {"queue APP\n{\n", 2, "Unexpected end of file."},
      {"\n; a comment\nstructure A\n", 3, "Unexpected Token 'structure' found."},
      {"include\n", 1, "Expected file name to follow include statment"},
  };
  for (const ErrorCase &c : cases) Expect(c);
}

TEST_F(ParseErrors, FormatterMistakesAreReportedAndLoadingGoesOn) {
  // An unknown formatter name is the exception to the refusals above: it is reported, yet Load
  // still returns true.
  EXPECT_TRUE(Load("struct S\n{\n int X;\n}\nformat MYFMT\n{\n  formatter yaml\n  struct S;\n}\nstruct T\n{\n int Y;\n}\n"));
  EXPECT_EQ(Errors(), "User Format File Parse Error At line 7 of file '" + Path_ +
                          "'\n\nUnrecognised formatter name 'yaml'.\n");
  // T is defined after the bad line, so finding it shows that reading went on to the end of the
  // file.
  EXPECT_NE(FindUserStructure("T"), nullptr);
}

TEST_F(ParseErrors, DefinitionsBeforeTheErrorStayInForce) {
  // The mistake is in the second of three structures, which gives one finished before the error,
  // one interrupted by it and one never reached.
  EXPECT_FALSE(Load("struct Good\n{\n  int X;\n}\nstruct Bad\n{\n  int Y;\n  intx Z;\n}\nstruct Never\n{\n int W;\n}\n"));
  Errors();
  EXPECT_NE(FindUserStructure("Good"), nullptr);
  // The interrupted structure has no rows and is not offered for display.
  EXPECT_NE(FindUserStructEntry("Bad"), nullptr);
  EXPECT_EQ(FindUserStructure("Bad"), nullptr);
  // Asked through FindUserStructEntry because that lookup also finds an interrupted structure such
  // as Bad. A null from FindUserStructure would not tell whether the parser had started on Never.
  EXPECT_EQ(FindUserStructEntry("Never"), nullptr);
}

}  // namespace
