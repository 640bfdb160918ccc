// Helpers of the formatter unit tests: running one formatter over a text and
// collecting its lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_context.h"
#include "formatters/formatters.h"

namespace formattertest {

// The display settings of one run.
struct Settings {
  std::uint32_t FlagsA = kAXmlDetect;
  std::uint32_t FlagsB = kBXmlLeaves;
  int Width = 120;
  int Ccsid = 850;
  long BaseOffset = 0;
  std::uint8_t ChosenFormatter = 0;       // the display's choice
  std::uint8_t FrameFormatter = 0;        // a user-format rule's choice
};

using Lines = std::vector<std::string>;
enum class Formatter { Content, Plain, Csv, Fix, Xml, Json, Edifact };

// Runs `which` over the bytes of `data`; lines as CaptureWriter gives them.
Lines Lay(Formatter which, const std::string &data, const Settings &settings = {});

}  // namespace formattertest
