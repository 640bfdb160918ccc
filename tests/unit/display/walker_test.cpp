// The walker's structural rules: conditions, layout, the byte-order and
// length checks, incomplete fields, the depth limit and unknown kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "display/tables/catalogue.h"
#include "mq/mqi.h"
#include "display_fixture.h"

namespace {

using displaytest::Le32;
using displaytest::Walk;

TEST(Layout, OffsetsAlignmentArraysAndIdempotence) {
  FieldDef a{.Label = "A", .Kind = kChars, .Length = 6};
  FieldDef align{.Label = "!Align", .Kind = kAlign, .Length = 4};
  FieldDef b{.Label = "B", .Kind = kInt32, .Length = 4};
  FieldDef marker{.Label = "!Three", .Kind = kArrayFixed, .Length = 3};
  FieldDef c{.Label = "Longer label here", .Kind = kInt16, .Length = 2};
  // The align and marker rows add no bytes themselves. A ends at 6, B is moved to 8 and ends at
  // 12, and the marker repeats the row after it: 3 * 2 bytes bring the size to 18.
  FieldRow rows[] = {{0, &a}, {0, &align}, {0, &b}, {0, &marker}, {0, &c}, {}};
  StructDef def{.Title = "T", .Rows = rows};
  LayoutStruct(def, false);
  EXPECT_EQ(rows[2].Offset, 8);   // 6 rounded up to 4
  EXPECT_EQ(rows[4].Offset, 12);
  EXPECT_EQ(def.Size, 18);        // three 2-byte elements
  // Tests lay out shared structures again and again, so a second pass must recompute the offsets
  // instead of adding to them.
  LayoutStruct(def, false);
  EXPECT_EQ(def.Size, 18);
  // The longest label has 17 characters, and the column also holds the colon.
  EXPECT_EQ(LabelWidth(def), 18);
}

TEST(Layout, CatalogueMatchesPublishedLengths) {
  LayoutCatalogue();
  for (int i = 0; i < kCatalogueCount; ++i) {
    const CatalogueEntry &e = kCatalogue[i];
    // A published size of 0 marks an entry without a length to compare.
    if (e.PublishedSize != 0) {
      EXPECT_EQ(e.Struct->Size, e.PublishedSize) << e.Struct->Title;
    }
    for (const FieldRow *row = e.Struct->Rows; row != nullptr && row->Field != nullptr; ++row) {
      // 13 characters plus the colon fill the usual 14-column label; a longer label would widen
      // the column for its structure.
      EXPECT_LE(std::string(row->Field->Label).size(), 13u) << e.Struct->Title;
      // A field that names a value table must have had it resolved to a Values pointer by the
      // layout.
      if (row->Field->Table != TableId::None) {
        EXPECT_NE(row->Field->Values, nullptr) << row->Field->Label;
      }
    }
  }
}

// The walker advances as the layout counts: an MQSD built by the MQI's own
// record shows each member from its published offset, the MQCHARVs after
// their alignment padding included.
TEST(Layout, WalkerReadsMqiMembersAtTheirOffsets) {
  MQSD sd = MQSD_DEFAULT;
  sd.Version = 1;
  sd.SubExpiry = 77;
  sd.SubLevel = 9;
  sd.ObjectString.VSLength = 5;
  sd.ResObjectString.VSCCSID = 1208;
  // The record is copied in host byte order, while the walk's default Encoding 546 means reversed
  // integers, so the expected values hold on a little-endian host.
  std::string bytes(reinterpret_cast<const char *>(&sd), sizeof sd);
  auto lines = Walk(SubDescriptorStruct(), bytes);
  auto line = [&](const std::string &start) {
    for (const std::string &l : lines) {
      // This is a prefix test, and the first hit wins. Nested MQCHARV labels repeat, so the lookup
      // finds only the Object String's VSCCSID; the 1208 set in ResObjectString is searched for as
      // a whole line at the end.
      if (l.rfind(start, 0) == 0) return l;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(line("Sub Expiry"), "Sub Expiry   :77");
  EXPECT_EQ(line("Sub Level"), "Sub Level    :9");
  EXPECT_EQ(line("   VSLength"), "   VSLength  :5");  // the Object String's
  EXPECT_EQ(line("   VSCCSID"), "   VSCCSID   :-3");  // MQCCSI_APPL, the default
  EXPECT_EQ(lines.back(), "End of structure 'Subscription Descriptor (MQSD)' (344 bytes)");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   VSCCSID   :1208"), lines.end());
}

// A structure with a version-2 field, an identifying Type and a flag test.
FieldDef gType{.Label = "Type", .Kind = kInt32, .Length = 4};
FieldDef gVersion{.Label = "Version", .Kind = kInt32, .Length = 4};
FieldDef gLater{.Label = "Later", .Kind = kInt32, .Length = 4};
FieldDef gTail{.Label = "Tail", .Kind = kInt32, .Length = 4};
// A condition names the tested field by address and gives an inclusive range: 7 to 7 accepts only
// 7, and 2 to INT_MAX accepts version 2 and later. An empty entry ends the list.
const Condition kIsType7[] = {{&gType, 7, 7}, {}};
const Condition kVersion2[] = {{&gVersion, 2, INT_MAX}, {}};
// The fourth member combines the detail level 3 with the row's role. Four 4-byte fields put
// Version at offset 4 and make the structure 16 bytes long.
FieldRow gRows[] = {
    {0, &gType, kIsType7, 3 | kRowIdentifying},
    {0, &gVersion, nullptr, 3 | kRowVersion},
    {0, &gLater, kVersion2, 3},
    {0, &gTail, nullptr, 3},
    {},
};
StructDef gDef{.Title = "Test Structure", .Rows = gRows};

TEST(Walk, ConditionsSkipAbandonAndOutside) {
  LayoutStruct(gDef, false);
  auto v1 = Walk(gDef, Le32(7) + Le32(1) + Le32(5) + Le32(6));
  ASSERT_GE(v1.size(), 4u);
  EXPECT_EQ(v1[0], "[   16 bytes] Test Structure");
  // Index 3 follows the heading, Type and Version, so finding Tail there proves that no line was
  // written for Later.
  EXPECT_EQ(v1[3].substr(0, 4), "Tail");  // "Later" skipped for version 1, the next row still walked
  auto v2 = Walk(gDef, Le32(7) + Le32(2) + Le32(5) + Le32(6));
  EXPECT_EQ(v2[3].substr(0, 5), "Later");
  // The identifying row does not match: nothing shown, the bytes remain.
  auto other = Walk(gDef, Le32(8) + Le32(2));
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0], "<8 Remaining Bytes>");
  EXPECT_EQ(other[1].substr(0, 17), "08000000 02000000");
  // The tested Version lies beyond the data: the structure ends at "Later".
  DisplayContext context;
  MessageContext message;
  std::string bytes = Le32(7);
  context.BufferStart = reinterpret_cast<const unsigned char *>(bytes.data());
  context.BufferEnd = context.BufferStart + bytes.size();
  context.Message = &message;
  WalkFrame frame;
  frame.Struct = &gDef;
  frame.Start = context.BufferStart;
  // The conditions are evaluated directly on a frame holding only the 4 bytes of Type. Version
  // would start at offset 4, exactly where the data ends, so the result is "outside" rather than a
  // mismatch. Type is complete and matches, and a row without conditions always matches. The
  // offsets come from the layout call at the top of the test.
  EXPECT_EQ(EvaluateConditions(context, &frame, kVersion2), kConditionOutside);
  EXPECT_EQ(EvaluateConditions(context, &frame, kIsType7), kConditionMatch);
  EXPECT_EQ(EvaluateConditions(context, &frame, nullptr), kConditionMatch);
}

TEST(Walk, ByteOrderFlipsOnLargeVersion) {
  LayoutStruct(gDef, false);
  // Big-endian bytes read as little-endian: Version 0x02000000 flips the order.
  std::string be = std::string("\0\0\0\x07", 4) + std::string("\0\0\0\x02", 4) + std::string("\0\0\0\x05", 4) +
                   std::string("\0\0\0\x06", 4);
  auto lines = Walk(gDef, be);
  ASSERT_EQ(lines.size(), 2u);
  // Type is tested before the Version row is reached, so it is still read in the original order
  // and the flip comes too late for it.
  EXPECT_EQ(lines[0], "<16 Remaining Bytes>") << "Type 0x07000000 is not 7: abandoned";
  // With Version first, the flip can take effect: 00 00 00 02 read as little-endian is 33554432,
  // and after the flip it is shown as 2. Later then passes its version condition and is read in
  // the new order too. Offsets are kept in the rows, so gVersion can stand at 0 here and at 4 in
  // gRows.
  FieldRow rows[] = {{0, &gVersion, nullptr, 3 | kRowVersion}, {0, &gLater, kVersion2, 3}, {}};
  StructDef def{.Title = "Flip", .Rows = rows};
  LayoutStruct(def, false);
  auto flipped = Walk(def, std::string("\0\0\0\x02", 4) + std::string("\0\0\0\x05", 4));
  ASSERT_EQ(flipped.size(), 4u);
  EXPECT_EQ(flipped[1], "Version      :2");
  EXPECT_EQ(flipped[2], "Later        :5");
}

TEST(Walk, IncompleteFieldStopsTheDisplay) {
  LayoutStruct(gDef, false);
  int status = -1;
  // Type is complete, but only three of Version's four bytes are there. The partial value is
  // replaced by the marker text, and no end-of-structure line follows.
  auto lines = Walk(gDef, Le32(7) + std::string("abc"), {}, &status);
  EXPECT_EQ(status, kWalkStop);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Version      :** Field Incomplete **");
}

TEST(Walk, LengthLargerThanDataIsReported) {
  FieldDef length{.Label = "Length", .Kind = kInt32, .Length = 4};
  // Length -1 makes the field take whatever the structure has left.
  FieldDef rest{.Label = "Rest", .Kind = kHexBytes, .Length = -1};
  FieldRow rows[] = {{0, &length, nullptr, 3 | kRowStrucLength}, {0, &rest, nullptr, 3}, {}};
  StructDef def{.Title = "Sized", .Rows = rows};
  LayoutStruct(def, false);
  // The length claims 100 bytes, but only 8 exist. The warning comes before the Length line it
  // refers to, and the walk goes on with the size cut to 8, as the end line shows.
  auto lines = Walk(def, Le32(100) + "abcd");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Following length is larger than the available data");
  EXPECT_EQ(lines[3], "Rest         :61626364");
  EXPECT_EQ(lines.back(), "End of structure 'Sized' (8 bytes)");
}

TEST(Walk, LengthExcludingItselfDeclaresValuePlusFour) {
  // The RFH2 name/value section length: declares value + 4 and is not
  // checked as a structure length.
  FieldDef length{.Label = "Length", .Kind = kInt32, .Length = 4};
  FieldDef rest{.Label = "Rest", .Kind = kHexBytes, .Length = -1};
  FieldRow rows[] = {{0, &length, nullptr, 3 | kRowLengthPlus4}, {0, &rest, nullptr, 3}, {}};
  StructDef def{.Title = "Section", .Rows = rows};
  LayoutStruct(def, false);
  // The value 2 declares 2 + 4 = 6 bytes, counted from the length field itself. Rest therefore
  // gets only "ab", and "cdef" is left over as 4 remaining bytes outside the section.
  auto lines = Walk(def, Le32(2) + "abcdef");
  ASSERT_EQ(lines.size(), 6u);  // with the hex block of the remaining bytes
  EXPECT_EQ(lines[2], "Rest         :6162");
  EXPECT_EQ(lines[3], "<4 Remaining Bytes>");
  EXPECT_EQ(lines[5], "End of structure 'Section' (6 bytes)");
  // 100 declares 104 bytes against the 6 present, yet this kind of length must not trigger the
  // warning.
  auto longer = Walk(def, Le32(100) + "ab");
  for (const std::string &line : longer) EXPECT_NE(line, "Following length is larger than the available data");
}

TEST(Walk, HexColumnAlsoForRecordOffsets) {
  FieldDef count{.Label = "Count", .Kind = kInt32, .Length = 4};
  FieldDef value{.Label = "Value", .Kind = kInt32, .Length = 4};
  FieldRow recordRows[] = {{0, &value, nullptr, 1}, {}};
  StructDef record{.Title = "Record", .Rows = recordRows};
  FieldDef offset{.Label = "Off", .Kind = kRecordOffset, .Length = 4, .Struct = &record};
  // The companion has no bytes of its own; it ties the Count field to the record offset in the row
  // before it.
  FieldDef companion{.Label = "", .Kind = kCountCompanion, .Length = 0, .CountField = &count};
  FieldRow rows[] = {{0, &count, nullptr, 3}, {0, &offset, nullptr, 3}, {0, &companion, nullptr, 3}, {}};
  StructDef def{.Title = "!Records", .Rows = rows};
  LayoutStruct(def, false);
  // The offset counts from the start of the structure: Count takes bytes 0 to 3, Off takes 4 to 7,
  // and the single record begins at 8. The hex column shows the bytes as stored, so 8 appears as
  // 08000000.
  auto lines = Walk(def, Le32(1) + Le32(8) + Le32(5), {.FlagsA = kAFieldHex});
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Count        :01000000        :1");
  EXPECT_EQ(lines[1], "Off          :08000000        :8");
  EXPECT_EQ(lines[2], "[    4 bytes] Record - (Off)");
}

TEST(Walk, TextAboveTheLevelShowsNothingEvenWhenItLooksLikeXml) {
  FieldDef text{.Label = "Text", .Kind = kText, .Length = 4};
  FieldDef tail{.Label = "Tail", .Kind = kInt32, .Length = 4};
  FieldRow rows[] = {{0, &text, nullptr, 3}, {0, &tail, nullptr, 1}, {}};
  StructDef def{.Title = "!Texts", .Rows = rows};
  LayoutStruct(def, false);
  // The hidden text must still consume its four bytes: Tail shows 9 only if reading resumes after
  // "<a/>". XML detection must not bypass the level check.
  auto lines = Walk(def, std::string("<a/>") + Le32(9), {.Level = 1, .FlagsA = kAXmlDetect});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Tail         :9");
  EXPECT_EQ(Walk(def, std::string("<a/>") + Le32(9), {.Level = 3, .FlagsA = kAXmlDetect})[0], "<a/>");
}

TEST(Walk, UnknownKindIsAnInternalError) {
  FieldDef odd{.Label = "Odd", .Kind = 12, .Length = 4};
  FieldRow rows[] = {{0, &odd, nullptr, 1}, {}};
  StructDef def{.Title = "!Odd", .Rows = rows};
  LayoutStruct(def, false);
  int status = 0;
  auto lines = Walk(def, Le32(1), {}, &status);
  EXPECT_EQ(status, kWalkStop);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "** INTERNAL ERROR ** Unknown field type 12 (0xC)");
}

