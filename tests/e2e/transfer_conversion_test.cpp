// Conversion on get against the embedded queue manager: pelk -c asks for a
// CCSID and encoding, and the queue manager converts the header chain and
// the text behind it.
#include "transfer_fixture.h"

namespace {

std::string Le(int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return out;
}
std::string Pad(const std::string &s, size_t n) { return s + std::string(n - s.size(), ' '); }

TEST_F(TransferE2E, GetWithConversionTurnsA850DeadLetterIntoEbcdic) {
  // A dead-letter header in CCSID 850, little-endian, in front of text with
  // letters beyond ASCII ("Grüße", ü = 0x81, ß = 0xE1 in 850).
  const std::string dlh = "DLH " + Le(1) + Le(2053) + Pad("DEV.QUEUE.2", 48) + Pad("QM1", 48) + Le(546) + Le(850) +
                          "MQSTR   " + Le(6) + Pad("pelk", 28) + "20261222" + "01020304";
  ASSERT_EQ(dlh.size(), 172u);
  pelktest::WriteFile(File("dlh.bin"), dlh + "Gr\x81\xE1" "e");
  auto put = Pelk({"-oDEV.QUEUE.1", "-F" + File("dlh.bin"), "-aj:MQDEAD", "-c850", "-vQ"});
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  auto got = Pelk({"-IDEV.QUEUE.1", "-c500:311", "-dh", "-vQ"});
  EXPECT_EQ(got.ExitStatus, 0) << got.Stderr;
  // StrucId, Version 1 and Reason 2053 big-endian; the names in EBCDIC.
  EXPECT_NE(got.Stdout.find("+00000000 C4D3C840 00000001 00000805 C4C5E54B D8E4C5E4 C54BF240 40404040 40404040"),
            std::string::npos)
      << got.Stdout;
  // The header now says the text behind it is big-endian CCSID 500 MQSTR.
  EXPECT_NE(got.Stdout.find("00000311 000001F4 D4D8E2E3 D9404040 00000006"), std::string::npos) << got.Stdout;
  // The text: G r ü ß e in CCSID 500.
  EXPECT_NE(got.Stdout.find("F0F3F0F4 C799DC59 85"), std::string::npos) << got.Stdout;
}

TEST_F(TransferE2E, AMessageThatCannotBeConvertedIsStillMoved) {
  // No format: the queue manager returns it as stored with a warning, and
  // the move goes on with it instead of stopping after removing it.
  pelktest::WriteFile(File("plain.txt"), "plain");
  ASSERT_EQ(Pelk({"-oDEV.QUEUE.1", "-F" + File("plain.txt"), "-aj:", "-vQ"}).ExitStatus, 0);
  auto moved = Pelk({"-IDEV.QUEUE.1", "-oDEV.QUEUE.2", "-c500", "-vQ"});
  EXPECT_EQ(moved.ExitStatus, 0);
  EXPECT_NE(moved.Stderr.find("returned 2110"), std::string::npos) << moved.Stderr;
  EXPECT_EQ(Browse("DEV.QUEUE.2"), "plain\n");
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "");
}

}  // namespace
