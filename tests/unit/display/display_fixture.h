// Helpers of the display unit tests: walking a descriptor over bytes and
// collecting the lines the walker writes.
#pragma once

#include <string>
#include <vector>

#include "display/display_context.h"
#include "display/walker.h"

namespace displaytest {

// The lines written through CaptureWriter (characters below 0x80 as they
// are, others as '?').
struct Capture {
  std::vector<std::string> Lines;
};
int CaptureWriter(void *user, const DisplayContext *context, char16_t *chars, int count);

// A walk's settings.
struct WalkSettings {
  int Level = 3;
  std::uint32_t FlagsA = 0;
  std::uint32_t FlagsB = 0;
  int Width = 120;
  int Encoding = 546;
  int Ccsid = 850;
  const char *Format = "        ";
  int EndOfStructLevel = 3;
};

// Walks `def` as an outermost structure over `bytes`; returns the lines and
// the walk status in `status` when given.
std::vector<std::string> Walk(StructDef &def, const std::string &bytes, const WalkSettings &settings = {},
                              int *status = nullptr);

// Little-endian 32-bit integer bytes.
std::string Le32(std::int32_t value);

}  // namespace displaytest
