#include "run/run_options.h"

namespace {
RunOptions gOptions;
RunMqStructures gMqStructs;
}  // namespace

RunOptions &Options() { return gOptions; }
RunMqStructures &MqStructs() { return gMqStructs; }

void ResetRunOptions() {
  gOptions = RunOptions{};
  gMqStructs = RunMqStructures{};
}
