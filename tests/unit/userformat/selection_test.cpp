// Which structure the rules pick for a message: queue and format rules with
// wildcards, $none, overrides that restart the search, conditional values,
// formatters, and the user format names.
#include <gtest/gtest.h>

#include <cstring>

#include "formatters/formatter_choice.h"
#include "display/tables/catalogue.h"
#include "run/run_options.h"
#include "user_format_fixture.h"

namespace {

using uftest::Hex;

// Runs the selection for a made-up message. Pick keeps the context in Message_ after it returns,
// because the selection leaves more behind than the structure: the tests read the chosen formatter
// and the attached override from there, and always for the latest Pick.
class Selection : public uftest::UserFormatTest {
 protected:
  // The title of the structure selected for a message, or "-".
  std::string Pick(const std::string &queue, const char *format, const std::string &data = std::string(16, '\0'),
                   int encoding = 546, int ccsid = 850) {
    // Starting from a fresh context keeps the formatter or override of an earlier Pick from
    // passing for a result of this one. Two Picks in a row expect the json formatter, for example,
    // and the second would prove nothing with a stale value.
    Message_ = MessageContext{};
    Message_.Encoding = encoding;
    Message_.Ccsid = ccsid;
    // The format is held in eight bytes, padded with blanks and without a terminator, while
    // FormatLength counts only the characters given: "MQSTR" is stored with three blanks and
    // length 5. An empty name gives eight blanks and length 0, the case $none stands for. Names
    // longer than eight would overrun the field.
    std::memset(Message_.Format, ' ', 8);
    std::memcpy(Message_.Format, format, std::strlen(format));
    Message_.FormatLength = static_cast<int>(std::strlen(format));
    StructDef *def = SelectStructure(queue, Message_, reinterpret_cast<const unsigned char *>(data.data()),
                                     static_cast<int>(data.size()));
    // These definitions give no description after the structure name, so the title is the name
    // itself. The dash stands for no structure and cannot clash with one, since a name has to
    // start with a letter.
    return def != nullptr ? def->Title : "-";
  }
  MessageContext Message_;
};

// The three structures have the same layout and no conditional values, so the message data cannot
// influence which one is picked and only the rules decide.
constexpr const char *kStructures =
    "struct Order\n{\n  int X;\n}\n"
    "struct Invoice\n{\n  int X;\n}\n"
    "struct Other\n{\n  int X;\n}\n";

TEST_F(Selection, QueueRulesMatchNamesWithWildcards) {
  ASSERT_TRUE(Load(std::string(kStructures) +
                   "queue APP.*\n{\n  struct Order;\n}\n"
                   "queue INV.?, BILLING\n{\n  struct Invoice;\n}\n"))
      << Errors();
  EXPECT_EQ(Pick("APP.ORDERS", "MQSTR"), "Order");
  EXPECT_EQ(Pick("APP.ORDERS                                      ", "MQSTR"), "Order");
  EXPECT_EQ(Pick("OTHER.QUEUE", "MQSTR"), "-");
  // '?' stands for exactly one character, so INV.1 fits INV.? while INV.12 has one too many.
  // BILLING, the second name in the same list, leads to the same structure.
  EXPECT_EQ(Pick("INV.1", "MQSTR"), "Invoice");
  EXPECT_EQ(Pick("INV.12", "MQSTR"), "-");
  EXPECT_EQ(Pick("BILLING", "MQSTR"), "Invoice");
  EXPECT_EQ(Pick("", "MQSTR"), "-");
}

TEST_F(Selection, FormatRulesMatchTheFormatAndNone) {
  ASSERT_TRUE(Load(std::string(kStructures) +
                   "format ORD*\n{\n  struct Order;\n}\n"
                   "format $none\n{\n  struct Other;\n}\n"
                   "queue APP.*\n{\n  format INV?\n  {\n    struct Invoice;\n  }\n}\n"))
      << Errors();
  EXPECT_EQ(Pick("ANY", "ORDERS"), "Order");
  EXPECT_EQ(Pick("ANY", ""), "Other");
  // The INV? rule is nested in the rule for APP.*, so it does not count for other queues. The
  // reverse holds two lines on: a queue that matches gives nothing by itself when no format rule
  // fits.
  EXPECT_EQ(Pick("ANY", "INV1"), "-");
  EXPECT_EQ(Pick("APP.Q", "INV1"), "Invoice");
  EXPECT_EQ(Pick("APP.Q", "MQSTR"), "-");
}

TEST_F(Selection, OverridesRestartTheSearchWithTheirFormat) {
  ASSERT_TRUE(Load(std::string(kStructures) +
                   "format MYFMT\n{\n  override { Format = MQSTR CodedCharSetId = 500 Encoding = 785 }\n}\n"
                   "format MQSTR\n{\n  struct Order;\n}\n"
                   "format LOOPA\n{\n  override { Format = LOOPB }\n}\n"
                   "format LOOPB\n{\n  override { Format = LOOPA }\n}\n"
                   "format PLAIN\n{\n  override { CodedCharSetId = 37 }\n  struct Invoice;\n}\n"))
      << Errors();
  // The MYFMT rule names no structure. Its override changes the format to MQSTR, the search starts
  // again, and the MQSTR rule supplies Order.
  EXPECT_EQ(Pick("Q", "MYFMT"), "Order");
  const FormatOverride *o = AttachedOverride(Message_);
  // Stops the test here when nothing is attached, as the lines below go through the pointer.
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Values.Ccsid, 500);
  // The definition never says EBCDIC; the flag is derived from CCSID 500.
  EXPECT_EQ(o->Values.Ebcdic, 1);
  EXPECT_EQ(o->Values.Encoding, 785);
  // Two overrides naming each other end after ten passes.
  EXPECT_EQ(Pick("Q", "LOOPA"), "-");
  // Without a Format the search goes on; the CCSID still applies.
  EXPECT_EQ(Pick("Q", "PLAIN"), "Invoice");
  ASSERT_NE(AttachedOverride(Message_), nullptr);
  EXPECT_EQ(AttachedOverride(Message_)->Values.Ccsid, 37);
}

