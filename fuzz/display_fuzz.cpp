// Fuzz target of the message display: arbitrary bytes with an arbitrary
// Format, Encoding and CCSID, shown at -df3 with a varying set of other
// display letters. The first bytes of the input choose the descriptor.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/display_message.h"
#include "run/run_options.h"

namespace {

// Turns the first four input bytes into a message descriptor and display options, and passes the
// remaining bytes to DisplayMessage as the message data. The tables hold values picked by
// remainder, so small inputs soon reach known formats, encodings and character sets. Output goes
// to /dev/null.
constexpr const char *kFormats[] = {
    "MQSTR   ", "MQHRF2  ", "MQXMIT  ", "MQDEAD  ", "MQHMDE  ", "MQHDIST ", "MQTRIG  ", "MQHRF   ",
    "MQHSAP  ", "MQCICS  ", "MQIMS   ", "MQHWIH  ", "MQHEPCF ", "MQPCF   ", "MQADMIN ", "MQEVENT ",
    "        ", "MQCMD1  ", "MQCMD2  ", "MQIMSVS ", "XYZ     ", "MQHREF  ", "MQFMT   ", "MQCHCOM ",
};
constexpr std::int32_t kEncodings[] = {546, 273, 785, 1, 2, 0x111, 0x222, 0x333};
constexpr std::int32_t kCcsids[] = {850, 1208, 500, 37, 819, 1200, 1202, 0, -1, 930, 1047, 437, 13488, 5026};
constexpr const char *kExtraLetters[] = {"", "t", "T", "h", "k", "c", "e", "X", "hA", "tk"};

std::FILE *Sink() {
  static std::FILE *sink = std::fopen("/dev/null", "w");
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 4) return 0;
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, kFormats[data[0] % std::size(kFormats)], 8);
  md.Encoding = data[1] < 0xF0 ? kEncodings[data[1] % std::size(kEncodings)]
                               : static_cast<std::int32_t>(data[1] * 0x01010101u);
  // From 0xF0 up the table is bypassed and two bytes form the number: F0 and 12 give 0xF012, or
  // 61458.
  md.CodedCharSetId = data[2] < 0xF0 ? kCcsids[data[2] % std::size(kCcsids)] : (data[2] << 8 | data[3]);
  md.Version = (data[3] & 1) ? 2 : 1;
  // The bits of data[3] serve several choices at once: 0x41 gives version 2, index 32 % 10 = 2 and
  // so "f3T", and through bit 0x40 also the descriptor display with "l" appended.
  std::string letters = std::string("f3") + kExtraLetters[(data[3] >> 1) % std::size(kExtraLetters)];
  RunOptions &options = Options();
  options.DisplayWidth = (data[3] & 0x80) ? 40 : 0;
  options.EndOfStructLevel = 3;
  SetDisplayStream(Sink());
  DisplaySource source;
  source.Md = &md;
  source.Data = std::span<const unsigned char>(data + 4, size - 4);
  source.DescriptorDisplay = (data[3] & 0x40) != 0;
  DisplayMessage(source, (data[3] & 0x40) ? letters + "l" : letters);
  return 0;
}
