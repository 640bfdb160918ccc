// Test loads from '#' lines: what reaches the queue, and the checksum,
// timing and help lines.
#include <chrono>
#include <regex>

#include "transfer_fixture.h"

namespace {

// A row whose Shown is null is skipped by the table loop, so its line is never put there; the
// tests below cover those two forms.
struct LoadCase {
  const char *Line;      // the '#' line typed
  const char *Shown;     // the browse of the queue afterwards
};

// Each round puts one line and then takes everything off again with -I, so the next round starts
// on an empty queue and Shown can be compared with the whole output.
TEST_F(TransferE2E, GeneratorLinesMakeTheseMessages) {
  const LoadCase cases[] = {
      {"#3", "(2 bytes) #3\n(2 bytes) #3\n(2 bytes) #3\n"},
      {"#2/100", "(100 bytes) #2/100\n(100 bytes) #2/100\n"},
      {"#cg(3)1/20", nullptr},  // checked below with its checksum
      {"#i3", "(40 bytes) #i3 : Msg 1 of 3: Source DEV.QUEUE.1/QM1\n(40 bytes) #i3 : Msg 2 of 3: Source DEV.QUEUE.1/QM1\n"
              "(40 bytes) #i3 : Msg 3 of 3: Source DEV.QUEUE.1/QM1\n"},
      {"#!i2 Order %i of %l", "Order 1 of 2\nOrder 2 of 2\n"},
      {"#I2/200", nullptr},
      {"#ix5", "(41 bytes) #ix5 : Msg 1 of 1: Source DEV.QUEUE.1/QM1\n"},
      {"#end ", "(5 bytes) #end \n"},
  };
  for (const LoadCase &c : cases) {
    if (c.Shown == nullptr) continue;
    auto put = Pelk({"-oDEV.QUEUE.1", "-vQ"}, std::string(c.Line) + "\n");
    ASSERT_EQ(put.ExitStatus, 0) << c.Line << put.Stderr;
    auto got = Pelk({"-IDEV.QUEUE.1", "-vQ"});
    EXPECT_EQ(got.Stdout, c.Shown) << c.Line;
  }
}

// The number in brackets is the message length, 200, but the display ends earlier: 13 characters
// of "#I2/200 : One" and 50 blanks, 63 in all.
TEST_F(TransferE2E, WordIndexesArePaddedToTheDeclaredSize) {
  Pelk({"-oDEV.QUEUE.1", "-vQ"}, "#I2/200\n");
  auto got = Pelk({"-IDEV.QUEUE.1", "-vQ"});
  EXPECT_EQ(got.Stdout, "(200 bytes) #I2/200 : One" + std::string(50, ' ') + "\n(200 bytes) #I2/200 : Two" +
                            std::string(50, ' ') + "\n");
}

// The 20 bytes are the typed line itself (10) and then letters in runs of three, the last run cut
// off by the size: AAABBBCCCD.
TEST_F(TransferE2E, ChecksumLinesAtPutAndAtBrowse) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-vQ"}, "#cg(3)1/20\n#c1/50\n");
  ASSERT_EQ(put.ExitStatus, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(put.Stderr, m, std::regex(R"(\[Chk\.(-?[0-9]+)\] )"))) << put.Stderr;
  std::string first = m[1];
  EXPECT_EQ(Count(put.Stderr, "[Chk."), 2);
  EXPECT_EQ(put.Stdout, "\n\n");  // a newline per checksum at verbose level 0
  auto got = Pelk({"-IDEV.QUEUE.1", "-vQ"});
  // The browse computes the same sum over the same bytes.
  EXPECT_EQ(got.Stdout.substr(0, got.Stdout.find('\n')), "(20 bytes) [Chk." + first + "] #cg(3)1/20AAABBBCCCD");
  EXPECT_EQ(Count(got.Stdout, "(50 bytes) [Chk."), 1);
}