TEST_F(Selection, ConditionalValuesChooseAmongCandidates) {
  // The candidates are tried in the order the queue rule lists them. Fallback has no condition and
  // fits any data, so it must stay last: placed earlier, it would win over the structures behind
  // it. Each conditional structure tests a different kind of value, and ByNested reaches its test
  // through a nested structure.
  ASSERT_TRUE(Load(
      "struct ByInt\n{\n  int Type = 7;\n  int X;\n}\n"
      "struct ByChar\n{\n  char Tag[8] = \"ABC\";\n}\n"
      "struct ByHex\n{\n  hex Magic[4] = CAFE;\n}\n"
      "struct ByPacked\n{\n  packed (5.2) Amount = 123;\n}\n"
      "struct ByNested\n{\n  char Pad[2];\n  struct ByInt;\n}\n"
      "struct Late\n{\n  char Pad[98];\n  int X = 1;\n}\n"
      "struct Fallback\n{\n  int X;\n}\n"
      "queue Q\n{\n  struct ByInt, ByChar, ByHex, ByPacked, ByNested, Late, Fallback;\n}\n"))
      << Errors();
  EXPECT_EQ(Pick("Q", "MQSTR", Hex("07000000 00000000")), "ByInt");
  // Encoding 273 is big-endian, so the test value 7 has to arrive as 00000007. The next line sends
  // the little-endian bytes with the same encoding; they read as 117440512, no condition holds,
  // and Fallback is left.
  EXPECT_EQ(Pick("Q", "MQSTR", Hex("00000007 00000000"), 273), "ByInt");
  EXPECT_EQ(Pick("Q", "MQSTR", Hex("07000000 00000000"), 273), "Fallback");
  // Tag is eight characters long but the condition has three, and only those three are compared,
  // so the x's behind them do not matter.
  EXPECT_EQ(Pick("Q", "MQSTR", "ABCxxxxx"), "ByChar");
  // The characters are compared in the message's CCSID.
  EXPECT_EQ(Pick("Q", "MQSTR", Hex("C1C2C3404040404040"), 785, 500), "ByChar");
  EXPECT_EQ(Pick("Q", "MQSTR", Hex("CAFE0000")), "ByHex");
  // The field holds 00123.99 and the condition says 123: the digits after the decimal point take
  // no part in the comparison.
  EXPECT_EQ(Pick("Q", "MQSTR", Hex("0012399C")), "ByPacked");
  // The two Pad bytes move the nested ByInt to offset 2, and its condition Type = 7 is tested
  // there, not at the start of the data.
  EXPECT_EQ(Pick("Q", "MQSTR", Hex("0000 07000000 00000000")), "ByNested");
  // Data too short for a tested member fails the test.
  EXPECT_EQ(Pick("Q", "MQSTR", Hex("07")), "Fallback");
  // X of Late lies at offset 98 and needs bytes 98 to 101. The full 102 bytes hold it; cut to 100
  // they hold only half of it, so the test fails even though the two bytes present are right.
  std::string late(98, 'x');
  late += Hex("01000000");
  EXPECT_EQ(Pick("Q", "MQSTR", late), "Late");
  EXPECT_EQ(Pick("Q", "MQSTR", late.substr(0, 100)), "Fallback");
}

