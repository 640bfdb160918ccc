// Fuzz target of the format-file tokenizer: arbitrary bytes read as a format
// file, token by token in a mode chosen by the input, with every shared
// check run on every token and descriptions taken after semicolons.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/streams.h"
#include "userformat/diagnostics.h"
#include "userformat/token_checks.h"
#include "userformat/tokenizer.h"

namespace {

std::FILE *Sink() {
  static std::FILE *sink = std::fopen("/dev/null", "w");
  return sink;
}

// Runs every check on one token; the results only matter to the sanitizers.
void CheckToken(const FormatSource &source, std::string_view token) {
  std::int64_t value = 0;
  ParseNumber(source, token, value);
  CheckName(source, "Field", token);
  CheckQueueName(source, token);
  CheckFormatValue(source, token);
  ExpectToken(source, "{", token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;  // fmemopen needs at least one byte
  Streams().Error = Sink();
  std::uint8_t modes = data[0];
  std::FILE *file = fmemopen(const_cast<std::uint8_t *>(data + 1), size - 1, "r");
  if (file == nullptr) return 0;
  char *lineBuffer = AllocFormatLineBuffer();
  FormatSource source;
  if (lineBuffer == nullptr || !AttachFormatStream(source, file, "fuzz.fmt", nullptr, lineBuffer)) {
    std::fclose(file);
    FreeFormatLineBuffer(lineBuffer);
    return 0;
  }
  int lastLine = 0;
  for (unsigned step = 0;; ++step) {
    bool terminatorMode = (modes >> (step % 8)) & 1;
    if (ReadToken(source, terminatorMode)) break;
    std::string_view token = CurrentToken(source);
    if (token.empty() || token.size() >= kFormatLineBufferSize || source.Line < lastLine) __builtin_trap();
    lastLine = source.Line;
    CheckToken(source, token);
    if (token == ";" && (step & 3) == 0) {
      std::string_view rest = RestOfLine(source);
      if (rest.size() >= kFormatLineBufferSize) __builtin_trap();
      ReportParseError(&source, kMsgUnexpectedToken, rest);
    }
  }
  CloseFormatSource(source);
  FreeFormatLineBuffer(lineBuffer);
  return 0;
}
