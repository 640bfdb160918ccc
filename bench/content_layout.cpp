// Lays out one file as the body of an MQSTR message, as a browse with -df
// shows it, writing the display to /dev/null; for the side-by-side script
// bench/content_vs_peers.sh. Prints the seconds the display took and the
// process's peak resident memory and the bytes written. Usage:
//   content_layout FILE [CCSID [LETTERS [WIDTH [OUTPUT]]]]
// With OUTPUT the display is written to that file instead (to compare runs).
#include <sys/resource.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "display/display_message.h"
#include "run/run_options.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [CCSID [LETTERS [WIDTH [OUTPUT]]]]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::string body;
  in.seekg(0, std::ios::end);
  body.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  std::setlocale(LC_ALL, "C.UTF-8");
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, "MQSTR   ", 8);
  md.CodedCharSetId = argc > 2 ? std::atoi(argv[2]) : 1208;
  if (argc > 4) Options().DisplayWidth = std::atoi(argv[4]);
  DisplaySource source;
  source.SourceName = "DEV.QUEUE.1";
  source.Md = &md;
  source.Data = std::span<const unsigned char>(reinterpret_cast<const unsigned char *>(body.data()), body.size());
  // The display goes nowhere, as to /dev/null, but its bytes are counted.
  static long written = 0;
  cookie_io_functions_t counting{};
  counting.write = [](void *, const char *, size_t size) -> ssize_t {
    written += static_cast<long>(size);
    return static_cast<ssize_t>(size);
  };
  std::FILE *sink = argc > 5 ? std::fopen(argv[5], "w") : fopencookie(nullptr, "w", counting);
  if (sink == nullptr) return 2;
  static char buffer[1 << 16];
  std::setvbuf(sink, buffer, _IOFBF, sizeof buffer);
  SetDisplayStream(sink);
  auto start = std::chrono::steady_clock::now();
  DisplayMessage(source, argc > 3 ? argv[3] : "f");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SetDisplayStream(nullptr);
  std::fclose(sink);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds %.4f peak_kb %ld body_bytes %zu output_bytes %ld\n", seconds, usage.ru_maxrss, body.size(),
              written);
  return 0;
}
