#include "run/run_options.h"

namespace {
RunOptions gOptions;
RunMqStructures gMqStructs;
}  // namespace

RunOptions &Options() { return gOptions; }
RunMqStructures &MqStructs() { return gMqStructs; }

void ResetRunOptions() {
  if (gOptions.InputStream != nullptr) std::fclose(gOptions.InputStream);
  gOptions = RunOptions{};
  gMqStructs = RunMqStructures{};
}
