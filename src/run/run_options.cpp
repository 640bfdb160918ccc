/*
 * Holds the process's single set of options; a reset closes the input file before its handle is
 * overwritten.
 */
#include "run/run_options.h"

#include "transfer/mq_structures.h"

namespace {
RunOptions gOptions;
}  // namespace

RunOptions &Options() { return gOptions; }

void ResetRunOptions() {
  if (gOptions.InputStream != nullptr) std::fclose(gOptions.InputStream);
  gOptions = RunOptions{};
  ResetMqStructures();
}
