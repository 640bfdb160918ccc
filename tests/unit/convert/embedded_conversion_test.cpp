// Conversion while connected to the embedded queue manager, whose MQXCNVC
// only answers "function not supported": an EBCDIC header's Format must
// still be read, so the header chain goes on to the text behind it.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

// "text" in CCSID 500 (letters, digits, blank and '.' only).
std::string Ebcdic(const std::string &text) {
  // EBCDIC letters are not contiguous, so they need a table indexed by distance from 'A': 'J' is
  // index 9 and gives 0xD1, although 'I' is 0xC9.
  static const std::string upper = "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD2\xD3\xD4\xD5\xD6"
                                   "\xD7\xD8\xD9\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9";
  static const std::string lower = "\x81\x82\x83\x84\x85\x86\x87\x88\x89\x91\x92\x93\x94\x95\x96"
                                   "\x97\x98\x99\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9";
  std::string out;
  for (char c : text) {
    // Digits do run on without gaps, so '7' becomes 0xF7. A character outside these cases turns
    // into a blank without notice.
    if (c >= 'A' && c <= 'Z') out += upper[c - 'A'];
    else if (c >= 'a' && c <= 'z') out += lower[c - 'a'];
    else if (c >= '0' && c <= '9') out += static_cast<char>(0xF0 + (c - '0'));
    else if (c == '.') out += '\x4B';
    else out += '\x40';
  }
  return out;
}

// A little-endian MQLONG.
std::string Long(int value) {
  std::string out(4, '\0');
  // Lowest byte first: 546 is 0x222 and becomes 22 02 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// The text must not be longer than size, or the unsigned difference wraps around and std::string
// throws.
std::string Padded(const std::string &text, size_t size) { return text + std::string(size - text.size(), ' '); }

TEST(EmbeddedConversion, EbcdicHeaderFormatIsNamedAndFollowed) {
  pelktest::TempDir dir;
  // The characters are EBCDIC while the numbers are little-endian. The 546, 500 and MQSTR fields
  // describe the text behind the header, not the header itself.
  const std::string dlh = Ebcdic("DLH ") + Long(1) + Long(2053) + Ebcdic(Padded("DEV.QUEUE.2", 48)) +
                          Ebcdic(Padded("QM1", 48)) + Long(546) + Long(500) + Ebcdic("MQSTR   ") +
                          Long(6) + Ebcdic(Padded("pelk", 28)) + Ebcdic("20261222") + Ebcdic("01020304");
  // 4+4+4+48+48+4+4+8+4+28+8+8 = 172. A field of the wrong width would shift everything after it.
  ASSERT_EQ(dlh.size(), 172u);
  const std::string file = dir.File("dlh.bin");
  pelktest::WriteFile(file, dlh + Ebcdic("Hello from an EBCDIC dead letter"));
  std::vector<std::pair<std::string, std::string>> env = {{"PELK_QMGR_DIR", dir.Path() + "/qm"},
                                                          {"LC_ALL", "C.UTF-8"}};
  // Both runs get the same env and so the same queue manager directory, which is how the second
  // process finds the message put by the first.
  pelktest::ProgramResult put = pelktest::RunPelk({"-oDEV.QUEUE.1", "-F" + file, "-aj:MQDEAD", "-c500"}, "", env);
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  pelktest::ProgramResult shown = pelktest::RunPelk({"-iDEV.QUEUE.1", "-df3"}, "", env);
  ASSERT_EQ(shown.ExitStatus, 0) << shown.Stderr;
  EXPECT_NE(shown.Stdout.find("Format       :'MQSTR   ' (String)\n"), std::string::npos) << shown.Stdout;
  // The leading newline requires the converted text to start a line of its own, which happens only
  // if the header was followed to its end.
  EXPECT_NE(shown.Stdout.find("\nHello from an EBCDIC dead letter\n"), std::string::npos) << shown.Stdout;
}

}  // namespace
