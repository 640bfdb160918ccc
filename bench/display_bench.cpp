// Throughput of the message display: DisplayMessage at -df3 over an RFH2
// message with an MQSTR body, and the -dh whole-message hex dump.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "display/display_message.h"
#include "run/run_options.h"

namespace {

// Writes the low byte first whatever the host's byte order, so 180 becomes B4 00 00 00.
void PutLe32(std::string &out, int value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<unsigned>(value) >> (8 * i)) & 0xFF));
}

// An RFH2 with jms and usr folders followed by `bodySize` bytes of text in
// lines of 80 characters.
std::string Rfh2Message(size_t bodySize) {
  const std::string folders[] = {
      "<jms><Dst>queue:///DEV.QUEUE.1</Dst><Tms>1766365324000</Tms><Dlv>2</Dlv></jms>",
      "<usr><Colour>blue</Colour><Count dt='i4'>3</Count></usr>"};
  std::string sections;
  // Each folder is taken by copy because padding changes it. The length written counts the
  // padding: the 78-byte jms folder goes out as 80, the 56-byte usr folder unchanged.
  for (std::string f : folders) {
    while (f.size() % 4 != 0) f.push_back(' ');
    PutLe32(sections, static_cast<int>(f.size()));
    sections += f;
  }
  std::string m = "RFH ";
  PutLe32(m, 2);
  // The fixed fields take 36 bytes and the two folders with their length words 144, so the body
  // starts at offset 180.
  PutLe32(m, static_cast<int>(36 + sections.size()));
  PutLe32(m, 546);
  PutLe32(m, 1208);
  m += "MQSTR   ";
  PutLe32(m, 0);
  PutLe32(m, 1208);
  m += sections;
  // The letter follows i even across newlines, so the second line starts at i = 81 with 'd'.
  for (size_t i = 0; i < bodySize; ++i) m.push_back(i % 81 == 80 ? '\n' : static_cast<char>('a' + i % 26));
  return m;
}

// Opened on the first call, then shared by the benchmarks and left open.
std::FILE *Sink() {
  static std::FILE *sink = std::fopen("/dev/null", "w");
  return sink;
}

// format must have at least 8 readable bytes, hence the space-padded names. source only points
// into md and message, so both must outlive the loop.
void Display(benchmark::State &state, const std::string &message, const char *format, const char *letters) {
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, format, 8);
  md.CodedCharSetId = 1208;
  DisplaySource source;
  source.SourceName = "DEV.QUEUE.1";
  source.Md = &md;
  source.Data = std::span<const unsigned char>(reinterpret_cast<const unsigned char *>(message.data()), message.size());
  SetDisplayStream(Sink());
  for (auto _ : state) DisplayMessage(source, letters);
  SetDisplayStream(nullptr);
  // Counts message bytes, headers included, not the bytes displayed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(message.size()));
}

void BM_DisplayRfh2MqstrF3(benchmark::State &state) {
  Display(state, Rfh2Message(static_cast<size_t>(state.range(0))), "MQHRF2  ", "f3");
}
BENCHMARK(BM_DisplayRfh2MqstrF3)->Arg(0)->Arg(1024)->Arg(4096)->Arg(16 * 1024)->Arg(256 * 1024);

void BM_HexDump(benchmark::State &state) {
  Display(state, Rfh2Message(static_cast<size_t>(state.range(0))), "MQHRF2  ", "h");
}
BENCHMARK(BM_HexDump)->Arg(1024)->Arg(64 * 1024);

}  // namespace

BENCHMARK_MAIN();
