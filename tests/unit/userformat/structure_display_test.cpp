// User structures displayed whole: arrays, nested structures, enumerations,
// description lines, alignment and the field options, each as definition
// text, message bytes and the lines the walker writes.
#include <gtest/gtest.h>

#include "user_format_fixture.h"

namespace {

using uftest::Hex;

// One definition file, the message bytes and the complete output expected for them. Bytes is a
// std::string because the data contains zero bytes, at which a plain C string would end. Rows that
// leave out Level are shown at 3, where members marked low, medium or high all appear.
struct StructCase {
  const char *Name;
  const char *Definitions;  // loaded as one file; the structure shown is named S
  std::string Bytes;
  std::vector<std::string> Expected;
  int Level = 3;
};

// Turns a row into the list of lines it displays, so that a whole structure is checked in one
// comparison.
class StructureDisplay : public uftest::UserFormatTest {
 protected:
  std::vector<std::string> Lines(const StructCase &c) {
    bool loaded = Load(c.Definitions);
    // A definition that does not load comes back as a single line with the parser's message. The
    // comparison then fails showing the reason, instead of an empty list.
    std::vector<std::string> lines = {"parse failed: " + Errors()};
    if (loaded) {
      displaytest::WalkSettings settings;
      settings.Level = c.Level;
      lines = Show("S", c.Bytes, settings);
    }
    // Every row defines its own S, so the definitions must go before the next row loads. By then
    // the lines are copies in strings and no longer need them.
    ResetUserFormats();
    return lines;
  }
};

// The byte counts follow from the layout. In the [*] row, N takes 4 of 14 bytes, the 10 left hold
// two ints, and 2 bytes remain, so the end line says 12. With align4, A fills offset 0 and the
// three FF bytes are skipped to reach B at offset 4. With pad4, the two-byte P advances by 4, past
// its FFFF. In the enumeration row both W and X hold 7, which has no entry; limval on W is what
// drops the "(Unrecognised)". At level 1 the medium and high members vanish, but D is still read
// from offset 12.
const StructCase kCases[] = {
    {"fixed arrays, and strings in an array",
     "struct S\n{\n  short V[3];\n  char C[4][2];\n}\n",
     Hex("010002000300") + "ABCDEFGH",
     {"[   14 bytes] S", "V array [1..3]", "         [1] :1", "         [2] :2", "         [3] :3",
      "C array [1..2]", "         [1] :'ABCD'", "         [2] :'EFGH'", "End of structure 'S' (14 bytes)"}},
    {"characters and bytes counted by a field",
     "struct S\n{\n  int N;\n  char C[N];\n  hex H[N];\n}\n",
     Hex("03000000") + "abc" + Hex("0A0B0C"),
     {"[   10 bytes] S", "N            :3", "C            :'abc'", "H            :0A0B0C",
      "End of structure 'S' (10 bytes)"}},
    // As many whole elements as the data holds; the part of one is left over.
    {"an array of as many as the data holds",
     "struct S\n{\n  int N;\n  int V[*];\n}\n",
     Hex("0100000002000000030000000400"),
     {"[   14 bytes] S", "N            :1", "V array [1..2]", "         [1] :2", "         [2] :3",
      "<2 Remaining Bytes>", "0400                                                                            | ..",
      "End of structure 'S' (12 bytes)"}},
    {"an array counted by a field, then a field after it",
     "struct S\n{\n  short N;\n  int V[N];\n  char T[2];\n}\n",
     Hex("0200") + Hex("0500000006000000") + "ok",
     {"[   12 bytes] S", "N            :2", "V array [1..2]", "         [1] :5", "         [2] :6",
      "T            :'ok'", "End of structure 'S' (12 bytes)"}},
    {"nested structures, named and unnamed, in an array of as many as fit",
     "struct I ; Item\n{\n  int Q;\n}\nstruct S\n{\n  struct I Items[2];\n  struct I;\n  struct I More[*];\n}\n",
     Hex("01000000020000000300000004000000"),
     {"[   16 bytes] S", "Items array [1..2]", "[   16 bytes] Item - (Items)", "Q            :1",
      "End of structure 'Item' (4 bytes)", "[   12 bytes] Item - (Items)", "Q            :2",
      "End of structure 'Item' (4 bytes)", "[    8 bytes] Item - (I)", "Q            :3",
      "End of structure 'Item' (4 bytes)", "More array [1..1]", "[    4 bytes] Item - (More)", "Q            :4",
      "End of structure 'Item' (4 bytes)", "End of structure 'S' (16 bytes)"}},
    {"integer and character enumerations, limval",
     "enum_int K\n{\n  1, ONE ; The first\n  2, TWO ;\n}\nenum C\n{\n  AB, CAB ; Code AB\n}\n"
     "struct S\n{\n  int V (K);\n  int W (K) : limval;\n  int X (K);\n  char T[2] (C);\n  char U[2] (C);\n}\n",
     Hex("010000000700000007000000") + "ABXY",
     {"[   16 bytes] S", "V            :1 (The first)", "W            :7", "X            :7 (Unrecognised)",
      "T            :'AB' CAB (Code AB)", "U            :'XY' (Unrecognised)", "End of structure 'S' (16 bytes)"}},
    {"a description line, alignment and characters to the end",
     "struct S\n{\n  uint8 A;\n  desc ; A line of text\n  align4;\n  int B;\n  charbp R;\n}\n",
     Hex("01FFFFFF02000000") + "rest",
     {"[   12 bytes] S", "A            :1", "A line of text", "B            :2", "R            :'rest'",
      "End of structure 'S' (12 bytes)"}},
    // The structure length ends the structure; pad4 rounds the advance.
    {"struclen, enc, ccsid and pad4",
     "struct S\n{\n  int L : struclen;\n  int E : enc;\n  int C : ccsid, pad4;\n  short P : pad4;\n"
     "  int H : high;\n}\n",
     Hex("14000000") + Hex("11010000") + Hex("F4010000") + Hex("0100FFFF") + Hex("05000000"),
     {"[   20 bytes] S", "L            :20", "E            :273", "C            :500", "P            :1",
      "H            :5", "End of structure 'S' (20 bytes)"}},
    // Members above the display level are still read and advanced over.
    {"detail levels",
     "struct S\n{\n  int A : low;\n  int B : medium;\n  int C : high;\n  int D;\n}\n",
     Hex("01000000020000000300000004000000"),
     {"[   16 bytes] S", "A            :1", "D            :4"},
     1},
};

TEST_F(StructureDisplay, ShowsEveryKindOfMember) {
  // Whole lists are compared, so an extra, missing or reordered line fails the row, and its name
  // identifies it in the output.
  for (const StructCase &c : kCases) EXPECT_EQ(Lines(c), c.Expected) << c.Name;
}

}  // namespace