TEST_F(Selection, FormattersBelongToTheLatestNode) {
  // The xml line stands after the closing brace of the XMLDATA rule, but it goes to that rule
  // because it is the latest one opened, and not to the queue, which has json already.
  ASSERT_TRUE(Load(std::string(kStructures) +
                   "queue A.*\n{\n  formatter json\n  format XMLDATA\n  {\n    struct Order;\n  }\n  formatter xml\n"
                   "  format CSVDATA\n  {\n  }\n}\n"
                   "queue E.*\n{\n  formatter EDIFACT\n}\n"))
      << Errors();
  EXPECT_EQ(Pick("A.Q", "OTHER"), "-");
  EXPECT_EQ(Message_.ChosenFormatter, kFormatterJson);
  // CSVDATA matches but has no formatter of its own, so the queue's json stays chosen. The
  // formatter is a result apart from the structure: it is set here although no structure is found.
  EXPECT_EQ(Pick("A.Q", "CSVDATA"), "-");
  EXPECT_EQ(Message_.ChosenFormatter, kFormatterJson);
  EXPECT_EQ(Pick("A.Q", "XMLDATA"), "Order");
  EXPECT_EQ(Message_.ChosenFormatter, kFormatterXml);
  EXPECT_EQ(Pick("E.Q", "X"), "-");
  EXPECT_EQ(Message_.ChosenFormatter, kFormatterEdifact);
}

TEST_F(Selection, FormatRulesRegisterTheirNames) {
  ASSERT_TRUE(Load(std::string(kStructures) +
                   "format MYFMT, MQSTR, $none ; My order format\n{\n}\n"
                   "format BATCH*\n{\n}\n"
                   "format BATCH9 ; Batch nine\n{\n}\n"))
      << Errors();
  // Looks up an eight-byte, blank-padded name given in the character set of ccsid, and joins name
  // and description with a bar, so that one comparison covers both. A missing description becomes
  // an empty text.
  auto find = [](const char *format8, int ccsid = 850) {
    const UserFormatName *entry = FindUserFormatName(ccsid, reinterpret_cast<const unsigned char *>(format8));
    if (entry == nullptr) return std::string("-");
    return std::string(entry->Name) + "|" + (entry->Description != nullptr ? entry->Description : "");
  };
  EXPECT_EQ(find("MYFMT   "), "MYFMT|My order format");
  EXPECT_EQ(find("MQSTR   "), "-");  // a built-in name is not registered
  // BATCH* was registered first and fits too, yet the exact name wins. BATCH1 has no entry of its
  // own and gets the pattern's, whose Name is the pattern as written.
  EXPECT_EQ(find("BATCH9  "), "BATCH9|Batch nine");
  EXPECT_EQ(find("BATCH1  "), "BATCH*|");
  // MYFMT and three blanks in EBCDIC. The name is found in the character set of the message, while
  // the entry returned is in the program's own.
  EXPECT_EQ(find("\xD4\xE8\xC6\xD4\xE3\x40\x40\x40", 500), "MYFMT|My order format");
  EXPECT_EQ(find("OTHER   "), "-");
}

