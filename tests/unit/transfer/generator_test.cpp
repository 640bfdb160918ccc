// The '#' command language: flags in their order, numbers, sizes, fills,
// hex forms, drop and index modes, the checksum and the help.
#include <gtest/gtest.h>

#include <string>

#include "common/checksum.h"
#include "mq/connection.h"
#include "transfer_fixture.h"
#include "transfer/message.h"

namespace {

// Most tests hand a command line to Parse, check the outcome, then read what it left behind:
// Batch() for the counts, Options() for run-wide settings, MessageText() for the bytes. Index
// texts need a second step, FormatIndex, which works on the state the last Parse stored, so Parse
// has to come first.
class Generator_ : public TransferTest {};

// One command line and the batch it must give. Size and Delay keep the sign that was typed, while
// Length is a plain byte count.
struct BatchCase {
  const char *Line;
  long Reps, Size, Delay;
  std::size_t Length;  // MsgLength after parsing
};

// With no size given, the pattern decides it: "#x1" needs one byte for each of 256 values, "#X1" a
// four-byte cell for each, so 1024.
TEST_F(Generator_, NumbersAndDefaultSizes) {
  const BatchCase cases[] = {
      {"#5", 5, 2, 0, 2},                 // size defaults to the command's length
      {"#3/100", 3, 100, 0, 100},
      {"#10/-1000", 10, -1000, 0, 1000},  // random sizes: the buffer holds the magnitude
      {"#10/100/500", 10, 100, 500, 100},
      {"#10/100/-500", 10, 100, -500, 100},
      {"#x1", 1, 256, 0, 256},
      {"#X1", 1, 1024, 0, 1024},
      {"#abc", 1, 4, 0, 4},               // no number: one message of the text
  };
  for (const BatchCase &c : cases) {
    // ASSERT stops at a line that does not parse, since the checks below would otherwise read the
    // batch of the line before it.
    ASSERT_EQ(Parse(c.Line), CommandOutcome::PutBatch) << c.Line;
    EXPECT_EQ(Batch().Reps, c.Reps) << c.Line;
    EXPECT_EQ(Batch().Size, c.Size) << c.Line;
    EXPECT_EQ(Batch().Delay, c.Delay) << c.Line;
    EXPECT_EQ(RunMessage().Length, c.Length) << c.Line;
  }
}

// The interval lives in the run options and not in the batch, so "#3", which has no fourth field,
// leaves the 25 alone.
TEST_F(Generator_, CommitsFieldSetsTheRunInterval) {
  ASSERT_EQ(Parse("#100/10/0/25"), CommandOutcome::PutBatch);
  EXPECT_EQ(Options().CommitInterval, 25);
  ASSERT_EQ(Parse("#3"), CommandOutcome::PutBatch);
  EXPECT_EQ(Options().CommitInterval, 25);  // stays for the rest of the run
}

TEST_F(Generator_, PlainSizeKeepsTheTextAndZeroFills) {
  ASSERT_EQ(Parse("#3/100"), CommandOutcome::PutBatch);
  std::string m = MessageText();
  EXPECT_EQ(m.substr(0, 6), "#3/100");
  // "#3/100" takes 6 of the 100 bytes, which leaves 94 to be zero.
  EXPECT_EQ(m.substr(6), std::string(94, '\0'));
}

TEST_F(Generator_, LetterRunsAfterTheText) {
  ASSERT_EQ(Parse("#cg(3)1/20"), CommandOutcome::PutBatch);
  // The command takes 10 of the 20 bytes. Runs of three fill the other ten, and the run of D is
  // cut after one letter.
  EXPECT_EQ(MessageText(), "#cg(3)1/20AAABBBCCCD");
}

TEST_F(Generator_, LetterRunsWrapAfterLowerZ) {
  // 'A' to 'z' is 58 letters, the six between 'Z' and 'a' included.
  std::string line = "#cg(1)1/70";  // 10 characters, 60 filled
  // With a run length of 1, fill byte i is 'A' + i % 58.
  ASSERT_EQ(Parse(line), CommandOutcome::PutBatch);
  std::string fill = MessageText().substr(line.size());
  // Offset 25 is 'Z', 26 to 31 are the six characters in between, and 32 is 'a'.
  EXPECT_EQ(fill.substr(25, 8), "Z[\\]^_`a");
  // Offset 57 is 'z', the last of the 58 letters, so offsets 58 and 59 start again with "AB".
  EXPECT_EQ(fill.substr(57), "zAB");
}

TEST_F(Generator_, MissingParenthesisEndsTheRun) {
  // Cleared first, so that the reason checked at the end can only come from this Parse.
  State().Reason = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Parse("#cg(3"), CommandOutcome::EndRun);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Expected ')' after checksum group count\n");
  EXPECT_EQ(State().Reason, MQRC_OPTIONS_ERROR);
}