// With -du the bytes come out with nothing between messages, so the second message starts at
// exactly offset 256.
TEST_F(TransferE2E, HexLoadsHaveTheirSizes) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-vQ"}, "#x1\n#X1\n");
  ASSERT_EQ(put.ExitStatus, 0);
  auto got = Pelk({"-IDEV.QUEUE.1", "-v3", "-du"});
  EXPECT_NE(got.Stderr.find("MQGET 256 bytes\n"), std::string::npos) << got.Stderr;
  EXPECT_NE(got.Stderr.find("MQGET 1024 bytes\n"), std::string::npos);
  std::string bytes = got.Stdout;
  ASSERT_EQ(bytes.size(), 256u + 1024u);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(static_cast<unsigned char>(bytes[i]), i);
  // Each value takes four bytes here: two hex digits, the byte itself and a blank. The explicit
  // length 8 is needed because the literal holds a NUL.
  EXPECT_EQ(bytes.substr(256, 8), std::string("00\0 01\x01 ", 8));
}

TEST_F(TransferE2E, RandomSizesStayWithinTheRange) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-v3"}, "#50/-1000\n");
  ASSERT_EQ(put.ExitStatus, 0);
  std::regex length("MQPUT ([0-9]+) bytes\n");
  int puts = 0, distinct = 0, last = -1;
  for (std::sregex_iterator it(put.Stderr.begin(), put.Stderr.end(), length), end; it != end; ++it) {
    int n = std::stoi((*it)[1]);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 1000);
    // This counts changes from the previous size, not different values: 5, 7, 5 would give 3.
    // Starting last at -1 makes the first size count.
    distinct += n != last;
    last = n;
    ++puts;
  }
  EXPECT_EQ(puts, 50);
  EXPECT_GT(distinct, 10);  // the sizes do vary
}

TEST_F(TransferE2E, DelaysBetweenPutsButNotAfterTheLast) {
  // The same run without delays first: it starts the queue manager and gives
  // the cost of the run itself, so only the delays are measured below.
  auto timed = [&](const char *line) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Pelk({"-oDEV.QUEUE.1", "-vQ"}, line).ExitStatus, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  timed("#4/10\n");
  const double plain = timed("#4/10\n");
  const double delayed = timed("#4/10/300\n");
  // The lower bound can use the whole run time, since start-up only adds to 3 x 300 = 900 ms. The
  // upper bound must subtract the plain run, and stays just under the 1200 ms of four delays.
  EXPECT_GE(delayed, 0.89);               // three delays of 300 ms
  EXPECT_LT(delayed - plain, 1.19);       // not a fourth one after the last put
}

// 100 messages of 10 bytes, no delay, a commit after every 25: 100 / 25 = 4, so no extra commit
// follows the last full batch.
TEST_F(TransferE2E, CommitsOfAGeneratorLine) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-v2"}, "#100/10/0/25\n");
  EXPECT_EQ(put.ExitStatus, 0);
  EXPECT_EQ(Count(put.Stderr, "MQCMIT on qmgr 'QM1'"), 4);
  EXPECT_EQ(Count(put.Stderr, "MQPUT on object"), 100);
}

// Input stops at "#end", so "never" is not put, and the "?" only prints help. With a trailing
// blank, as in the table above, "#end " is an ordinary message.
TEST_F(TransferE2E, HelpAndEnd) {
  auto r = Pelk({"-oDEV.QUEUE.1"}, "?\n#end\nnever\n");
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_NE(r.Stderr.find("Formatted message :\n #end     = End program\n\n"), std::string::npos);
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "");
}

TEST_F(TransferE2E, EchoAtVerboseLevelOne) {
  auto r = Pelk({"-oDEV.QUEUE.1", "-v1"}, "#2/30\n");
  EXPECT_EQ(r.Stdout, "#2/30\n#2/30\n");
  EXPECT_EQ(Count(r.Stderr, "(30 bytes) "), 2);
}

// regex_match has to cover all of standard output, so one timing line must stand for the whole
// batch and anything else printed there fails the test.
TEST_F(TransferE2E, PutTimingLineForABatch) {
  auto r = Pelk({"-oDEV.QUEUE.1", "-t", "-vQ"}, "#1000/1024\n");
  EXPECT_TRUE(std::regex_match(r.Stdout, std::regex("1000 Iterations in [0-9.]+(us|ms|s), Average = [0-9.]+(us|ms|s) "
                                                    "or [0-9.]+ per second\n")))
      << r.Stdout;
}

}  // namespace