TEST_F(Selection, OverrideNotesForTheDescriptor) {
  ASSERT_TRUE(Load(std::string(kStructures) +
                   "format MYFMT\n{\n  override { Format = MQSTR CodedCharSetId = 500 Encoding = 785 }\n}\n"
                   "format SAME\n{\n  override { Format = SAME }\n}\n"))
      << Errors();
  MessageContext message;
  std::memcpy(message.Format, "MYFMT   ", 8);
  message.FormatLength = 5;
  std::string data(8, '\0');
  PrepareRuleOverrides(message, "Q", "MYFMT   ", reinterpret_cast<const unsigned char *>(data.data()), 8);
  // Built with an explicit length because the eight characters have no terminator.
  EXPECT_EQ(std::string(message.OverrideFormat, 8), "MQSTR   ");
  EXPECT_EQ(message.OverrideCcsid, 500);
  EXPECT_EQ(message.OverrideEncoding, 785);
  // Preparing the notes does not attach the override to the message; the values are only copied
  // for display.
  EXPECT_EQ(message.Override, nullptr);
  MessageContext same;
  std::memcpy(same.Format, "SAME    ", 8);
  same.FormatLength = 4;
  PrepareRuleOverrides(same, "Q", "SAME    ", reinterpret_cast<const unsigned char *>(data.data()), 8);
  // An override that repeats the format the message already has leaves no note, as there is
  // nothing different to show.
  EXPECT_EQ(same.OverrideFormat[0], '\0');
}

}  // namespace

namespace {

// The descriptor lines of a got message after the rules prepared their
// notes: the override values beside the CCSID, Encoding and Format, and the
// description a format rule gave its format.
TEST_F(Selection, TheDescriptorShowsOverrideNotesAndTheFormatsDescription) {
  ASSERT_TRUE(Load(std::string(kStructures) +
                   "format MYFMT ; My order format\n{\n  override { Format = MQSTR CodedCharSetId = 500 Encoding = 785 }\n}\n"))
      << Errors();
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, "MYFMT   ", 8);
  md.CodedCharSetId = 850;
  md.Encoding = 546;
  // The message context as the get loop takes it from the descriptor.
  MessageContext message;
  message.Encoding = md.Encoding;
  message.Ccsid = md.CodedCharSetId;
  std::memcpy(message.Format, md.Format, 8);
  message.FormatLength = 5;
  std::string data(8, '\0');
  PrepareRuleOverrides(message, "Q", md.Format, reinterpret_cast<const unsigned char *>(data.data()), 8);
  // Without the notes the display checks below would all fail for the same reason, so the test
  // ends here.
  ASSERT_EQ(message.OverrideCcsid, 500);
  DisplayContext context;
  context.FlagsA = 2;
  context.Width = 120;
  context.EndOfStructLevel = 1000;
  context.Message = &message;
  displaytest::Capture capture;
  const auto *position = reinterpret_cast<const unsigned char *>(&md);
  int remaining = static_cast<int>(sizeof md);
  WalkStructure(message, MessageDescriptorStruct(), nullptr, displaytest::CaptureWriter, &capture, context, remaining,
                position);
  // Returns the first captured line that begins with the given text. The marker for a missing line
  // lets the checks fail with a readable message.
  auto line = [&](const std::string &start) {
    for (const std::string &l : capture.Lines) {
      if (l.rfind(start, 0) == 0) return l;
    }
    return std::string("<none>");
  };
  // 785 is 3 * 256 + 17, hence 0x311. The encoding note is in hexadecimal, the CCSID note in
  // decimal.
  EXPECT_NE(line("MQEncoding").find("Override(0x'311')"), std::string::npos) << line("MQEncoding");
  EXPECT_NE(line("CCSID").find("Override(500)"), std::string::npos) << line("CCSID");
  // The description comes from the text after ';' in the format rule, and both formats keep their
  // padding blanks inside the quotes.
  EXPECT_NE(line("Format").find("'MYFMT   ' (My order format)  Override('MQSTR   ')"), std::string::npos)
      << line("Format");
}

}  // namespace
