/*
 * Shares one mutable stream set with its callers by reference.
 */
#include "common/streams.h"

namespace {
ProcessStreams gStreams;
}  // namespace

ProcessStreams &Streams() { return gStreams; }

void WriteBannerBeforeError() {
  if (gStreams.Banner != nullptr) gStreams.Banner();
}

// This also unregisters the banner.
void ResetStreams() { gStreams = ProcessStreams{}; }