TEST_F(Generator_, HexFills) {
  ASSERT_EQ(Parse("#x1"), CommandOutcome::PutBatch);
  std::string m = MessageText();
  for (std::size_t i = 0; i < 255; ++i) ASSERT_EQ(static_cast<unsigned char>(m[i]), i);
  // The byte values count modulo 255, so the last position holds 0 and not 0xFF. The command text
  // itself is overwritten by the pattern.
  EXPECT_EQ(m[255], '\0');

  ASSERT_EQ(Parse("#X1"), CommandOutcome::PutBatch);
  m = MessageText();
  // A cell is two hex digits, the byte itself and a blank. The explicit length 4 is needed because
  // the string constructor would otherwise stop at the zero byte.
  EXPECT_EQ(m.substr(0, 4), std::string("00\0 ", 4));
  // Cell 0x41 is number 65 and starts at byte 260; its third byte is the letter 'A'.
  EXPECT_EQ(m.substr(4 * 0x41, 4), std::string("41\x41 ", 4));
  EXPECT_EQ(m.substr(1020, 4), std::string("FF\0 ", 4));  // 255 mod 255
}

TEST_F(Generator_, IndexedHexStopsAtTheMessageEnd) {
  ASSERT_EQ(Parse("#X1/2000"), CommandOutcome::PutBatch);
  ASSERT_EQ(RunMessage().Length, 2000u);
  std::string m = MessageText();
  // The first 256 cells of four bytes end at 1024. Cell 256 is five bytes long, and its value byte
  // is 256 mod 255, which is 1.
  EXPECT_EQ(m.substr(1024, 5), std::string("100\x01 ", 5));  // three digits from 256 on
  // Nothing beyond the message was written.
  EXPECT_EQ(RunMessage().Buffer.data()[2000], 0);
}

TEST_F(Generator_, EndAndTrailingBlank) {
  EXPECT_EQ(Parse("#end"), CommandOutcome::EndRun);
  // Only the exact text "#end" ends the run. With a blank behind it the line is an ordinary
  // command without a number, so it gives one message holding its own five characters.
  ASSERT_EQ(Parse("#end "), CommandOutcome::PutBatch);
  EXPECT_EQ(MessageText(), "#end ");
}

TEST_F(Generator_, PropertiesFlagFinishesATypedLine) {
  // A library without message handles: the editor ends at once.
  InputConnection().Api.MQCRTMH = [](MQHCONN, PMQVOID, PMQHMSG, PMQLONG cc, PMQLONG rc) {
    *cc = MQCC_FAILED;
    *rc = MQRC_FUNCTION_NOT_SUPPORTED;
  };
  // For a typed line the failed editor finishes the line, and no batch is started.
  EXPECT_EQ(Parse("#p3"), CommandOutcome::LineDone);
  // SetLine puts the text back without parsing it, so that ParseCommand can be called directly
  // with its second argument true.
  SetLine("#p3");
  EXPECT_EQ(ParseCommand(RunMessage(), true), CommandOutcome::PutBatch);  // a fixed message goes on
  EXPECT_EQ(Batch().Reps, 3);
}

TEST_F(Generator_, GrowsTheBufferForALargeSize) {
  ASSERT_EQ(Parse("#1/5000"), CommandOutcome::PutBatch);
  // The buffer may be larger than asked for; only Length has to match the size exactly.
  EXPECT_GE(RunMessage().Buffer.size(), 5000u);
  EXPECT_EQ(RunMessage().Length, 5000u);
}

// Text is compared with the start of the message only, and Length with its whole size, so padded
// messages fit the same table.
struct IndexCase {
  const char *Line;
  long Index;
  const char *Text;      // the message's first bytes
  std::size_t Length;    // its length
};

TEST_F(Generator_, IndexFormats) {
  // These two names supply the "Q1/QM1" of the default text.
  std::memcpy(Options().Outputs[0].ObjectName, "Q1", 2);
  std::memcpy(InputConnection().QmgrName, "QM1", 4);
  // Flags count only in their fixed order. In "#ix5" the x follows the i, so it is no flag and no
  // number is found: the text says "1 of 1", not "of 5". An unknown placeholder such as "%z" loses
  // its '%' and keeps the letter.
  const IndexCase cases[] = {
      {"#i3", 2, "#i3 : Msg 2 of 3: Source Q1/QM1", 31},
      {"#!i2 Order %i of %l", 1, "Order 1 of 2", 12},
      {"#!i2 Order %i of %l", 2, "Order 2 of 2", 12},
      {"#I2/200", 2, "#I2/200 : Two", 200},
      {"#!I2 %L: %I", 2, "Two: Two", 8},
      {"#!i1 100%% %i", 1, "100% 1", 6},
      {"#!i1 end %", 1, "end %", 5},          // a lone '%' at the end stays
      {"#!i1 %z%i", 1, "z1", 2},
      {"#!i1", 1, "Msg 1 of 1: Source Q1/QM1", 25},  // no blank: empty format, default placeholders
      {"#ix5", 1, "#ix5 : Msg 1 of 1: Source Q1/QM1", 32},
      // A declared size shorter than the command still formats the whole command.
      {"#i3/2", 1, "#i3/2 : Msg 1 of 3: Source Q1/QM1", 33},
      {"#!i2/8 Order %i of %l", 2, "Order 2 of 2", 12},
  };
  for (const IndexCase &c : cases) {
    ASSERT_EQ(Parse(c.Line), CommandOutcome::PutBatch) << c.Line;
    ASSERT_TRUE(FormatIndex(RunMessage(), c.Index));
    std::string m = MessageText();
    EXPECT_EQ(m.substr(0, std::strlen(c.Text)), c.Text) << c.Line;
    // The length is the longer of text and declared size: "#I2/200" stays at 200, while "#!i2/8"
    // grows to the 12 characters of its text.
    EXPECT_EQ(m.size(), c.Length) << c.Line;
  }
}

