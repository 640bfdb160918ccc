// Throughput of the formatted display (-df3) of a 1 KB application record
// described by a user format file: 50 fields (characters, packed decimal,
// integers, over-punched numbers, dates, doubles) chosen by a format rule,
// in ASCII with little-endian integers and in EBCDIC with big-endian ones.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "display/display_message.h"
#include "userformat/loader.h"
#include "userformat/user_format.h"

namespace {

// The definitions: 10 character fields (one of 98 bytes, nine of 64), 10
// packed (15.2), 10 int, 10 opunch (12.2), 5 dates as YYYYMMDD characters
// and 5 doubles: 1024 bytes.
std::string Definitions() {
  std::string d = "struct Record ; Application record\n{\n";
  // The sizes add up to 674 bytes of text (98 + 9 * 64), 90 packed (17 digits and a sign make 9
  // bytes each), 40 for the ints, 140 over-punched, 40 for dates and 40 for doubles: 1024. The 98
  // makes up the remainder, so a change to any other field has to be balanced there.
  for (int i = 0; i < 10; ++i) {
    d += "  char Text" + std::to_string(i) + (i == 0 ? "[98]" : "[64]") + " ; Text field " + std::to_string(i) + "\n";
    d += "  packed (15.2) Amount" + std::to_string(i) + " ;\n";
    d += "  int Count" + std::to_string(i) + " ;\n";
    d += "  opunch (12.2) Balance" + std::to_string(i) + " ;\n";
    if (i < 5) {
      d += "  char (YYYYMMDD) Date" + std::to_string(i) + "[8] ;\n";
      d += "  double Rate" + std::to_string(i) + " ;\n";
    }
  }
  d += "}\nformat ORDREC\n{\n  struct Record;\n}\n";
  return d;
}

// Appends one byte per input character in either mode, so the record length doesn't depend on the
// character set. The EBCDIC side maps only digits, A to R and a to i, and turns the rest into
// blanks: "Or" becomes D6 40.
void Append(std::string &out, const std::string &text, bool ebcdic) {
  for (char c : text) {
    if (!ebcdic) {
      out.push_back(c);
    } else if (c >= '0' && c <= '9') {
      out.push_back(static_cast<char>(0xF0 + (c - '0')));
    } else if (c >= 'A' && c <= 'I') {
      out.push_back(static_cast<char>(0xC1 + (c - 'A')));
    } else if (c >= 'J' && c <= 'R') {
      out.push_back(static_cast<char>(0xD1 + (c - 'J')));
    } else if (c >= 'a' && c <= 'i') {
      out.push_back(static_cast<char>(0x81 + (c - 'a')));
    } else {
      out.push_back(static_cast<char>(0x40));  // blank
    }
  }
}

// Writes 1000 (0x3E8) in four bytes as 00 00 03 E8 or E8 03 00 00. With eight bytes the value is
// ignored and only the most significant byte is set, to 0x3F; this also keeps the shift from
// reaching the width of the 32-bit value.
void AppendInt(std::string &out, std::uint32_t value, int bytes, bool bigEndian) {
  for (int i = 0; i < bytes; ++i) {
    int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
    out.push_back(static_cast<char>(bytes == 8 ? 0x3F * (i == (bigEndian ? 0 : 7)) : (value >> shift) & 0xFF));
  }
}

// A record with the layout of Definitions(), filled with plausible values.
std::string Record(bool ebcdic) {
  std::string r;
  for (int i = 0; i < 10; ++i) {
    std::string text = "Order line " + std::to_string(i) + " deliver to dock ";
    text.resize(i == 0 ? 98 : 64, ' ');
    Append(r, text, ebcdic);
    // The explicit length is needed because the literal starts with zero bytes, which would
    // otherwise end it as an empty string.
    r += std::string("\x00\x00\x00\x01\x23\x45\x67\x89\x1C", 9);  // 1234567.89 packed
    AppendInt(r, 1000u + static_cast<std::uint32_t>(i), 4, ebcdic);
    Append(r, "00000012345J", ebcdic);                              // over-punched, 14 digits in all
    Append(r, "00", ebcdic);
    if (i < 5) {
      Append(r, "2024031" + std::to_string(i), ebcdic);
      AppendInt(r, 0, 8, ebcdic);
    }
  }
  return r;
}

std::FILE *Sink() {
  static std::FILE *sink = std::fopen("/dev/null", "w");
  return sink;
}

// Both benchmarks call this, but the definitions are parsed once and stay outside the timed loop.
// A failure aborts, since no display of the record could be measured without them.
void Load() {
  static bool loaded = false;
  if (loaded) return;
  std::string text = Definitions();
  std::FILE *file = fmemopen(text.data(), text.size(), "r");
  if (file == nullptr || !LoadFormatStream(file, "bench.fmt", false) || FindUserStructure("Record") == nullptr) {
    std::fprintf(stderr, "the bench definitions do not load\n");
    std::abort();
  }
  loaded = true;
}

void DisplayRecord(benchmark::State &state, bool ebcdic) {
  Load();
  std::string record = Record(ebcdic);
  // Record() and Definitions() describe the same layout separately; this stops the benchmark when
  // a change to one of them alters its size.
  if (record.size() != 1024 || FindUserStructure("Record")->Size != 1024) {
    state.SkipWithError("the record is not 1 KB");
    return;
  }
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, "ORDREC  ", 8);
  // Encoding and character set must agree with the bytes Record() wrote for the same flag, or the
  // fields would be read in the wrong byte order or alphabet.
  md.Encoding = ebcdic ? 785 : 546;
  md.CodedCharSetId = ebcdic ? 500 : 850;
  DisplaySource source;
  source.SourceName = "APP.ORDERS";
  source.Md = &md;
  // The span only points into record, which therefore has to live until the loop is over.
  source.Data = std::span<const unsigned char>(reinterpret_cast<const unsigned char *>(record.data()), record.size());
  SetDisplayStream(Sink());
  for (auto _ : state) DisplayMessage(source, "f3");
  SetDisplayStream(nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(record.size()));
}

void BM_UserRecord50FieldsF3(benchmark::State &state) { DisplayRecord(state, false); }
BENCHMARK(BM_UserRecord50FieldsF3);

void BM_UserRecord50FieldsF3Ebcdic(benchmark::State &state) { DisplayRecord(state, true); }
BENCHMARK(BM_UserRecord50FieldsF3Ebcdic);

}  // namespace

BENCHMARK_MAIN();