TEST(Walk, DeepNestingStopsWithAnErrorLine) {
  // A structure that contains itself: each level consumes nothing before
  // descending, so only the depth limit ends it.
  static FieldDef self{.Label = "!Self", .Kind = kNested, .Length = 0};
  static FieldRow rows[] = {{0, &self, nullptr, 0}, {}};
  static StructDef def{.Title = "!Deep", .Rows = rows};
  // The link is set here because def does not exist yet when self is initialised.
  self.Struct = &def;
  int status = 0;
  auto lines = Walk(def, Le32(1), {}, &status);
  EXPECT_EQ(status, kWalkStop);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "** Structures nested deeper than 64 levels; display stopped **");
}

TEST(Walk, ArraysByFieldWithIndexLabels) {
  FieldDef count{.Label = "Count", .Kind = kInt32, .Length = 4};
  // The marker takes its element count from Count, which must come earlier in the rows, and
  // applies to the row after it.
  FieldDef marker{.Label = "!Values", .Kind = kArrayByField, .Length = 0, .CountField = &count};
  FieldDef value{.Label = "Value", .Kind = kInt32, .Length = 4};
  FieldRow rows[] = {{0, &count, nullptr, 3}, {0, &marker, nullptr, 3}, {0, &value, nullptr, 3}, {}};
  StructDef def{.Title = "!Array", .Rows = rows};
  LayoutStruct(def, false);
  // The marker writes the heading with the index range, and each element then shows its one-based
  // index in place of the label.
  auto lines = Walk(def, Le32(2) + Le32(10) + Le32(20));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Value array [1..2]");
  EXPECT_EQ(lines[2], "         [1] :10");
  EXPECT_EQ(lines[3], "         [2] :20");
  // A huge count ends with the data.
  auto many = Walk(def, Le32(0x7FFFFFFF) + Le32(10));
  EXPECT_EQ(many.size(), 3u);
}

}  // namespace