TEST_F(Generator_, WordIndexIsPaddedWithFiftyBlanks) {
  ASSERT_EQ(Parse("#I2/200"), CommandOutcome::PutBatch);
  ASSERT_TRUE(FormatIndex(RunMessage(), 1));
  std::string m = MessageText();
  EXPECT_EQ(m.substr(0, 13), "#I2/200 : One");
  // The text ends at byte 13, the blanks cover 13 to 62, and from 63 on the zero fill of the
  // 200-byte message shows again.
  EXPECT_EQ(m.substr(13, 50), std::string(50, ' '));
  EXPECT_EQ(m[63], '\0');
}

TEST_F(Generator_, LongIndexCommandIsRefused) {
  testing::internal::CaptureStderr();
  // The command has 204 characters, four more than the 200 an indexed message may take.
  EXPECT_EQ(Parse("#i2 " + std::string(200, 'a')), CommandOutcome::EndRun);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Sorry, you can only specify a message size of 200 when using indexed messages\n");
}

TEST_F(Generator_, IndexTextLongerThanTheBufferGrowsIt) {
  // 60 word placeholders expand far beyond 2048 bytes.
  std::string line = "#!I1 ";
  for (int i = 0; i < 60; ++i) line += "%L";
  ASSERT_EQ(Parse(line), CommandOutcome::PutBatch);
  // Raising the count after the parse makes each "%L" expand to the words for 77777. Sixty of them
  // pass 2048 bytes once each is longer than 34 characters.
  Batch().Reps = 77777;
  ASSERT_TRUE(FormatIndex(RunMessage(), 1));
  EXPECT_GT(RunMessage().Length, 2048u);
  // FormatIndex has to enlarge the buffer along with the text, so Length may not point past its
  // end.
  EXPECT_LE(RunMessage().Length, RunMessage().Buffer.size());
}

TEST(Checksum, SignedBytesTimesPosition) {
  const unsigned char hashCA[] = {'#', 'c', 'A'};
  // 35 * 1 + 99 * 2 + 65 * 3 = 428.
  EXPECT_EQ(MessageChecksum(hashCA, 3), 428);
  const unsigned char high[] = {0xFF, 0x80};
  // As signed bytes, 0xFF is -1 and 0x80 is -128, so the sum is -1 - 256 = -257. Unsigned
  // arithmetic would give 511.
  EXPECT_EQ(MessageChecksum(high, 2), -1 + 2 * -128);
}

TEST_F(Generator_, ChecksumAndEchoLines) {
  ASSERT_EQ(Parse("#c1/50"), CommandOutcome::PutBatch);
  long sum = MessageChecksum(RunMessage().Buffer.data(), 50);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  WriteChecksumAndEcho(RunMessage());
  // A checksummed message is not echoed: standard output gets only the line end, and the sum goes
  // to standard error.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Chk." + std::to_string(sum) + "] ");

  Options().VerboseLevel = 1;
  ASSERT_EQ(Parse("#3/10"), CommandOutcome::PutBatch);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  WriteChecksumAndEcho(RunMessage());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "#3/10\n");  // up to the first zero byte
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "(10 bytes) ");
}

TEST(GeneratorHelp, ListsTheCommands) {
  testing::internal::CaptureStderr();
  WriteGeneratorHelp();
  std::string help = testing::internal::GetCapturedStderr();
  EXPECT_EQ(help.substr(0, 45), "Formatted message :\n #end     = End program\n\n");
  EXPECT_NE(help.find("  Commits = Commit after n messages\n"), std::string::npos);
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 16);
  EXPECT_EQ(help,
            "Formatted message :\n"
            " #end     = End program\n\n"
            " #[!][x][X][i][I][c[g[Count]]][p]Reps[/Size[/Delay[/Commits]]]\n"
            "  [!]     = Don't send # string\n"
            "  [x]     = Message is full range of hex characters\n"
            "  [X]     = Message is indexed full range of hex characters\n"
            "  [i]     = Index the messages\n"
            "  [I]     = Index the messages using words\n"
            "  [c]     = Checksum the messages\n"
            "  [g]     = Checksum group - followed by optional count\n"
            "  [p]     = Change properties\n"
            "  Reps    = Number of messages to MQPUT\n"
            "  Size    = Size of message (-ve range)\n"
            "  Delay   = Number of milliseconds delay between MQPUTs (-ve range)\n"
            "  Commits = Commit after n messages\n");
}

}  // namespace
